// The window program's command line: --type, --help, --version, and refusals, read
// before anything needs a display.
#include "BuildInfo.h"
#include "app/CommandLine.h"

#include <QProcess>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
// waitForFinished takes milliseconds, so a program that hangs fails its test after 30 s, and the
// QProcess destructor then ends the child.
constexpr int kWait = 30000; // generous: only reached when something is wrong
}

// Qt Test runs these slots in the order they are declared, and a slot with a _data partner once
// for each row that partner adds. parse and displayFound call the program's functions inside this
// process. The other tests start a built program and judge it from outside, which also shows
// whether it answers before Qt looks for a display.
class tst_commandline : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void withoutDisplay_data();
    void withoutDisplay();
    void displayFound_data();
    void displayFound();
    void noDisplayStopsBeforeQt();
    void displayThatCannotOpenStopsBeforeQt_data();
    void displayThatCannotOpenStopsBeforeQt();
#ifdef Q_OS_WIN
    void cliGivesTheConsoleItsCodePageBack();
#endif
};

void tst_commandline::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("type");  // for Run; the start of the error line for Error
    QTest::addColumn<QList<int>>("qt"); // arguments handed to Qt
    using A = CommandLine::Action;
    // A typed empty list: the row operator checks each value's type against its column.
    const QList<int> none;

    // Without --type the program runs with an empty type. That differs from "--type=", where the
    // empty name is refused below.
    QTest::newRow("nothing") << QStringList() << int(A::Run) << "" << none;
    QTest::newRow("QD_47A") << QStringList{"--type", "QD_47A"} << int(A::Run) << "QD_47A" << none;
    QTest::newRow("星KVL") << QStringList{"--type", "星KVL"} << int(A::Run) << "星KVL" << none;
    QTest::newRow("星KV") << QStringList{"--type=星KV"} << int(A::Run) << "星KV" << none;
    // Short names and other letter cases come back as the full name: "qd" and "qd_47a" both give
    // "QD_47A", and "Kvl" gives "星KVL".
    QTest::newRow("qd") << QStringList{"--type", "qd"} << int(A::Run) << "QD_47A" << none;
    QTest::newRow("Kvl") << QStringList{"--type", "Kvl"} << int(A::Run) << "星KVL" << none;
    QTest::newRow("KV") << QStringList{"--type=KV"} << int(A::Run) << "星KV" << none;
    QTest::newRow("星kv") << QStringList{"--type", "星kv"} << int(A::Run) << "星KV" << none;
    QTest::newRow("qd_47a") << QStringList{"--type", "qd_47a"} << int(A::Run) << "QD_47A" << none;
    QTest::newRow("ask") << QStringList{"--type", "-"} << int(A::Run) << "-" << none;
    QTest::newRow("last --type counts") << QStringList{"--type", "KV", "--type", "QD"} << int(A::Run) << "QD_47A"
                                        << none;
    // The numbers are positions in args: "-platform" at 0 and its value at 1 go on to Qt, while
    // --type and its value at 2 and 3 are kept back.
    QTest::newRow("-platform for tests") << QStringList{"-platform", "offscreen", "--type", "KV"} << int(A::Run)
                                         << "星KV" << QList<int>{0, 1};
    QTest::newRow("--platform") << QStringList{"--type", "KV", "--platform", "offscreen"} << int(A::Run) << "星KV"
                                << QList<int>{2, 3};
    QTest::newRow("-display") << QStringList{"-display", ":1"} << int(A::Run) << "" << QList<int>{0, 1};

    QTest::newRow("--help") << QStringList{"--help"} << int(A::Help) << "" << none;
    // Help wins over a type given before it. parse() does not compare the type for Help and
    // Version, so "" just fills the column.
    QTest::newRow("-h with a type") << QStringList{"--type", "KV", "-h"} << int(A::Help) << "" << none;
    QTest::newRow("--version") << QStringList{"--version"} << int(A::Version) << "" << none;

    QTest::newRow("unknown type") << QStringList{"--type", "KX"} << int(A::Error)
                                  << "未知模块类型 / unknown module type: KX" << none;
    QTest::newRow("empty type") << QStringList{"--type="} << int(A::Error) << "未知模块类型" << none;
    QTest::newRow("type without the 星") << QStringList{"--type", "星QD"} << int(A::Error) << "未知模块类型" << none;
    QTest::newRow("--type at the end") << QStringList{"--type"} << int(A::Error) << "--type 缺少模块类型" << none;
    // -reverse and -style are real Qt options, yet they are refused: being known to Qt is not
    // enough to be passed on.
    QTest::newRow("Qt's -reverse") << QStringList{"-reverse"} << int(A::Error) << "未知选项 / unknown option: -reverse"
                                   << none;
    QTest::newRow("Qt's -style") << QStringList{"-style", "fusion"} << int(A::Error) << "未知选项" << none;
    // The expected list is empty, so a -platform that lacks its value is not handed to Qt either.
    QTest::newRow("-platform without a value")
        << QStringList{"-platform"} << int(A::Error) << "-platform 缺少值" << none;
    // The arguments after --help still count: --bogus turns the result into an error, so the
    // action is not settled at the first match.
    QTest::newRow("bad option after --help") << QStringList{"--help", "--bogus"} << int(A::Error) << "未知选项" << none;
    QTest::newRow("a file name") << QStringList{"DataSave.txt"} << int(A::Error)
                                 << "多余的参数 / unexpected argument: DataSave.txt" << none;
}

