#include "core/FilePlatform.h"

#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QSaveFile>
#endif

namespace FilePlatform {

namespace {

QString notRegularText()
{
    return QStringLiteral("这不是普通文件（可能是文件夹、管道或设备）");
}

QString tooLargeText(qint64 maxBytes)
{
    return QStringLiteral("文件过大（超过%1字节）").arg(maxBytes);
}

} // namespace

#if defined(Q_OS_UNIX)

namespace {

QString systemText(int error)
{
    return qt_error_string(error);
}

// Closes fd on every way out of a scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    // Closes now and reports a failing close (some file systems report a full disk only here).
    int closeNow()
    {
        const int f = fd;
        fd = -1;
        return f >= 0 ? ::close(f) : 0;
    }
};

// Writes all of data at offset (or at the file position when offset < 0); 0 or errno.
int writeAll(int fd, const char *data, qint64 size, qint64 offset = -1)
{
    qint64 done = 0;
    while (done < size) {
        const size_t chunk = size_t(qMin<qint64>(size - done, 1 << 30));
        const ssize_t n = offset < 0 ? ::write(fd, data + done, chunk) : ::pwrite(fd, data + done, chunk, off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        done += n;
    }
    return 0;
}

// Cuts a file back to its former length after a failed write. If even that fails,
// nothing more can be done here; the caller reports the write's own failure.
void cutBack(int fd, qint64 size)
{
    if (::ftruncate(fd, off_t(size)) != 0)
        return;
}

// Reads at most limit bytes from the start of fd; 0 or errno.
int readAtMost(int fd, qint64 limit, QByteArray *out)
{
    out->clear();
    char buf[65536];
    while (out->size() < limit) {
        const ssize_t n = ::read(fd, buf, size_t(qMin<qint64>(sizeof buf, limit - out->size())));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        out->append(buf, qsizetype(n));
    }
    return 0;
}

// The file a write to path lands on: the target of a symbolic link, else path.
QByteArray writeTarget(const QByteArray &path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.constData(), resolved))
            return QByteArray(resolved);
    }
    return path;
}

mode_t currentUmask()
{
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
}

// Syncs the folder that holds path, so that a rename in it is on the disk too. Not
// every file system can sync a folder; that is no failure.
void syncFolder(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray dir = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString rewriteInPlace(const QByteArray &target, const struct stat &st, const QByteArray &data)
{
    Fd fd(::open(target.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.fd < 0)
        return systemText(errno);
    struct stat now {};
    if (::fstat(fd.fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != st.st_ino)
        return notRegularText();
    QByteArray old;
    if (const int e = readAtMost(fd.fd, qint64(now.st_size), &old))
        return systemText(e);
    const qint64 oldSize = old.size();

    // Claim the space for the new content before any old byte is touched.
    if (data.size() > oldSize) {
        const int e = ::posix_fallocate(fd.fd, off_t(oldSize), off_t(data.size() - oldSize));
        if (e != 0) {
            cutBack(fd.fd, oldSize);
            return systemText(e);
        }
    }
    int e = writeAll(fd.fd, data.constData(), data.size(), 0);
    if (e == 0 && ::ftruncate(fd.fd, off_t(data.size())) != 0)
        e = errno;
    if (e == 0 && ::fsync(fd.fd) != 0)
        e = errno;
    if (e != 0) {
        // Put the old content back as far as the disk allows.
        writeAll(fd.fd, old.constData(), oldSize, 0);
        cutBack(fd.fd, oldSize);
        ::fsync(fd.fd);
        return systemText(e);
    }
    if (fd.closeNow() != 0)
        return systemText(errno);
    return QString();
}

} // namespace

ReadResult readRegular(const QString &path, qint64 maxBytes)
{
    ReadResult r;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            r.outcome = ReadResult::Outcome::Missing;
        } else {
            r.outcome = ReadResult::Outcome::Failed;
            r.reason = systemText(errno);
        }
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.outcome = ReadResult::Outcome::NotRegular;
        r.reason = notRegularText();
        return r;
    }
    // Checked again on the open file: the path may have changed in between.
    Fd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd.fd < 0) {
        r.outcome = errno == ENOENT ? ReadResult::Outcome::Missing : ReadResult::Outcome::Failed;
        r.reason = systemText(errno);
        return r;
    }
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        r.outcome = ReadResult::Outcome::NotRegular;
        r.reason = notRegularText();
        return r;
    }
    QByteArray data;
    if (const int e = readAtMost(fd.fd, maxBytes + 1, &data)) {
        r.outcome = ReadResult::Outcome::Failed;
        r.reason = systemText(e);
        return r;
    }
    if (data.size() > maxBytes) {
        r.outcome = ReadResult::Outcome::TooLarge;
        r.reason = tooLargeText(maxBytes);
        return r;
    }
    r.outcome = ReadResult::Outcome::Read;
    r.data = std::move(data);
    return r;
}

