/*
 * Makes chosen file calls fail for paths under one folder by defining the C library's functions
 * itself. Each wrapper asks whether its kind of call is armed and its file lies in the folder; if
 * so it reports the set error without doing the work, otherwise it passes the call on. arm() sets
 * folder, kinds and error and restarts the failure count, which can still be read after disarm().
 */
#include "kit/faultfs/FaultFs.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<int> g_ops{0};
std::atomic<int> g_error{ENOSPC};
std::atomic<int> g_failures{0};
char g_folder[PATH_MAX] = {0}; // with a trailing '/'
size_t g_folderLength = 0;

template <typename F> F real(const char *name)
{
    // RTLD_NEXT looks past this definition to the next one; calling the function by its plain name
    // would come back to the wrapper.
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool pathInFolder(const char *path)
{
    // Compares text only, so a relative path does not match an absolute folder.
    return path && g_folderLength > 0 && std::strncmp(path, g_folder, g_folderLength) == 0;
}

bool fdInFolder(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    // readlink adds no terminating zero, hence the byte kept free for it.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = 0;
    return pathInFolder(target);
}

// True when this call is to fail; errno is then set.
bool fails(int op, bool inFolder)
{
    if (!g_armed.load(std::memory_order_relaxed) || !(g_ops.load() & op) || !inFolder)
        return false;
    ++g_failures;
    errno = g_error.load();
    return true;
}

bool armedFor(int op)
{
    return g_armed.load(std::memory_order_relaxed) && (g_ops.load() & op);
}

} // namespace

extern "C" {

ssize_t write(int fd, const void *buf, size_t count)
{
    static const auto next = real<ssize_t (*)(int, const void *, size_t)>("write");
    // armedFor comes first to spare unaffected writes the readlink in fdInFolder.
    if (armedFor(FaultFs::Write) && fails(FaultFs::Write, fdInFolder(fd)))
        return -1;
    return next(fd, buf, count);
}

ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset)
{
    static const auto next = real<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite");
    if (armedFor(FaultFs::Write) && fails(FaultFs::Write, fdInFolder(fd)))
        return -1;
    return next(fd, buf, count, offset);
}

int fsync(int fd)
{
    static const auto next = real<int (*)(int)>("fsync");
    if (armedFor(FaultFs::Sync) && fails(FaultFs::Sync, fdInFolder(fd)))
        return -1;
    return next(fd);
}

int fdatasync(int fd)
{
    static const auto next = real<int (*)(int)>("fdatasync");
    if (armedFor(FaultFs::Sync) && fails(FaultFs::Sync, fdInFolder(fd)))
        return -1;
    return next(fd);
}

int rename(const char *from, const char *to)
{
    static const auto next = real<int (*)(const char *, const char *)>("rename");
    // Either end in the folder is enough, so moving a file in or out fails too.
    if (armedFor(FaultFs::Rename) && fails(FaultFs::Rename, pathInFolder(from) || pathInFolder(to)))
        return -1;
    return next(from, to);
}

int posix_fallocate(int fd, off_t offset, off_t len)
{
    static const auto next = real<int (*)(int, off_t, off_t)>("posix_fallocate");
    if (armedFor(FaultFs::Allocate) && fdInFolder(fd)) {
        ++g_failures;
        return g_error.load(); // posix_fallocate returns the error number
    }
    return next(fd, offset, len);
}

} // extern "C"

namespace FaultFs {

void arm(const QString &folder, int ops, int error)
{
    // Off while the settings change, so no call is judged by half of them.
    g_armed = false;
    QByteArray f = QFile::encodeName(folder);
    // The slash keeps neighbours out: "/tmp/a/" does not match "/tmp/ab/x".
    if (!f.endsWith('/'))
        f += '/';
    std::strncpy(g_folder, f.constData(), sizeof g_folder - 1);
    g_folderLength = std::strlen(g_folder);
    g_ops = ops;
    g_error = error;
    g_failures = 0;
    g_armed = true;
}

void disarm()
{
    g_armed = false;
}

int failures()
{
    return g_failures.load();
}

// Tries one write to learn whether the wrappers are really reached. It replaces any arming in
// force and ends disarmed, so it belongs before the test's own arm().
bool inEffect(const QString &scratchFolder)
{
    const QString path = scratchFolder + QStringLiteral("/faultfs-probe");
    QFile f(path);
    // Unbuffered, so the write below reaches the system at once; a buffer would accept the 5 bytes
    // and hide the failure.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    arm(scratchFolder, Write, ENOSPC);
    const bool failed = f.write("probe", 5) != 5;
    disarm();
    f.close();
    QFile::remove(path);
    return failed;
}

} // namespace FaultFs
