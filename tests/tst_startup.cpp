#include "app/ErrorDisplay.h"
#include "core/AppError.h"
#include "core/DiagLog.h"
#include "core/StartupPause.h"
#include "core/TextFile.h"
#include "core/U_Lib.h"
#include "kit/FakeClock.h"
#include "kit/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#if defined(Q_OS_LINUX)
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kWait = 60000; // generous: only reached when something is wrong

// Hidden files are listed too, so nothing the program leaves in the folder is overlooked. The
// names come without the folder, which callers put in front.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The anchors keep the two patterns apart: Log20260102-030000.running.log does not match this one,
// because ".running" stands where ".log" is expected.
const QRegularExpression kFinalLog(QStringLiteral("^Log\\d{8}-\\d{6}\\.log$"));
const QRegularExpression kRunningLog(QStringLiteral("^Log\\d{8}-\\d{6}\\.running(-\\d+)?\\.log$"));

// The built program in a folder of its own, where it keeps its files, with logging
// on, run under the offscreen platform as a user would start it.
class Program {
public:
    // beforeStart runs once the program and its configuration are in the folder.
    explicit Program(const QString &folder, const QStringList &args = {}, const std::function<void()> &beforeStart = {})
        : m_folder(folder)
    {
        const QString copy = folder + QStringLiteral("YunFanRF");
        if (!QFileInfo::exists(copy) && ::link(YF_PROGRAM, QFile::encodeName(copy).constData()) != 0)
            QFile::copy(QStringLiteral(YF_PROGRAM), copy);
        if (!QFileInfo::exists(folder + QStringLiteral("YunFanRF.ini")))
            writeFileBytes(folder + QStringLiteral("YunFanRF.ini"),
                           "[POPSetup]\r\nPort=-\r\nDebug=TRUE\r\nHardwareMode=0\r\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.*=false"));
        m_proc.setProcessEnvironment(env);
        m_proc.setWorkingDirectory(folder);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        if (beforeStart)
            beforeStart();
        m_proc.start(copy, args);
        m_proc.waitForStarted(kWait);
    }
    ~Program()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(kWait);
        }
    }

    // Waits until this run's working file holds the start-up line; its name.
    QString waitForRunningLog(const QStringList &others = {})
    {
        QElapsedTimer t;
        t.start();
        // Stops as soon as the process ends, so an early exit is reported at once rather than
        // after kWait.
        while (m_proc.state() == QProcess::Running && t.elapsed() < kWait) {
            for (const QString &name : entries(m_folder)) {
                // The name alone is not enough: the file may exist before its first line is
                // written. The names in others are skipped because a left-over file or another
                // run's file can match in both name and text.
                if (kRunningLog.match(name).hasMatch() && !others.contains(name)
                    && fromGbk(readFileBytes(m_folder + name))
                           .contains(QStringLiteral(" ★-----------------系统启动.\r\n")))
                    return name;
            }
            // Serves as the pause between two looks, and returns early if the program ends.
            m_proc.waitForFinished(20);
        }
        return QString();
    }

    // Use it after waitForRunningLog() has returned a name, when there is a process ID to send to.
    void signal(int sig) { ::kill(pid_t(m_proc.processId()), sig); }

    // Waits for the end; true when the program ended by itself with exit code 0.
    bool finished()
    {
        if (!m_proc.waitForFinished(kWait))
            return false;
        // A process killed by the signal itself would give CrashExit, so true means that the
        // program handled the signal and closed in its own way.
        return m_proc.exitStatus() == QProcess::NormalExit && m_proc.exitCode() == 0;
    }

    QString output() { return QString::fromLocal8Bit(m_proc.readAll()); }
    QProcess &process() { return m_proc; }

private:
    QString m_folder;
    QProcess m_proc;
};

// Runs the event loop for ms milliseconds.
void pass(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QTest::qWait(10);
}

