#include "platform/SerialPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#if defined(Q_OS_LINUX)
#include <linux/serial.h>
#endif
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

class SystemLineCounters : public LineCounters {
public:
    Result read(qintptr handle, LineCounterValues &out) override
    {
#if defined(Q_OS_LINUX) && defined(TIOCGICOUNT)
        serial_icounter_struct c{};
        if (::ioctl(int(handle), TIOCGICOUNT, &c) == -1)
            return (errno == ENOTTY || errno == EINVAL) ? Result::Unsupported : Result::Failed;
        out.ring = quint32(c.rng);
        out.frame = quint32(c.frame);
        out.overrun = quint32(c.overrun) + quint32(c.buf_overrun);
        out.parity = quint32(c.parity);
        out.brk = quint32(c.brk);
        return Result::Ok;
#else
        // Windows and macOS: Qt Serial Port reports neither ring nor line errors and
        // the counters are not reachable beside it, so these events stay unreported.
        Q_UNUSED(handle);
        Q_UNUSED(out);
        return Result::Unsupported;
#endif
    }
};

} // namespace

std::unique_ptr<LineCounters> createSystemLineCounters()
{
    return std::make_unique<SystemLineCounters>();
}

qint64 driverOutputQueueBytes(qintptr handle)
{
#if defined(Q_OS_UNIX) && defined(TIOCOUTQ)
    int n = 0;
    if (::ioctl(int(handle), TIOCOUTQ, &n) == -1)
        return -1;
    return n;
#else
    Q_UNUSED(handle);
    return -1;
#endif
}

bool deviceHungUp(qintptr handle)
{
    pollfd p{};
    p.fd = int(handle);
    p.events = POLLIN;
    if (::poll(&p, 1, 0) <= 0)
        return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int errorNumberTimedOut()
{
    return ETIMEDOUT;
}

int errorNumberNoDevice()
{
    return ENOENT;
}

int errorNumberBusy()
{
    return EBUSY;
}

int errorNumberIo()
{
    return EIO;
}

QString serialLockFilePath(const QString &device)
{
    // Qt names the lock after the device without "/dev/", slashes made underscores,
    // and uses the first of these folders that it can read.
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QStringList folders = {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                                 QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
                                 QDir::tempPath()};
    for (const QString &folder : folders) {
        const QString path = folder + QStringLiteral("/LCK..") + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
            return path;
    }
    return QString();
}

namespace {

FileEntryType entryType(mode_t mode)
{
    if (S_ISREG(mode))
        return FileEntryType::Regular;
    if (S_ISDIR(mode))
        return FileEntryType::Directory;
    if (S_ISFIFO(mode))
        return FileEntryType::Fifo;
    if (S_ISCHR(mode))
        return FileEntryType::CharDevice;
    if (S_ISBLK(mode))
        return FileEntryType::BlockDevice;
    if (S_ISLNK(mode))
        return FileEntryType::SymbolicLink;
    if (S_ISSOCK(mode))
        return FileEntryType::Socket;
    return FileEntryType::Other;
}

} // namespace

LockFileRead readLockFile(const QString &path, qint64 maxBytes)
{
    LockFileRead r;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        r.unreadable = errno != ENOENT && errno != ENOTDIR;
        return r;
    }
    r.type = entryType(st.st_mode);
    r.size = qint64(st.st_size);
    if (r.type != FileEntryType::Regular || r.size > maxBytes)
        return r;
    // The entry may have been replaced since it was looked at: the open neither
    // follows a link nor waits, and the descriptor is asked again what it is.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            r.type = FileEntryType::SymbolicLink;
        else if (errno == ENOENT)
            r.type = FileEntryType::Missing;
        else
            r.unreadable = true;
        return r;
    }
    if (::fstat(fd, &st) != 0) {
        r.unreadable = true;
    } else {
        r.type = entryType(st.st_mode);
        r.size = qint64(st.st_size);
    }
    if (!r.unreadable && r.type == FileEntryType::Regular && r.size <= maxBytes) {
        // One byte more than allowed shows a file that grew in the meantime.
        QByteArray buf(maxBytes + 1, Qt::Uninitialized);
        qint64 got = 0;
        while (got < buf.size()) {
            const ssize_t n = ::read(fd, buf.data() + got, size_t(buf.size() - got));
            if (n > 0) {
                got += n;
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                r.unreadable = true;
                break;
            }
        }
        r.size = qMax(r.size, got);
        if (!r.unreadable && got <= maxBytes)
            r.bytes = buf.left(got);
    }
    ::close(fd);
    return r;
}

bool processIsRunning(qint64 pid)
{
    if (pid <= 0 || pid > qint64(std::numeric_limits<pid_t>::max()))
        return false;
    // A process of another user answers EPERM: it exists all the same.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

QString processName(qint64 pid)
{
#if defined(Q_OS_LINUX)
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    if (f.open(QIODevice::ReadOnly))
        return QString::fromUtf8(f.read(64)).trimmed();
#else
    Q_UNUSED(pid);
#endif
    return QString();
}

QList<qint64> processesUsingDevice(const QString &device)
{
    QList<qint64> pids;
#if defined(Q_OS_LINUX)
    struct stat target {};
    if (::stat(QFile::encodeName(device).constData(), &target) != 0 || !S_ISCHR(target.st_mode))
        return pids;
    const qint64 self = ::getpid();
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : processes) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid == self)
            continue;
        // stat() of an entry in fd/ reads the open file's own status: nothing is
        // opened, so no device is ever waited on.
        const QString fds = QStringLiteral("/proc/") + entry + QStringLiteral("/fd");
        for (const QString &fd : QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            struct stat st {};
            if (::stat(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), &st) == 0 && S_ISCHR(st.st_mode)
                && st.st_rdev == target.st_rdev) {
                pids << pid;
                break;
            }
        }
    }
#else
    Q_UNUSED(device);
#endif
    return pids;
}

DeviceGroup deviceGroup(const QString &device)
{
    DeviceGroup g;
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return g;
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return g; // the group may not use it either: joining it would not help
    const group *gr = ::getgrgid(st.st_gid);
    if (!gr)
        return g;
    g.name = QString::fromLocal8Bit(gr->gr_name);
    // Listed in the group (or it is the user's own) while this process lacks it:
    // the user joined it after logging in.
    bool active = ::getegid() == st.st_gid;
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> ids(static_cast<size_t>(n), 0);
        const int got = ::getgroups(n, ids.data());
        for (int i = 0; i < got; ++i)
            active = active || ids[size_t(i)] == st.st_gid;
    }
    bool listed = false;
    if (const passwd *pw = ::getpwuid(::getuid())) {
        listed = pw->pw_gid == st.st_gid;
        for (char **m = gr->gr_mem; m && *m && !listed; ++m)
            listed = ::strcmp(*m, pw->pw_name) == 0;
    }
    g.notActive = listed && !active;
    return g;
}
