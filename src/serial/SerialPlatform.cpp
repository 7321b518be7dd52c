/*
 * Asks the operating system about an open line through its native handle, and supplies fallback
 * error numbers. QtComPort compares successive counter readings, waits on the output queue after a
 * write and probes for a hang-up when judging a loss. No state is kept here between calls.
 */
#include "serial/SerialPlatform.h"

#include <cerrno>

#if defined(Q_OS_LINUX)
#include <linux/serial.h>
#endif
#if defined(Q_OS_UNIX)
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace {

class SystemLineCounters : public LineCounters {
public:
    Result read(qintptr handle, LineCounterValues &out) override
    {
#if defined(Q_OS_LINUX) && defined(TIOCGICOUNT)
        serial_icounter_struct c{};
        // ENOTTY and EINVAL are lasting refusals, so the caller stops asking until the next open;
        // after other errors it retries at the next poll.
        if (::ioctl(int(handle), TIOCGICOUNT, &c) == -1)
            return (errno == ENOTTY || errno == EINVAL) ? Result::Unsupported : Result::Failed;
        out.ring = quint32(c.rng);
        out.frame = quint32(c.frame);
        // Both overruns mean lost input. Going from 3+0 to 3+2 changes the sum, which raises
        // ceOverrun.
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
    // -1 fails the caller's "> 0" test, ending its wait like an empty queue.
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
#if defined(Q_OS_UNIX)
    pollfd p{};
    p.fd = int(handle);
    p.events = POLLIN;
    if (::poll(&p, 1, 0) <= 0)
        return false;
    // poll reports these three unrequested; unread input alone sets POLLIN and gives false.
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    Q_UNUSED(handle);
    return false;
#endif
}

int errorNumberTimedOut()
{
#if defined(Q_OS_WIN)
    return 121; // ERROR_SEM_TIMEOUT
#else
    return ETIMEDOUT;
#endif
}

int errorNumberNoDevice()
{
#if defined(Q_OS_WIN)
    return 2; // ERROR_FILE_NOT_FOUND
#else
    return ENOENT;
#endif
}

int errorNumberBusy()
{
#if defined(Q_OS_WIN)
    return 5; // ERROR_ACCESS_DENIED, what Windows gives for a port in use
#else
    return EBUSY;
#endif
}

int errorNumberIo()
{
#if defined(Q_OS_WIN)
    return 31; // ERROR_GEN_FAILURE
#else
    return EIO;
#endif
}