void tst_commandline::parse()
{
    QFETCH(QStringList, args);
    QFETCH(int, action);
    QFETCH(QString, type);
    QFETCH(QList<int>, qt);
    const CommandLine c = parseProgramOptions(args);
    QCOMPARE(int(c.action), action);
    if (c.action == CommandLine::Action::Error) {
        QVERIFY2(c.error.startsWith(type), qPrintable(c.error));
        // The program prints this message behind its name on a single line of standard error, as
        // the rows of withoutDisplay show, so it may not bring a line end of its own.
        QVERIFY(!c.error.contains(QLatin1Char('\n')));
    } else if (c.action == CommandLine::Action::Run) {
        QCOMPARE(c.type, type);
    }
    // Compared for every action: help, version and error rows expect that nothing is left for Qt.
    QCOMPARE(c.qtArguments, qt);
}

void tst_commandline::withoutDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out"); // texts in standard output
    QTest::addColumn<QString>("err");     // the whole of standard error
#ifdef Q_OS_WIN
    // The help names this folder through the system's own variable, so the expected text differs
    // by platform and holds no expanded path.
    const QString fallback = QStringLiteral("%LOCALAPPDATA%\\yunfanrf\\");
#else
    const QString fallback = QStringLiteral("$XDG_DATA_HOME/yunfanrf/");
#endif
    QTest::newRow("--help") << QStringList{"--help"} << 0
                            << QStringList{"用法 Usage: YunFanRF [--type 类型|TYPE]",
                                           "--type QD_47A|星KVL|星KV|-",
                                           "show the version",
                                           "-platformpluginpath, -platformtheme, -display, -session",
                                           "YunFanRF.ini",
                                           fallback}
                            << "";
    // YF_VERSION_TEXT is pasted between two literals, so it has to be a string literal itself. The
    // "\n" after it checks that nothing follows the version on its line.
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QStringList{"YunFanRF " YF_VERSION_TEXT "\n"} << "";
    // A refusal exits with 2. err is the whole of standard error, so one more line from Qt would
    // fail the row.
    QTest::newRow("-reverse") << QStringList{"-reverse"} << 2 << QStringList()
                              << "YunFanRF: 未知选项 / unknown option: -reverse (--help)\n";
    QTest::newRow("bad type")
        << QStringList{"--type", "QD47"} << 2 << QStringList()
        << "YunFanRF: 未知模块类型 / unknown module type: QD47 (QD_47A, 星KVL, 星KV, QD, KVL, KV, -)\n";
}

void tst_commandline::withoutDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QString, err);
    // As over SSH: no display, and a platform that needs one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(YF_PROGRAM), args);
    QVERIFY(p.waitForFinished(kWait));
    // Tested before the exit code, which means nothing after a crash. An abort inside Qt would
    // show here as CrashExit.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
