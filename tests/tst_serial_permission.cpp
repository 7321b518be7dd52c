// A user without rights meets the real serial component: the open is refused by the
// system and the program says why and what to do. As root the opening side runs as
// the unprivileged user "nobody" (this executable started again under setpriv), so
// the refusal is the kernel's own; as an ordinary user the test opens in-process.
#include "kit/RawPty.h"
#include "kit/TestSupport.h"
#include "serial/QtComPort.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char kChildFlag[] = "--open-as-child";

// What one open attempt reported, as the child prints it.
struct Outcome {
    bool opened = false;
    int kind = -1;
    QString reason;
    QString group;
    bool notActive = false;
    QString advice;
};

Outcome outcomeOf(QtComPort &port)
{
    Outcome o;
    try {
        port.Open();
        o.opened = true;
    } catch (const ComPortError &) {
        const OpenFailure f = port.lastOpenFailure();
        o.kind = int(f.kind);
        o.reason = openFailureReason(f);
        o.group = f.group;
        o.notActive = f.groupNotActive;
        o.advice = permissionAdvice({f});
    }
    return o;
}

// The child: opens the device and prints the outcome, one field a line.
int runChild(const char *device)
{
    QtComPort port;
    port.setPort(QString::fromLocal8Bit(device));
    const Outcome o = outcomeOf(port);
    auto line = [](const char *key, const QString &value) {
        QString v = value;
        v.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        std::printf("%s %s\n", key, v.toUtf8().constData());
    };
    line("OPENED", QString::number(o.opened));
    line("KIND", QString::number(o.kind));
    line("REASON", o.reason);
    line("GROUP", o.group);
    line("NOTACTIVE", QString::number(o.notActive));
    line("ADVICE", o.advice);
    std::fflush(stdout);
    return 0;
}

// A pseudo-terminal whose slave the test gives to the refused side.
struct Pty {
    int master = -1;
    QString path;
    Pty() { master = openUnlockedPty(&path); }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
};

class Runner {
public:
    // Empty when the outcome can be had on this machine; otherwise why not.
    QString unavailable() const
    {
        if (::geteuid() != 0)
            return QString();
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            return QStringLiteral("running a program as another user needs setpriv (util-linux)");
        if (!::getpwnam("nobody"))
            return QStringLiteral("there is no unprivileged user \"nobody\" to run the opening side as");
        return QString();
    }

    // Opens the device as "nobody" with the given group ids (root), or in-process.
    Outcome open(const QString &device, gid_t gid, bool &ran)
    {
        ran = false;
        if (::geteuid() != 0) {
            QtComPort port;
            port.setPort(device);
            ran = true;
            return outcomeOf(port);
        }
        if (m_copy.isEmpty() && !copySelf())
            return {};
        const passwd *pw = ::getpwnam("nobody");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        child.setProcessEnvironment(env);
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=%1").arg(pw->pw_uid), QStringLiteral("--regid=%1").arg(gid),
                     QStringLiteral("--clear-groups"), m_copy, QString::fromLatin1(kChildFlag), device});
        if (!child.waitForFinished(30000) || child.exitCode() != 0) {
            qWarning("child: %s", child.readAllStandardError().constData());
            return {};
        }
        Outcome o;
        for (const QByteArray &l : child.readAllStandardOutput().split('\n')) {
            const QString line = QString::fromUtf8(l);
            const QString key = line.section(QLatin1Char(' '), 0, 0);
            QString value = line.section(QLatin1Char(' '), 1);
            value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            if (key == QLatin1String("OPENED"))
                o.opened = value == QLatin1String("1");
            else if (key == QLatin1String("KIND"))
                o.kind = value.toInt();
            else if (key == QLatin1String("REASON"))
                o.reason = value;
            else if (key == QLatin1String("GROUP"))
                o.group = value;
            else if (key == QLatin1String("NOTACTIVE"))
                o.notActive = value == QLatin1String("1");
            else if (key == QLatin1String("ADVICE"))
                o.advice = value;
        }
        ran = true;
        return o;
    }

private:
    // The build folder may be closed to other users: the child runs from a copy.
    bool copySelf()
    {
        if (!m_dir.isValid())
            return false;
        m_copy = m_dir.filePath(QStringLiteral("opener"));
        return QFile::copy(QCoreApplication::applicationFilePath(), m_copy)
            && QFile::setPermissions(m_dir.path(),
                                     QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                         | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup)
            && QFile::setPermissions(m_copy,
                                     QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
                                         | QFile::ReadGroup | QFile::ExeGroup);
    }

    QTemporaryDir m_dir;
    QString m_copy;
};

