#include "platform/FilePlatform.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FilePlatform {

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
// *written tells how much was written before a failure.
int writeAll(int fd, const char *data, qint64 size, qint64 offset = -1, qint64 *written = nullptr)
{
    qint64 done = 0;
    struct Tell {
        qint64 &done;
        qint64 *out;
        ~Tell()
        {
            if (out)
                *out = done;
        }
    } tell{done, written};
    while (done < size) {
        const size_t chunk = size_t(qMin<qint64>(size - done, 1 << 30));
        const ssize_t n =
            offset < 0 ? ::write(fd, data + done, chunk) : ::pwrite(fd, data + done, chunk, off_t(offset + done));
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

QString appendLocked(const QString &path, const std::function<QByteArray(qint64 size)> &data)
{
    const QByteArray name = QFile::encodeName(path);
    Fd fd(::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
    if (fd.fd < 0)
        return systemText(errno);
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return notRegularText();
    // A file system without locks still takes the append; only the pieces of several
    // processes could then meet.
    while (::flock(fd.fd, LOCK_EX) != 0 && errno == EINTR) {}
    if (::fstat(fd.fd, &st) != 0)
        return systemText(errno);
    const QByteArray bytes = data(qint64(st.st_size));
    if (const int e = writeAll(fd.fd, bytes.constData(), bytes.size())) {
        cutBack(fd.fd, st.st_size);
        return systemText(e);
    }
    // Closing lets the lock go.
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

namespace {

bool isFull(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

// Claims the space of [from, from + length) without changing the file's size; 0 or
// errno, EOPNOTSUPP where the system cannot.
int claimAhead(int fd, qint64 from, qint64 length)
{
#if defined(Q_OS_LINUX) && defined(FALLOC_FL_KEEP_SIZE)
    while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(from), off_t(length)) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
#else
    Q_UNUSED(fd);
    Q_UNUSED(from);
    Q_UNUSED(length);
    return EOPNOTSUPP;
#endif
}

// Renames from to to unless to exists; 0, EEXIST when the name is taken, or errno.
int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
#endif
    // A new link fails at once when the name is taken; not every file system has them.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    struct stat st {};
    if (::lstat(to.constData(), &st) == 0)
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

} // namespace

struct HeldFile::Data {
    int fd = -1;
    QString path;
    qint64 size = 0;       // what is written, the end of the file
    qint64 reserve = 0;    // wanted past the end
    bool reserved = false; // claimed as wanted
    bool canClaim = true;
};

bool HeldFile::isOpen() const
{
    return d->fd >= 0;
}

QString HeldFile::path() const
{
    return d->path;
}

bool HeldFile::createNew(const QString &path, QString *reason)
{
    close();
    reason->clear();
    const QByteArray name = QFile::encodeName(path);
    // Made under a name of its own and locked there, then given its name: no other
    // instance ever sees it unlocked.
    QByteArray temp = name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        *reason = systemText(errno);
        return false;
    }
    ::fchmod(fd, 0666 & ~currentUmask());
    ::flock(fd, LOCK_EX | LOCK_NB); // a file system without locks: the file is still written
    const int e = renameNoReplace(temp, name);
    if (e != 0) {
        ::unlink(temp.constData());
        ::close(fd);
        if (e != EEXIST)
            *reason = systemText(e);
        return false;
    }
    d->fd = fd;
    d->path = path;
    d->size = 0;
    return true;
}

bool HeldFile::lockIfUnused(const QString &path, bool *held)
{
    close();
    *held = false;
    const QByteArray name = QFile::encodeName(path);
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(name.constData(), O_RDWR | flags);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(name.constData(), O_RDONLY | flags);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Held by a running program; where locks cannot be taken there is no telling,
        // so the file is left alone as well.
        *held = true;
        ::close(fd);
        return false;
    }
    d->fd = fd;
    d->path = path;
    d->size = qint64(st.st_size);
    return true;
}

void HeldFile::keepReserve(qint64 bytes)
{
    // Claimed with the lines of the next append, which comes at once (the log's first line).
    d->reserve = bytes;
}

HeldFile::Appended HeldFile::appendLines(const QByteArray &data, const QList<qsizetype> &ends, bool lastLines)
{
    Appended r;
    if (d->fd < 0) {
        r.reason = systemText(EBADF);
        return r;
    }
    const qsizetype n = ends.size();
    auto bytesOf = [&](qsizetype k) { return k == 0 ? qint64(0) : qint64(ends.at(k - 1)); };
    qsizetype k = n;
    if (!lastLines && d->reserve > 0 && d->canClaim) {
        // The lines and the reserve after them; on a full disk the most lines that
        // leave the reserve whole.
        int e = claimAhead(d->fd, d->size, bytesOf(n) + d->reserve);
        if (e == 0) {
            d->reserved = true;
        } else if (isFull(e) && d->reserved) {
            qsizetype lo = 0, hi = n - 1; // lo lines fit
            while (lo < hi) {
                const qsizetype mid = (lo + hi + 1) / 2;
                if (claimAhead(d->fd, d->size, bytesOf(mid) + d->reserve) == 0)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            k = lo;
            r.reason = systemText(e);
            r.full = true;
        } else if (!isFull(e)) {
            d->canClaim = false;
            d->reserved = false;
        }
    }
    qint64 done = 0;
    const int e = writeAll(d->fd, data.constData(), bytesOf(k), d->size, &done);
    if (e != 0) {
        // Back to the end of the last whole line, or to where it was for last lines.
        qsizetype whole = 0;
        if (!lastLines)
            whole = qsizetype(std::upper_bound(ends.begin(), ends.begin() + k, qsizetype(done)) - ends.begin());
        cutBack(d->fd, d->size + bytesOf(whole));
        d->size += bytesOf(whole);
        d->reserved = false; // the cut gave the space past the end back
        r.lines = whole;
        r.reason = systemText(e);
        r.full = isFull(e);
        return r;
    }
    d->size += bytesOf(k);
    if (lastLines)
        d->reserved = false;
    r.lines = k;
    return r;
}

QDateTime HeldFile::lastModified() const
{
    struct stat st {};
    if (d->fd < 0 || ::fstat(d->fd, &st) != 0)
        return QDateTime();
#if defined(Q_OS_MACOS)
    const struct timespec &m = st.st_mtimespec;
#else
    const struct timespec &m = st.st_mtim;
#endif
    return QDateTime::fromMSecsSinceEpoch(qint64(m.tv_sec) * 1000 + m.tv_nsec / 1000000);
}

QString HeldFile::rename(const QString &to, bool replace, bool *taken)
{
    if (taken)
        *taken = false;
    if (d->fd < 0)
        return systemText(EBADF);
    if (::fsync(d->fd) != 0)
        return systemText(errno);
    const QByteArray src = QFile::encodeName(d->path);
    const QByteArray dst = QFile::encodeName(to);
    int e = 0;
    if (replace) {
        struct stat st {};
        if (::stat(dst.constData(), &st) == 0 && !S_ISREG(st.st_mode))
            return notRegularText();
        e = ::rename(src.constData(), dst.constData()) == 0 ? 0 : errno;
    } else {
        e = renameNoReplace(src, dst);
    }
    if (e == EEXIST && !replace) {
        if (taken)
            *taken = true;
        return QString();
    }
    if (e != 0)
        return systemText(e);
    syncFolder(dst);
    d->path = to;
    return QString();
}

void HeldFile::close(bool keepTime)
{
    if (d->fd < 0)
        return;
    struct stat st {};
    const bool haveTimes = ::fstat(d->fd, &st) == 0;
    // Cutting at the end gives back what was claimed past it (by this run or by one
    // that ended before it could).
    if (haveTimes && qint64(st.st_blocks) * 512 > qint64(st.st_size) && ::ftruncate(d->fd, st.st_size) == 0
        && keepTime) {
#if defined(Q_OS_MACOS)
        const struct timespec times[2] = {st.st_atimespec, st.st_mtimespec};
#else
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
#endif
        ::futimens(d->fd, times);
    }
    ::close(d->fd);
    d->fd = -1;
    d->reserved = false;
}

std::unique_ptr<HeldFile::Data, HeldFile::DataDeleter> HeldFile::newData()
{
    return std::unique_ptr<Data, DataDeleter>(new Data);
}
void HeldFile::DataDeleter::operator()(Data *data) const
{
    delete data;
}

} // namespace FilePlatform