#ifdef Q_OS_WIN
    // In the system's code page (936 on a Chinese Windows), lines ended by CR LF.
    const auto text = [](const QByteArray &b) { return QString::fromLocal8Bit(b).replace(u"\r\n"_qs, u"\n"_qs); };
#else
    const auto text = [](const QByteArray &b) { return QString::fromUtf8(b); };
#endif
    const QString stdOut = text(p.readAllStandardOutput());
    // The first failed check ends the row. With the text compared before the exit code, the report
    // shows what the program said.
    QCOMPARE(text(p.readAllStandardError()), err);
    QCOMPARE(p.exitCode(), exitCode);
    for (const QString &expected : out)
        QVERIFY2(stdOut.contains(expected), qPrintable(stdOut));
}

void tst_commandline::displayFound_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env"); // NAME=VALUE
    QTest::addColumn<bool>("lacks");

    QTest::newRow("nothing") << QStringList() << QStringList() << true;
    // A variable that is set but empty counts as not set, here and for QT_QPA_PLATFORM below.
    QTest::newRow("empty DISPLAY") << QStringList() << QStringList{"DISPLAY="} << true;
    QTest::newRow("X11") << QStringList() << QStringList{"DISPLAY=:0"} << false;
    QTest::newRow("Wayland") << QStringList() << QStringList{"WAYLAND_DISPLAY=wayland-0"} << false;
    // Naming a display is enough for lacksDisplay to be content; whether that display opens is
    // tested further down.
    QTest::newRow("-display") << QStringList{"-display", ":1"} << QStringList() << false;
    QTest::newRow("-platform offscreen") << QStringList{"-platform", "offscreen"} << QStringList() << false;
    QTest::newRow("--platform minimal") << QStringList{"--platform", "minimal"} << QStringList() << false;
    QTest::newRow("QT_QPA_PLATFORM offscreen") << QStringList() << QStringList{"QT_QPA_PLATFORM=offscreen"} << false;
    QTest::newRow("QT_QPA_PLATFORM empty") << QStringList() << QStringList{"QT_QPA_PLATFORM="} << true;
    QTest::newRow("wayland chosen, Qt decides") << QStringList() << QStringList{"QT_QPA_PLATFORM=wayland"} << false;
    // xcb has nothing to connect to without DISPLAY.
    QTest::newRow("xcb without DISPLAY") << QStringList() << QStringList{"QT_QPA_PLATFORM=xcb"} << true;
    // What follows the colon are options for the platform plugin. The name before it is still xcb,
    // which needs a DISPLAY.
    QTest::newRow("xcb with options") << QStringList{"-platform", "xcb:nograb"} << QStringList() << true;
    QTest::newRow("xcb with DISPLAY") << QStringList() << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=:0"} << false;
    // Qt tries the platforms of such a list in turn, so offscreen can still serve when xcb finds
    // no display.
    QTest::newRow("xcb, then offscreen") << QStringList() << QStringList{"QT_QPA_PLATFORM=xcb;offscreen"} << false;
    // The environment alone would give false here; the command line wins.
    QTest::newRow("-platform over QT_QPA_PLATFORM")
        << QStringList{"-platform", "xcb"} << QStringList{"QT_QPA_PLATFORM=offscreen"} << true;
}

void tst_commandline::displayFound()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    QFETCH(bool, lacks);
    QProcessEnvironment e;
    // Cut at the first '=': "DISPLAY=" inserts DISPLAY with an empty value, which is not the same
    // as leaving the variable out.
    for (const QString &item : env)
        e.insert(item.section(QLatin1Char('='), 0, 0), item.section(QLatin1Char('='), 1));
    const CommandLine c = parseProgramOptions(args);
    QCOMPARE(int(c.action), int(CommandLine::Action::Run));
    // c holds positions, not texts, so it is of use only together with the args it was parsed
    // from. The environment is passed in too, so this process's own variables play no part.
    QCOMPARE(lacksDisplay(args, c, e), lacks);
}

