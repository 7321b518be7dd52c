// Lock files that are not what they seem, in the lock folder every local user may
// write to: a FIFO, links to a terminal or to /dev/zero, a directory, a huge file,
// the old binary form. Opening the line from the window and from yunfanrf-cli
// answers at once with the reason and never hangs. Every open runs in a child
// process under a hard time limit, so a hang fails its row instead of the run.
#include "controls/Widgets.h"
#include "kit/RawPty.h"
#include "kit/TestSupport.h"
#include "platform/SerialPlatform.h"
#include "serial/QtComPort.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kWindowChildFlag[] = "--open-in-window";

// Far beyond an open that does not block; only reached when one does.
constexpr int kHangGuardMs = 10000;

// A pseudo-terminal of the test. Its slave's name is unique while the master is
// open, and so is the lock file named after it: test runs beside this one never
// meet these lock files. Nobody writes to the master, so a read of the slave waits
// for ever.
struct Pty {
    int master = -1;
    QString path;
    Pty() { master = openUnlockedPty(&path); }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
    bool ok() const { return master >= 0 && !path.isEmpty(); }
};

QByteArray binaryPid(qint64 pid)
{
    const qint32 value = qint32(pid);
    return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
}

// One lock file of a row, at the place the program looks for it, removed again
// however the row ends.
class LockFileRig {
public:
    ~LockFileRig()
    {
        if (!lockPath.isEmpty()) {
            const QByteArray p = QFile::encodeName(lockPath);
            if (::unlink(p.constData()) != 0)
                ::rmdir(p.constData());
        }
        if (m_holder.state() != QProcess::NotRunning) {
            m_holder.kill();
            m_holder.waitForFinished();
        }
    }

    // Makes the lock file of the kind named for the device of this rig. Fills in
    // LOCK (its path) and PID (the process it names) in the texts.
    bool make(const QString &kind, QString *expected)
    {
        if (!device.ok() || !terminal.ok())
            return false;
        lockPath = qtLockFilePath(device.path);
        if (lockPath.isEmpty())
            return false;
        const QByteArray lock = QFile::encodeName(lockPath);
        qint64 pid = 0;
        bool made = false;
        if (kind == QLatin1String("fifo")) {
            made = ::mkfifo(lock.constData(), 0644) == 0;
        } else if (kind == QLatin1String("terminal")) {
            made = ::symlink(QFile::encodeName(terminal.path).constData(), lock.constData()) == 0;
        } else if (kind == QLatin1String("zero")) {
            made = ::symlink("/dev/zero", lock.constData()) == 0;
        } else if (kind == QLatin1String("link")) {
            // A link to a well-formed lock file of a live program.
            if (!startHolder(&pid) || !m_dir.isValid())
                return false;
            const QString target = m_dir.filePath(QStringLiteral("LCK..elsewhere"));
            QFile f(target);
            made = f.open(QIODevice::WriteOnly) && f.write(QByteArray::number(pid) + "\nsleep\n") > 0;
            f.close();
            made = made && ::symlink(QFile::encodeName(target).constData(), lock.constData()) == 0;
        } else if (kind == QLatin1String("dangling")) {
            made = m_dir.isValid()
                && ::symlink(QFile::encodeName(m_dir.filePath(QStringLiteral("gone"))).constData(), lock.constData())
                    == 0;
        } else if (kind == QLatin1String("directory")) {
            made = ::mkdir(lock.constData(), 0755) == 0;
        } else if (kind == QLatin1String("huge")) {
            QFile f(lockPath);
            made = f.open(QIODevice::NewOnly | QIODevice::WriteOnly)
                && f.write(QByteArray(1024 * 1024, 'x')) == 1024 * 1024;
        } else if (kind == QLatin1String("text live")) {
            // The text form, as Qt and the UUCP tools write it, naming its holder with
            // whatever a program put there: here terminal escapes and a slash.
            QFile f(lockPath);
            made = startHolder(&pid) && f.open(QIODevice::NewOnly | QIODevice::WriteOnly)
                && f.write(QByteArray::number(pid) + "\n\x1b]0;OWNED\x07\x1b[2J<b>y</b>\nhost\n") > 0;
        } else if (kind == QLatin1String("binary live")) {
            QFile f(lockPath);
            made =
                startHolder(&pid) && f.open(QIODevice::NewOnly | QIODevice::WriteOnly) && f.write(binaryPid(pid)) == 4;
        } else if (kind == QLatin1String("binary stale")) {
            // The id of a program that has ended.
            QProcess gone;
            gone.start(QStringLiteral("true"), {});
            if (!gone.waitForStarted())
                return false;
            pid = gone.processId();
            if (!gone.waitForFinished())
                return false;
            QFile f(lockPath);
            made = pid > 0 && f.open(QIODevice::NewOnly | QIODevice::WriteOnly) && f.write(binaryPid(pid)) == 4;
        }
        if (!made) {
            qWarning("cannot make the lock file %s: %s", lock.constData(), std::strerror(errno));
            if (QFileInfo(lockPath).exists() || QFileInfo(lockPath).isSymLink())
                return false; // not ours: leave it alone
            lockPath.clear();
            return false;
        }
        expected->replace(QStringLiteral("LOCK"), lockPath);
        expected->replace(QStringLiteral("PID"), QString::number(pid));
        return true;
    }

