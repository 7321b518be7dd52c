// The real program on a virtual X screen, seen from outside as a window manager, a
// task bar or a test robot sees it: window properties read back with xprop, the
// pointer and the keyboard driven with xdotool.
#include "BuildInfo.h"
#include "kit/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class tst_x11_window : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void titleAndClassAsTheDesktopSeesThem();
    void doubleClickOpensTheAnalysisOnce();
    void portChooserTitleAsSet();
    void errorDisplayTitleAsSet();

private:
    QString x(const QString &tool, const QStringList &args) const;
    // The windows on screen of the program started by initTestCase, or of another one.
    QStringList visibleWindows(const QProcess *program = nullptr) const;
    QString property(const QString &window, const QString &name) const;
    QString windowTitled(const QString &title, const QProcess *program = nullptr) const;
    QString titles(const QProcess *program = nullptr) const;

    QProcess m_server;
    QProcess m_program;
    QTemporaryDir m_folder;
    QString m_display;
};

namespace {

const QString kType = QString::fromUtf8(YF_STARTUP_TYPE);
const QString kMainTitle =
    QStringLiteral("云帆无线 (") + kType + QStringLiteral(") 模块设置工具 Ver") + QStringLiteral(YF_VERSION_TEXT);
const QString kAnalysisTitle = QStringLiteral("（") + kType + QStringLiteral("）模块 命令字解析");

} // namespace