// With nothing in the environment (a cron job, ssh without -X, a container) the
// program says what to do, instead of Qt's abort that advises reinstalling it.
void tst_commandline::noDisplayStopsBeforeQt()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Tried with and without a type: a valid type must not get the program past the display check.
    for (const QStringList &args : {QStringList(), QStringList{"--type", "qd"}}) {
        QProcess p;
        // A default-constructed environment is empty, so the child does not inherit this process's
        // DISPLAY.
        p.setProcessEnvironment(QProcessEnvironment());
        p.start(QStringLiteral(YF_PROGRAM), args);
        QVERIFY(p.waitForFinished(kWait));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()),
                 QStringLiteral("YunFanRF: 没有图形显示：请在桌面会话中运行，或使用 ssh -X / no display: run it in a "
                                "desktop session or over ssh -X\n"));
        // 1 tells a missing display from a refused command line, which exits with 2.
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(p.readAllStandardOutput().isEmpty());
    }
#else
    QSKIP("windows go to the system's own display here");
#endif
}

// A display number no X server has here: neither its socket nor its lock file is there.
static QString freeDisplay()
{
    // Either file alone marks a number as taken. With a socket for 97 and nothing for 98 the
    // result is ":98".
    for (int n = 97;; ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
            && !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return QStringLiteral(":%1").arg(n);
}

void tst_commandline::displayThatCannotOpenStopsBeforeQt_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env"); // NAME=VALUE
    QTest::addColumn<QString>("display");
    const QString d = freeDisplay();
    QTest::newRow("DISPLAY") << QStringList() << QStringList{"DISPLAY=" + d} << d;
    QTest::newRow("xcb chosen") << QStringList() << QStringList{"DISPLAY=" + d, "QT_QPA_PLATFORM=xcb"} << d;
    // The message must name the -display value and not ":0", which shows that the option wins over
    // the variable.
    QTest::newRow("-display over DISPLAY") << QStringList{"-display", d} << QStringList{"DISPLAY=:0"} << d;
}

// DISPLAY names a server that is not there (it ended, or the name is wrong): the
// program says so and which display it is, instead of Qt's abort.
void tst_commandline::displayThatCannotOpenStopsBeforeQt()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    QFETCH(QString, display);
    // Here the rest of the environment stays. The three variables that choose a display are taken
    // out first, so that the row alone decides.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        e.remove(QLatin1String(name));
    for (const QString &item : env)
        e.insert(item.section(QLatin1Char('='), 0, 0), item.section(QLatin1Char('='), 1));
    QProcess p;
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(YF_PROGRAM), args);
    QVERIFY(p.waitForFinished(kWait));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // arg() fills both %1, so the Chinese and the English half name the same display.
    QCOMPARE(
        QString::fromUtf8(p.readAllStandardError()),
        QStringLiteral("YunFanRF: 无法打开图形显示 %1：请在桌面会话中运行，或使用 ssh -X / cannot open display %1: "
                       "run it in a desktop session or over ssh -X\n")
            .arg(display));
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(p.readAllStandardOutput().isEmpty());
#else
    QSKIP("windows go to the system's own display here");
#endif
}

#ifdef Q_OS_WIN
// yunfanrf-cli prints UTF-8 to the console it shares with the user's shell, and gives
// the console the user's code page back when it ends.
void tst_commandline::cliGivesTheConsoleItsCodePageBack()
{
    if (GetConsoleOutputCP() == 0)
        QSKIP("needs a console: tools/windows/e2e-cli runs this on a terminal");
    // The code page belongs to the console and not to a process, so this test can see what a child
    // left behind. 936 is not UTF-8, so a child that did not restore it would fail the comparison
    // below.
    QVERIFY(SetConsoleOutputCP(936));
    for (const QStringList &args : {QStringList{"--version"}, QStringList{"explain", "AA 5C"}}) {
        QProcess p;
        p.start(QStringLiteral(YF_CLI), args);
        QVERIFY(p.waitForFinished(kWait));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(GetConsoleOutputCP(), UINT(936));
    }
}
#endif

// Makes a QCoreApplication, so the test itself runs without a display. The moc output is included
// below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_commandline)
#include "tst_commandline.moc"