QString groupName(gid_t gid)
{
    const group *g = ::getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString();
}

} // namespace

class tst_serial_permission : public QObject {
    Q_OBJECT
private slots:
    void deniedDeviceNamesItsGroup();
    void joinedGroupNeedsANewLogin();
    void exclusiveUseByAnotherProgram();

private:
    Runner m_runner;
};

void tst_serial_permission::deniedDeviceNamesItsGroup()
{
    if (const QString why = m_runner.unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    Pty pty;
    QString device;
    QString expectedGroup;
    gid_t childGid = 0;
    if (::geteuid() == 0) {
        // A line of group dialout that "nobody" is not in.
        QVERIFY(!pty.path.isEmpty());
        const group *dialout = ::getgrnam("dialout");
        if (!dialout)
            QSKIP("there is no group dialout to give the line to");
        device = pty.path;
        QCOMPARE(::chown(device.toLocal8Bit().constData(), 0, dialout->gr_gid), 0);
        QCOMPARE(::chmod(device.toLocal8Bit().constData(), 0660), 0);
        expectedGroup = QStringLiteral("dialout");
        childGid = ::getpwnam("nobody")->pw_gid;
    } else {
        // A file the owner may not use while its group may: the owner is refused.
        device = dir.filePath(QStringLiteral("ttyDenied"));
        QFile f(device);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(::chmod(device.toLocal8Bit().constData(), 0060), 0);
        expectedGroup = groupName(::getegid());
    }
    bool ran = false;
    const Outcome o = m_runner.open(device, childGid, ran);
    QVERIFY(ran);
    QVERIFY(!o.opened);
    QCOMPARE(o.kind, int(OpenFailureKind::PermissionDenied));
    QCOMPARE(o.reason, QStringLiteral("权限不足"));
    QCOMPARE(o.group, expectedGroup);
    QVERIFY(!o.notActive);
    QVERIFY2(o.advice.contains(QStringLiteral("sudo usermod -aG %1 $USER").arg(expectedGroup)), qPrintable(o.advice));
    QVERIFY(o.advice.contains(device));
    QVERIFY(o.advice.contains(QStringLiteral("注销并重新登录")));
}

void tst_serial_permission::joinedGroupNeedsANewLogin()
{
    if (::geteuid() != 0)
        QSKIP("a login without one of the user's groups can only be made as root");
    if (const QString why = m_runner.unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // The line belongs to the group of "nobody" itself, but the opening side runs
    // with another group only: as if the user had joined it after logging in.
    Pty pty;
    QVERIFY(!pty.path.isEmpty());
    const passwd *nobody = ::getpwnam("nobody");
    const gid_t own = nobody->pw_gid;
    const gid_t other = own == 1 ? 2 : 1;
    QCOMPARE(::chown(pty.path.toLocal8Bit().constData(), 0, own), 0);
    QCOMPARE(::chmod(pty.path.toLocal8Bit().constData(), 0660), 0);
    bool ran = false;
    const Outcome o = m_runner.open(pty.path, other, ran);
    QVERIFY(ran);
    QCOMPARE(o.kind, int(OpenFailureKind::PermissionDenied));
    QCOMPARE(o.group, groupName(own));
    QVERIFY(o.notActive);
    QVERIFY2(o.advice.contains(QStringLiteral("本次登录还没有生效")), qPrintable(o.advice));
    QVERIFY(!o.advice.contains(QStringLiteral("usermod")));
}

void tst_serial_permission::exclusiveUseByAnotherProgram()
{
    if (const QString why = m_runner.unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Another program holds the line for exclusive use, without a lock file.
    Pty pty;
    QVERIFY(!pty.path.isEmpty());
    QCOMPARE(::chmod(pty.path.toLocal8Bit().constData(), 0666), 0);
    const int holder = ::open(pty.path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    QVERIFY(holder >= 0);
    QCOMPARE(::ioctl(holder, TIOCEXCL), 0);
    bool ran = false;
    const Outcome o = m_runner.open(pty.path, ::geteuid() == 0 ? ::getpwnam("nobody")->pw_gid : 0, ran);
    ::close(holder);
    QVERIFY(ran);
    QVERIFY(!o.opened);
    QCOMPARE(o.kind, int(OpenFailureKind::HeldByOther));
    QCOMPARE(o.reason, QStringLiteral("被其他程序占用"));
}

int main(int argc, char **argv)
{
    return testMainWithChild<QCoreApplication, tst_serial_permission>(argc, argv, kChildFlag, runChild);
}

#include "tst_serial_permission.moc"