    Pty device;   // the line the program opens
    Pty terminal; // what a link may point to
    QString lockPath;

private:
    bool startHolder(qint64 *pid)
    {
        m_holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        if (!m_holder.waitForStarted())
            return false;
        *pid = m_holder.processId();
        return true;
    }

    QProcess m_holder;
    QTemporaryDir m_dir;
};

// A child started with a hard time limit, killed if it does not end in time. A
// child stuck reading /dev/zero grows without bound: its memory is capped (not
// under AddressSanitizer, whose shadow memory needs the whole address space).
struct Child {
    QProcess proc;
    bool hung = false;

    Child()
    {
#if !defined(__SANITIZE_ADDRESS__)
        proc.setChildProcessModifier([] {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = rlim_t(2) << 30;
            ::setrlimit(RLIMIT_AS, &limit);
        });
#endif
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // yunfanrf-cli in Chinese, as the window speaks, whatever this machine's locale.
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
        proc.setProcessEnvironment(env);
    }
    ~Child()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
        }
    }

    // Runs to the end; false (and the child killed) when it did not end in time.
    bool run(const QString &program, const QStringList &args)
    {
        proc.start(program, args);
        if (!proc.waitForStarted(kHangGuardMs))
            return false;
        if (!proc.waitForFinished(kHangGuardMs)) {
            hung = true;
            proc.kill(); // a read of a terminal survives SIGTERM
            proc.waitForFinished();
            return false;
        }
        return true;
    }

    QString out()
    {
        return QString::fromUtf8(proc.readAllStandardOutput());
    }
};

// The window child: the real main window on the real serial component, the port
// given in its configuration file, opened with a click on 打开端口. It prints what
// the user sees, one item a line.
int runWindowChild(const char *device)
{
    const QByteArray ini = "[POPSetup]\r\nPort=" + QByteArray(device) + "\r\nDebug=TRUE\r\n";
    WindowFixture f(QStringLiteral("星KV"), ini, QString(), std::function<QString()>(), std::make_unique<QtComPort>());
    f.show();
    QTest::mouseClick(f.window->btn_OpenPort, Qt::LeftButton);
    QCoreApplication::processEvents(); // a box comes after the click's handler
    auto line = [](const char *key, QString value) {
        value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        std::printf("%s %s\n", key, value.toUtf8().constData());
    };
    line("CONNECTED", QString::number(f.window->LB_1->text().contains(QStringLiteral("已经打开"))));
    line("STATUS", f.window->statusMessage());
    line("HINT", hintOf(f.window->LB_1));
    for (const QString &l : f.window->pubValues().pub_LogList)
        line("LOG", l);
    for (const QString &b : f.boxes)
        line("BOX", b);
    std::fflush(stdout);
    return 0;
}

struct WindowOutcome {
    bool connected = true;
    QString status;
    QString hint;
    QStringList log;
    QStringList boxes;
};

WindowOutcome parseWindowChild(const QString &out)
{
    WindowOutcome o;
    for (const QString &l : out.split(QLatin1Char('\n'))) {
        const QString key = l.section(QLatin1Char(' '), 0, 0);
        QString value = l.section(QLatin1Char(' '), 1);
        value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        if (key == QLatin1String("CONNECTED"))
            o.connected = value != QLatin1String("0");
        else if (key == QLatin1String("STATUS"))
            o.status = value;
        else if (key == QLatin1String("HINT"))
            o.hint = value;
        else if (key == QLatin1String("LOG"))
            o.log << value;
        else if (key == QLatin1String("BOX"))
            o.boxes << value;
    }
    return o;
}

} // namespace

class tst_serial_lockfiles : public QObject {
    Q_OBJECT
private slots:
    void window_data();
    void window();
    void cli_data();
    void cli();
    void heldByAnotherProgram();

private:
    void rows();
};