QString replace(const QString &path, const QByteArray &data, bool *inPlace)
{
    if (inPlace)
        *inPlace = false;
    const QByteArray target = writeTarget(QFile::encodeName(path));
    struct stat st {};
    const bool exists = ::stat(target.constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return notRegularText();

    QByteArray temp = target + ".XXXXXX";
    Fd fd(::mkstemp(temp.data()));
    if (fd.fd < 0) {
        const int e = errno;
        // A folder that takes no new file: the file itself may still be writable.
        if (exists && (e == EACCES || e == EPERM) && ::access(target.constData(), W_OK) == 0) {
            const QString reason = rewriteInPlace(target, st, data);
            if (reason.isEmpty() && inPlace)
                *inPlace = true;
            return reason;
        }
        return systemText(e);
    }
    auto fail = [&](int e) {
        fd.closeNow();
        ::unlink(temp.constData());
        return systemText(e);
    };
    ::fcntl(fd.fd, F_SETFD, FD_CLOEXEC);
    // The new file keeps the old one's permissions; a new one gets the usual ones.
    if (::fchmod(fd.fd, exists ? (st.st_mode & 07777) : (0666 & ~currentUmask())) != 0)
        return fail(errno);
    if (const int e = writeAll(fd.fd, data.constData(), data.size()))
        return fail(e);
    if (::fsync(fd.fd) != 0)
        return fail(errno);
    if (fd.closeNow() != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        return systemText(e);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int e = errno;
        ::unlink(temp.constData());
        return systemText(e);
    }
    syncFolder(target);
    return QString();
}

QString append(const QString &path, const QByteArray &data)
{
    const QByteArray name = QFile::encodeName(path);
    Fd fd(::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (fd.fd < 0)
        return systemText(errno);
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return notRegularText();
    if (const int e = writeAll(fd.fd, data.constData(), data.size())) {
        cutBack(fd.fd, st.st_size);
        return systemText(e);
    }
    if (fd.closeNow() != 0)
        return systemText(errno);
    return QString();
}

QString renameReplacing(const QString &from, const QString &to)
{
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    {
        Fd fd(::open(src.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (fd.fd < 0)
            return systemText(errno);
        if (::fsync(fd.fd) != 0)
            return systemText(errno);
    }
    struct stat st {};
    if (::stat(dst.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return notRegularText();
    if (::rename(src.constData(), dst.constData()) != 0)
        return systemText(errno);
    syncFolder(dst);
    return QString();
}

bool createNew(const QString &path, QString *reason)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        if (reason)
            *reason = errno == EEXIST ? QString() : systemText(errno);
        return false;
    }
    ::close(fd);
    return true;
}

#else // Qt's file classes: no non-blocking open, no sync of their own, no rewrite in place.

ReadResult readRegular(const QString &path, qint64 maxBytes)
{
    ReadResult r;
    const QFileInfo info(path);
    if (!info.exists())
        return r;
    if (!info.isFile()) {
        r.outcome = ReadResult::Outcome::NotRegular;
        r.reason = notRegularText();
        return r;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        r.outcome = ReadResult::Outcome::Failed;
        r.reason = f.errorString();
        return r;
    }
    r.data = f.read(maxBytes + 1);
    if (f.error() != QFileDevice::NoError) {
        r.outcome = ReadResult::Outcome::Failed;
        r.reason = f.errorString();
        r.data.clear();
    } else if (r.data.size() > maxBytes) {
        r.outcome = ReadResult::Outcome::TooLarge;
        r.reason = tooLargeText(maxBytes);
        r.data.clear();
    } else {
        r.outcome = ReadResult::Outcome::Read;
    }
    return r;
}

QString replace(const QString &path, const QByteArray &data, bool *inPlace)
{
    if (inPlace)
        *inPlace = false;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return notRegularText();
    // Unbuffered: a buffered save file can report a commit as done although its
    // buffer could not be written.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return f.errorString();
    if (f.write(data) != data.size() || f.error() != QFileDevice::NoError) {
        const QString reason = f.errorString();
        f.cancelWriting();
        return reason;
    }
    if (!f.commit())
        return f.errorString();
    return QString();
}

QString append(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return f.errorString();
    const qint64 before = f.size();
    if (f.write(data) != data.size()) {
        const QString reason = f.errorString();
        f.resize(before);
        return reason;
    }
    return QString();
}

QString renameReplacing(const QString &from, const QString &to)
{
    if (QFileInfo::exists(to) && !QFile::remove(to))
        return QStringLiteral("无法替换 %1").arg(to);
    if (!QFile::rename(from, to))
        return QStringLiteral("无法改名为 %1").arg(to);
    return QString();
}

bool createNew(const QString &path, QString *reason)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return true;
    if (reason)
        *reason = QFileInfo::exists(path) ? QString() : f.errorString();
    return false;
}

#endif

} // namespace FilePlatform