QString tst_x11_window::x(const QString &tool, const QStringList &args) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")); // xprop prints UTF-8 text as it is
    p.setProcessEnvironment(env);
    p.start(tool, args);
    if (!p.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList tst_x11_window::visibleWindows(const QProcess *program) const
{
    return x(QStringLiteral("xdotool"),
             {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
              QString::number((program ? program : &m_program)->processId())})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The value of a window's text property as xprop prints it: "a" or "a", "b".
QString tst_x11_window::property(const QString &window, const QString &name) const
{
    const QString line = x(QStringLiteral("xprop"), {QStringLiteral("-id"), window, name}).trimmed();
    const int eq = line.indexOf(QStringLiteral(" = "));
    return eq < 0 ? QString() : line.mid(eq + 3);
}

QString tst_x11_window::windowTitled(const QString &title, const QProcess *program) const
{
    for (const QString &w : visibleWindows(program))
        if (property(w, QStringLiteral("_NET_WM_NAME")) == QLatin1Char('"') + title + QLatin1Char('"'))
            return w;
    return QString();
}

// The titles of the program's windows on screen, for messages.
QString tst_x11_window::titles(const QProcess *program) const
{
    QStringList shown;
    for (const QString &w : visibleWindows(program))
        shown << property(w, QStringLiteral("_NET_WM_NAME"));
    return shown.join(QStringLiteral("; "));
}

void tst_x11_window::initTestCase()
{
    for (const char *tool : {"Xvfb", "xprop", "xdotool"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 is not installed (./dev installs it)").arg(QLatin1String(tool))));
    if (kType == QLatin1String("-"))
        QSKIP("this edition asks for the module type before its main window appears");

    // A screen of its own: the server picks a free display number and prints it.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QVERIFY(m_server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_server.canReadLine() || m_server.state() != QProcess::Running, 20000);
    const QByteArray number = m_server.readLine().trimmed();
    if (number.isEmpty())
        QSKIP("Xvfb cannot start here");
    m_display = QLatin1Char(':') + QString::fromLatin1(number);

    // The program is one file; a copy in a folder of its own keeps its configuration
    // file away from the build.
    const QString program = m_folder.filePath(QStringLiteral("YunFanRF"));
    QVERIFY(QFile::copy(QStringLiteral(YF_PROGRAM), program));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Built with AddressSanitizer: libxkbcommon-x11 (Debian 12) hands strndup an X
    // reply's string that is not NUL-terminated, which the strict string checks
    // report inside that library; every other check stays.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program.start(program, {});
    QVERIFY(m_program.waitForStarted());
    // The main window comes after the splash phase.
    QTRY_VERIFY2_WITH_TIMEOUT(!windowTitled(kMainTitle).isEmpty() || m_program.state() != QProcess::Running,
                              qPrintable(titles()), 20000);
    QVERIFY2(m_program.state() == QProcess::Running, "the program ended");
    QVERIFY2(!windowTitled(kMainTitle).isEmpty(), qPrintable(titles()));
    // The splash stays until its animation ends, about 2.4 s after the start.
    QTRY_VERIFY2_WITH_TIMEOUT(visibleWindows().size() == 1, qPrintable(titles()), 20000);
}

void tst_x11_window::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.terminate();
        m_program.waitForFinished(5000);
    }
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
}

void tst_x11_window::titleAndClassAsTheDesktopSeesThem()
{
    const QString main = windowTitled(kMainTitle);
    QVERIFY(!main.isEmpty());
    // The class is the file name of the desktop entry, packaging/YF_APP_ID.desktop.
    const QStringList wmClass = property(main, QStringLiteral("WM_CLASS")).split(QStringLiteral(", "));
    QCOMPARE(wmClass.size(), 2);
    QCOMPARE(wmClass.at(1), QStringLiteral("\"" YF_APP_ID "\""));
    // Titles are shown as set: nothing is appended to them.
    const QRegularExpression appended(QStringLiteral(" \\x{2014} "));
    for (const QString &w : visibleWindows())
        QVERIFY2(!property(w, QStringLiteral("_NET_WM_NAME")).contains(appended),
                 qPrintable(property(w, QStringLiteral("_NET_WM_NAME"))));
}

void tst_x11_window::doubleClickOpensTheAnalysisOnce()
{
    const QString main = windowTitled(kMainTitle);
    QVERIFY(!main.isEmpty());
    // eCmd_1 lies at 264,320 (473 x 24) in the client area.
    x(QStringLiteral("xdotool"),
      {QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("300"), QStringLiteral("332"),
       QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
       QStringLiteral("80"), QStringLiteral("1")});
    QTRY_VERIFY2_WITH_TIMEOUT(!windowTitled(kAnalysisTitle).isEmpty(), qPrintable(titles()), 10000);
    // Closed, it stays closed: the double-click opened it once.
    x(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    QTRY_VERIFY_WITH_TIMEOUT(windowTitled(kAnalysisTitle).isEmpty(), 10000);
    for (int i = 0; i < 6; ++i) {
        QTest::qWait(250);
        QVERIFY2(windowTitled(kAnalysisTitle).isEmpty(), "the analysis dialog came back");
    }
    QCOMPARE(visibleWindows(), QStringList{main});
}

// The device chooser, opened from the port menu with the mouse and the keyboard,
// shows its own title with nothing appended.
void tst_x11_window::portChooserTitleAsSet()
{
    const QString main = windowTitled(kMainTitle);
    QVERIFY(!main.isEmpty());
    // 打开端口 lies at 43,30 (75 x 41) in the client area; its first menu entry is 选择串口….
    x(QStringLiteral("xdotool"),
      {QStringLiteral("mousemove"), QStringLiteral("--window"), main, QStringLiteral("80"), QStringLiteral("50"),
       QStringLiteral("click"), QStringLiteral("3")});
    QTest::qWait(500);
    x(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")});
    QTRY_VERIFY2_WITH_TIMEOUT(!windowTitled(QStringLiteral("选择串口")).isEmpty(), qPrintable(titles()), 10000);
    x(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
    QTRY_VERIFY_WITH_TIMEOUT(windowTitled(QStringLiteral("选择串口")).isEmpty(), 10000);
}

// The general error display, met at start when the configuration file cannot be
// written (a folder has its name here), shows the program's name as its title with
// nothing appended; closed, it lets the start go on to the main window.
void tst_x11_window::errorDisplayTitleAsSet()
{
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("YunFanRF"));
    QVERIFY(QFile::copy(QStringLiteral(YF_PROGRAM), program));
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("YunFanRF.ini")));
    QProcess second;
    second.setProcessEnvironment(m_program.processEnvironment());
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    second.start(program, {});
    QVERIFY(second.waitForStarted());
    const QString title = QStringLiteral("云帆无线");
    QTRY_VERIFY2_WITH_TIMEOUT(!windowTitled(title, &second).isEmpty() || second.state() != QProcess::Running,
                              qPrintable(titles(&second)), 20000);
    QVERIFY2(!windowTitled(title, &second).isEmpty(), qPrintable(titles(&second)));
    QCOMPARE(visibleWindows(&second).size(), 1);

    x(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    QTRY_VERIFY2_WITH_TIMEOUT(!windowTitled(kMainTitle, &second).isEmpty(), qPrintable(titles(&second)), 20000);
    second.terminate();
    if (!second.waitForFinished(10000))
        second.kill();
    second.waitForFinished(5000);
}

QTEST_GUILESS_MAIN(tst_x11_window)
#include "tst_x11_window.moc"