void tst_serial_lockfiles::rows()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");    // LOCK: the lock file's path, PID: the process it names
    QTest::addColumn<bool>("removeAdvice"); // whether the user is told to delete the lock file
    QTest::addColumn<QString>("printed");   // the reason as yunfanrf-cli prints it; empty: as it is

    const QString notRegular = QStringLiteral("锁文件异常：LOCK不是普通文件");
    QTest::newRow("FIFO") << "fifo" << notRegular << false << QString();
    QTest::newRow("link to a terminal") << "terminal" << notRegular << false << QString();
    QTest::newRow("link to /dev/zero") << "zero" << notRegular << false << QString();
    QTest::newRow("link to a lock file") << "link" << notRegular << false << QString();
    QTest::newRow("link to nothing") << "dangling" << notRegular << false << QString();
    QTest::newRow("directory") << "directory" << notRegular << false << QString();
    QTest::newRow("1 MiB") << "huge" << QStringLiteral("锁文件异常：LOCK过大") << false << QString();
    QTest::newRow("binary, holder runs") << "binary live" << QStringLiteral("被其他程序占用：sleep，进程号PID") << false
                                         << QString();
    QTest::newRow("binary, holder gone") << "binary stale" << QStringLiteral("锁文件已失效：进程PID已不存在") << true
                                         << QString();
    // A live holder whatever its name: never called stale, never to be removed; on a
    // terminal its escapes are shown, not acted on.
    QTest::newRow("text, holder named with escapes and a slash, runs")
        << "text live" << QStringLiteral("被其他程序占用：\x1b]0;OWNED\x07\x1b[2J<b>y</b>，进程号PID") << false
        << QStringLiteral("被其他程序占用：\\x1b]0;OWNED\\x07\\x1b[2J<b>y</b>，进程号PID");
}

void tst_serial_lockfiles::window_data()
{
    rows();
}

void tst_serial_lockfiles::window()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(bool, removeAdvice);
    // The program's name as the box gives it: the holder's own, for the live ones.
    const QString holderName = kind == QLatin1String("text live")
        ? reason.section(QStringLiteral("："), 1).section(QStringLiteral("，"), 0, 0)
        : QStringLiteral("sleep");
    LockFileRig rig;
    QVERIFY(rig.make(kind, &reason));

    Child child;
    const bool ended =
        child.run(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kWindowChildFlag), rig.device.path});
    QVERIFY2(ended, child.hung ? "the window hung after 打开端口" : "the window child did not start");
    QCOMPARE(child.proc.exitCode(), 0);
    const WindowOutcome o = parseWindowChild(child.out());
    QVERIFY(!o.connected);
    QCOMPARE(o.status,
             QStringLiteral("配置文件中指定的端口") + rig.device.path
                 + QStringLiteral("无法打开，请删除配置文件中端口设置重新打开（") + reason + QStringLiteral("）"));
    QVERIFY2(o.hint.startsWith(rig.device.path + QStringLiteral("无法打开：") + reason + QLatin1Char('\n')),
             qPrintable(o.hint));
    QCOMPARE(o.hint.contains(QStringLiteral("sudo rm ") + rig.lockPath), removeAdvice);
    QVERIFY2(!o.hint.contains(QStringLiteral("删除")) || removeAdvice, qPrintable(o.hint));
    bool logged = false;
    for (const QString &l : o.log)
        logged = logged
            || l.contains(QStringLiteral("配置文件中保存的端口打开失败") + rig.device.path + QStringLiteral("（")
                          + reason + QStringLiteral("）"));
    QVERIFY2(logged, qPrintable(o.log.join(QLatin1Char('\n'))));
    // A box only for a live holder; a lock file that is none asks for no closing.
    if (reason.startsWith(QStringLiteral("被其他程序占用："))) {
        QCOMPARE(o.boxes.size(), qsizetype(1));
        QVERIFY2(o.boxes.first().endsWith(QStringLiteral("关闭") + holderName + QStringLiteral("（进程号")
                                          + reason.section(QStringLiteral("进程号"), 1)
                                          + QStringLiteral("）后重新【打开端口】。")),
                 qPrintable(o.boxes.first()));
    } else {
        QVERIFY2(o.boxes.isEmpty(), qPrintable(o.boxes.join(QLatin1Char('\n'))));
    }
}

void tst_serial_lockfiles::cli_data()
{
    rows();
}