// The lines of a log file as the program writes them (GBK, CR LF), checked whole.
QStringList logLines(const QString &path)
{
    const QByteArray data = readFileBytes(path);
    // Returns a line that no test expects instead of failing here, so the caller's check fails and
    // shows why.
    if (!data.endsWith("\r\n"))
        return {QStringLiteral("(no whole last line)")};
    // The text ends in CR LF, so the split leaves an empty last piece: "a", "b" and "" for two
    // lines. It is dropped below.
    QStringList lines = fromGbk(data).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

bool setLastWrite(const QString &path, const QDateTime &t)
{
    // The first entry is the access time, the second the time of the last write. Whole seconds
    // suffice, as the log names hold no finer time.
    const struct timespec ts[2] = {{time_t(t.toSecsSinceEpoch()), 0}, {time_t(t.toSecsSinceEpoch()), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), ts, 0) == 0;
}

} // namespace
#endif

class tst_startup : public QObject {
    Q_OBJECT
private slots:
    void pauseLastsAtLeast500ms_data();
    void pauseLastsAtLeast500ms();
    void versionString_data();
    void versionString();
    void fullStopRule_data();
    void fullStopRule();
    void closingTimeMessage();
    void signalEndsAsClosingDoes_data();
    void signalEndsAsClosingDoes();
    void signalEndsAModalWait_data();
    void signalEndsAModalWait();
    void leftOverLogNamedAtStart_data();
    void leftOverLogNamedAtStart();
    void runningLogOfAnotherInstanceKept();
};

// The count leaves out the first reading. With steps of 16 ms, 31 readings give 496 and are too
// few, 32 give 512. In the last row 0xFFFFFE0C plus 500 is exactly 0 after the wrap.
void tst_startup::pauseLastsAtLeast500ms_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("step");
    QTest::addColumn<int>("readings"); // the first reading is t0

    QTest::newRow("from zero, 1 ms per reading") << 0u << 1u << 500;
    QTest::newRow("above 2^31") << 0x80000010u << 1u << 500;
    QTest::newRow("wraps during the pause") << 0xFFFFFF00u << 1u << 500;
    QTest::newRow("just below the wrap, coarse ticks") << 0xFFFFFFFFu << 16u << 32;
    QTest::newRow("exactly 500 in one step") << 0xFFFFFE0Cu << 500u << 1;
}

void tst_startup::pauseLastsAtLeast500ms()
{
    QFETCH(quint32, start);
    QFETCH(quint32, step);
    QFETCH(int, readings);
    FakeClock clock(start, step);
    int processed = 0;
    const int n = startupPause(clock, [&] { ++processed; });
    QCOMPARE(n, readings);
    // The last reading ends the pause, so no events are processed after it.
    QCOMPARE(processed, readings - 1); // events are processed between readings
    // The clock has already moved one step past the last reading, so step is taken off first. From
    // 0 in steps of 16 it stands at 528 after 33 readings; the last one was 512. The quint32
    // difference also holds across the wrap.
    QVERIFY(quint32(clock.now - step - start) >= 500u);
}

void tst_startup::versionString_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("translation");
    QTest::addColumn<bool>("fileVersion");
    QTest::addColumn<QString>("expected");
    QTest::newRow("this build") << true << true << true << "2.1.19.701";
    // This row lacks the other two parts as well, yet expects "NoVer.": missing version
    // information comes before the empty text of the next two rows.
    QTest::newRow("no version information") << false << false << false << "NoVer.";
    QTest::newRow("no translation table") << true << false << true << "";
    QTest::newRow("no FileVersion string") << true << true << false << "";
}

void tst_startup::versionString()
{
    QFETCH(bool, present);
    QFETCH(bool, translation);
    QFETCH(bool, fileVersion);
    QFETCH(QString, expected);
    // Begins with the real data of this build and takes parts away, so the first row also checks
    // the version number itself.
    VersionInfo info = programVersionInfo();
    info.present = present;
    if (!translation)
        info.translation.reset();
    if (!fileVersion)
        info.strings.clear();
    QCOMPARE(GetVersionString(info), expected);
}

// The rule goes by the code of the last character: a stop is added when it is above that of ".". A
// ")" is 0x29, below 0x2E, and stays as it is; "5" is 0x35 and gets a stop. Empty text stays
// empty.
void tst_startup::fullStopRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain text") << "Port Not Open"
                                << "Port Not Open.";
    QTest::newRow("ends in a full stop") << "done."
                                         << "done.";
    QTest::newRow("ends in a lower code") << "(Error: 5)"
                                          << "(Error: 5)";
    QTest::newRow("ends in a digit") << "Error 5"
                                     << "Error 5.";
    QTest::newRow("Chinese") << QStringLiteral("无法打开") << QStringLiteral("无法打开.");
    QTest::newRow("empty") << ""
                           << "";
}

void tst_startup::fullStopRule()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QStringList boxes;
    ErrorDisplay display([&](const QString &caption, const QString &t, ErrorDisplay::Icon icon) {
        // A failing QCOMPARE returns from this lambda only. The box is then not recorded, and the
        // comparison of the list at the end fails too.
        QCOMPARE(caption, QStringLiteral("云帆无线"));
        QCOMPARE(icon, ErrorDisplay::Icon::Stop);
        boxes << t;
    });
    guarded(display, [&] { throw AppError(text); });
    QCOMPARE(boxes, QStringList{shown});
}

void tst_startup::closingTimeMessage()
{
    QStringList boxes;
    ErrorDisplay display([&](const QString &caption, const QString &t, ErrorDisplay::Icon icon) {
        boxes << caption + QLatin1Char('|') + t;
        QCOMPARE(icon, ErrorDisplay::Icon::None);
    });
    // From here on the text of the error is replaced by a fixed message with its own caption and
    // no icon, so "disk full" must not appear.
    display.setClosing();
    guarded(display, [] { throw AppError(QStringLiteral("disk full")); });
    QCOMPARE(boxes, QStringList{QStringLiteral("错误|系统硬件错误，关闭退出")});
}

#if defined(Q_OS_LINUX)

void tst_startup::signalEndsAsClosingDoes_data()
{
    QTest::addColumn<int>("sig");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("afterMs"); // after the start-up line is in the log's file
    // A second past the start-up line the window is up (the pause is half a second);
    // right away the signal falls into the pause.
    QTest::newRow("SIGTERM (kill)") << int(SIGTERM) << 1 << 1000;
    QTest::newRow("SIGHUP (logout)") << int(SIGHUP) << 1 << 1000;
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT) << 1 << 1000;
    QTest::newRow("SIGTERM twice") << int(SIGTERM) << 2 << 1000;
    QTest::newRow("SIGTERM during the start-up pause") << int(SIGTERM) << 1 << 0;
}

void tst_startup::signalEndsAsClosingDoes()
{
    QFETCH(int, sig);
    QFETCH(int, count);
    QFETCH(int, afterMs);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    Program program(folder);
    // An empty name means that the start-up line did not appear; the program's output then tells
    // why.
    QVERIFY2(!program.waitForRunningLog().isEmpty(), qPrintable(program.output()));
    pass(afterMs);
    for (int i = 0; i < count; ++i)
        program.signal(sig);
    QVERIFY2(program.finished(), qPrintable(program.output()));

    // The log under its name, ending with the closing line; no working file left.
    const QStringList files = entries(folder);
    QCOMPARE(files.filter(kRunningLog), QStringList());
    const QStringList logs = files.filter(kFinalLog);
    QCOMPARE(logs.size(), 1);
    const QByteArray data = readFileBytes(folder + logs.first());
    QVERIFY(data.endsWith(toGbk(QStringLiteral(" ★系统关闭.\r\n"))));
    const QStringList lines = logLines(folder + logs.first());
    QVERIFY(lines.first().endsWith(QStringLiteral(" ★-----------------系统启动.")));
    // Counted over the whole log, since a second SIGTERM must not make the program close twice.
    QCOMPARE(lines.filter(QStringLiteral("★系统关闭.")).size(), 1);
}