void tst_serial_lockfiles::cli()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(QString, printed);
    if (!printed.isEmpty())
        reason = printed;
    LockFileRig rig;
    QVERIFY(rig.make(kind, &reason));

    Child child;
    QVERIFY2(child.run(QStringLiteral(YF_CLI), {QStringLiteral("--port"), rig.device.path, QStringLiteral("query")}),
             child.hung ? "yunfanrf-cli hung" : "yunfanrf-cli did not start");
    QCOMPARE(child.proc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.proc.exitCode(), 3);
    const QByteArray err = child.proc.readAllStandardError();
    QVERIFY2(!err.contains('\x1b') && !err.contains('\x07'), err.constData());
    QCOMPARE(QString::fromUtf8(err).trimmed(),
             QStringLiteral("yunfanrf-cli: 端口") + rig.device.path + QStringLiteral("无法打开（") + reason
                 + QStringLiteral("）"));
}

// A line held by another program that runs: yunfanrf-cli waiting for a reply that
// does not come. Each click on 打开端口 gets a box that names it and says what to do;
// the status message, too long for its panel, shows whole on hover while it stands.
void tst_serial_lockfiles::heldByAnotherProgram()
{
    Pty device;
    QVERIFY(device.ok());
    const QString lockPath = qtLockFilePath(device.path);
    QVERIFY(!lockPath.isEmpty());
    Child holder;
    holder.proc.start(QStringLiteral(YF_CLI),
                      {QStringLiteral("--port"), device.path, QStringLiteral("--timeout"), QStringLiteral("60000"),
                       QStringLiteral("query")});
    QVERIFY(holder.proc.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lockPath), 10000);
    const QString pid = QString::number(holder.proc.processId());
    // Who has the line open, as the system tells when there is no lock file to ask. The
    // lock file is made just before the device is opened, so this may take a moment.
    QTRY_COMPARE_WITH_TIMEOUT(processesUsingDevice(device.path), QList<qint64>{holder.proc.processId()}, 10000);

    const QByteArray ini = "[POPSetup]\r\nPort=" + device.path.toUtf8() + "\r\nDebug=False\r\n";
    WindowFixture f(QStringLiteral("星KV"), ini, QString(), std::function<QString()>(), std::make_unique<QtComPort>());
    f.show();
    TF_QD_47A &w = *f.window;
    const QString status = QStringLiteral("配置文件中指定的端口") + device.path
        + QStringLiteral("无法打开，请删除配置文件中端口设置重新打开（被其他程序占用：yunfanrf-cli，进程号") + pid
        + QStringLiteral("）");
    const QString box = QStringLiteral("云帆无线|串口设备 ") + device.path
        + QStringLiteral(" 被其他程序占用：yunfanrf-cli（进程号") + pid
        + QStringLiteral("）。\n\n关闭yunfanrf-cli（进程号") + pid + QStringLiteral("）后重新【打开端口】。");
    QLabel *panel = w.stat1->panel(5);
    for (int click = 1; click <= 2; ++click) {
        QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
        QCoreApplication::processEvents(); // the box comes after the click's handler
        QVERIFY(!w.port().Connected());
        QCOMPARE(f.boxes.size(), qsizetype(click));
        QCOMPARE(f.boxes.last(), box);
        QCOMPARE(w.statusMessage(), status);
        // Cut off in its panel, whole in the panel's hint.
        QVERIFY(QFontMetrics(panel->font()).horizontalAdvance(status) > panel->contentsRect().width());
        QCOMPARE(panel->toolTip(), status);
        if (click == 1 && !qEnvironmentVariableIsEmpty("YF_GRAB_DIR"))
            w.grab().save(qEnvironmentVariable("YF_GRAB_DIR") + QStringLiteral("/held-window.png"));
    }
    // The message goes after two seconds, and its hint with it.
    for (int i = 0; i < 25; ++i)
        f.tick();
    QCOMPARE(w.statusMessage(), QString());
    QCOMPARE(panel->toolTip(), QString());
    QVERIFY2(hintOf(w.LB_1).contains(QStringLiteral("被其他程序占用：yunfanrf-cli，进程号") + pid),
             qPrintable(hintOf(w.LB_1)));

    // The holder has ended: the line opens, with no further box.
    holder.proc.kill();
    holder.proc.waitForFinished();
    QTRY_VERIFY(!QFile::exists(lockPath) || !processIsRunning(pid.toLongLong()));
    QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(w.port().Connected());
    QCOMPARE(f.boxes.size(), qsizetype(2));
}

int main(int argc, char **argv)
{
    return testMainWithChild<QApplication, tst_serial_lockfiles>(argc, argv, kWindowChildFlag, runWindowChild);
}

#include "tst_serial_lockfiles.moc"