void tst_startup::signalEndsAModalWait_data()
{
    QTest::addColumn<int>("sig");
    QTest::addColumn<bool>("fullDisk"); // else the type selection waits (--type -)
    QTest::newRow("SIGTERM while the type selection waits") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP while the type selection waits") << int(SIGHUP) << false;
    QTest::newRow("SIGINT while the type selection waits") << int(SIGINT) << false;
    QTest::newRow("SIGTERM on a full disk") << int(SIGTERM) << true;
    QTest::newRow("SIGHUP on a full disk") << int(SIGHUP) << true;
}

// Nobody may be there to answer a modal window when the session ends: a signal ends the
// program from the type selection (the log then gets its closing line and its name)
// and from the boxes a full disk brings.
void tst_startup::signalEndsAModalWait()
{
    QFETCH(int, sig);
    QFETCH(bool, fullDisk);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    // Room for the program itself (it keeps its files beside it), then filled up.
    if (fullDisk && ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=160m") != 0)
        QSKIP("mounting a small file system is not allowed here");
    const auto unmount = qScopeGuard([&] {
        if (fullDisk)
            ::umount2(mountPoint.constData(), MNT_DETACH);
    });
    // The disk full before the start: the configuration cannot be written, and the box
    // that says so waits.
    const auto fill = [&] {
        QFile f(folder + QStringLiteral("fill"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            const QByteArray block(4096, 'x');
            while (f.write(block) == block.size()) {}
        }
    };
    Program program(folder, fullDisk ? QStringList() : QStringList{"--type", "-"},
                    fullDisk ? std::function<void()>(fill) : std::function<void()>());
    if (fullDisk)
        pass(2000);
    else
        QVERIFY2(!program.waitForRunningLog().isEmpty(), qPrintable(program.output()));
    pass(1000);
    program.signal(sig);
    QVERIFY2(program.finished(), qPrintable(program.output()));
    if (fullDisk)
        return; // no room for a log
    const QStringList logs = entries(folder).filter(kFinalLog);
    QCOMPARE(logs.size(), 1);
    QVERIFY(readFileBytes(folder + logs.first()).endsWith(toGbk(QStringLiteral(" ★系统关闭.\r\n"))));
}

void tst_startup::leftOverLogNamedAtStart_data()
{
    QTest::addColumn<bool>("taken"); // a log of that second is there already
    QTest::newRow("its name is free") << false;
    QTest::newRow("its name is taken: the next second") << true;
}

void tst_startup::leftOverLogNamedAtStart()
{
    // A run killed outright (kill -9, a power loss) left its working file; the next
    // start names it after its last write and keeps every byte of it.
    QFETCH(bool, taken);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // The name holds the start, 03:00:00, while the last write is set to 03:04:05. The expected
    // new name can therefore come only from the time of the write.
    const QString leftOver = QStringLiteral("Log20260102-030000.running.log");
    const QByteArray text =
        toGbk(QStringLiteral("03:00:00 ★-----------------系统启动.\r\n03:04:05 选中的端口打开成功COM3\r\n"));
    QVERIFY(writeFileBytes(folder + leftOver, text));
    const QDateTime written(QDate(2026, 1, 2), QTime(3, 4, 5));
    // Has to follow the writing, which itself sets the time of the last write to now.
    QVERIFY(setLastWrite(folder + leftOver, written));
    if (taken)
        QVERIFY(writeFileBytes(folder + QStringLiteral("Log20260102-030405.log"), "an earlier log\r\n"));
    const QString named = taken ? QStringLiteral("Log20260102-030406.log") : QStringLiteral("Log20260102-030405.log");

    Program program(folder);
    const QString own = program.waitForRunningLog({leftOver});
    QVERIFY2(!own.isEmpty(), qPrintable(program.output()));
    // By the time the new run's start-up line is in its file, the left-over log must already have
    // been renamed.
    QVERIFY2(!QFileInfo::exists(folder + leftOver), qPrintable(entries(folder).join(QLatin1Char(' '))));
    QCOMPARE(readFileBytes(folder + named), text);
    // The time of the last write must survive the renaming as well as the content.
    QCOMPARE(QFileInfo(folder + named).lastModified(), written);
    // The log that already had this second in its name must not be overwritten; the left-over one
    // moves on to 030406.
    if (taken)
        QCOMPARE(readFileBytes(folder + QStringLiteral("Log20260102-030405.log")), QByteArray("an earlier log\r\n"));
    program.signal(SIGTERM);
    QVERIFY(program.finished());
    QCOMPARE(entries(folder).filter(kRunningLog), QStringList());
}

void tst_startup::runningLogOfAnotherInstanceKept()
{
    // Two programs in one folder: the second's start leaves the first's working file
    // alone, and each ends with its own log.
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    Program first(folder);
    const QString firstLog = first.waitForRunningLog();
    QVERIFY2(!firstLog.isEmpty(), qPrintable(first.output()));
    // Taken before the second program starts, so that a later write or renaming by it would show.
    const QDateTime firstWrite = QFileInfo(folder + firstLog).lastModified();
    Program second(folder);
    const QString secondLog = second.waitForRunningLog({firstLog});
    QVERIFY2(!secondLog.isEmpty(), qPrintable(second.output()));
    QVERIFY2(QFileInfo::exists(folder + firstLog), qPrintable(entries(folder).join(QLatin1Char(' '))));
    QCOMPARE(QFileInfo(folder + firstLog).lastModified(), firstWrite);

    second.signal(SIGTERM);
    QVERIFY(second.finished());
    QVERIFY(QFileInfo::exists(folder + firstLog));
    // A log's name is the second of its end, and a later end within the same second
    // would take it over.
    const QStringList secondEnd = entries(folder).filter(kFinalLog);
    // Makes sure there is exactly one name before first() is used in the loop below.
    QCOMPARE(secondEnd.size(), 1);
    // Waits until the current second would give a different name, so the first program's log gets
    // a name of its own.
    while (logFileName(QDateTime::currentDateTime()) == secondEnd.first())
        QTest::qWait(20);
    first.signal(SIGTERM);
    QVERIFY(first.finished());

    const QStringList logs = entries(folder).filter(kFinalLog);
    // One log for each run; the loop below checks that each is whole, from its start-up line to
    // its closing line.
    QCOMPARE(logs.size(), 2);
    QCOMPARE(entries(folder).filter(kRunningLog), QStringList());
    for (const QString &log : logs) {
        const QStringList lines = logLines(folder + log);
        QVERIFY(lines.first().endsWith(QStringLiteral(" ★-----------------系统启动.")));
        QVERIFY(lines.last().endsWith(QStringLiteral(" ★系统关闭.")));
    }
}

#else

void tst_startup::signalEndsAsClosingDoes_data() {}
void tst_startup::signalEndsAsClosingDoes()
{
    QSKIP("the program is run and signalled with Linux's calls");
}
void tst_startup::signalEndsAModalWait_data() {}
void tst_startup::signalEndsAModalWait()
{
    QSKIP("signals are POSIX");
}
void tst_startup::leftOverLogNamedAtStart_data() {}
void tst_startup::leftOverLogNamedAtStart()
{
    QSKIP("the program is run with Linux's calls");
}
void tst_startup::runningLogOfAnotherInstanceKept()
{
    QSKIP("the program is run with Linux's calls");
}

#endif

// A QCoreApplication is enough here: the error boxes go to a lambda, and the program with its
// windows runs in a process of its own.
QTEST_GUILESS_MAIN(tst_startup)
#include "tst_startup.moc"
