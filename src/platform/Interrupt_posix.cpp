/*
 * Turns SIGINT, SIGTERM and SIGHUP into deliver() calls on the Qt event loop. The signal handler
 * just writes one byte to a pipe; a notifier on the read end then wakes the loop, which drains the
 * pipe. The constructor has pipe and notifier ready before it installs the handlers, and the
 * destructor puts the previous actions back.
 */
#include "platform/Interrupt.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Shared by the whole process: the destructor leaves it open and a later watcher reuses it.
int g_pipe[2] = {-1, -1};
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
    errno = saved;
}

} // namespace

struct InterruptWatcher::Platform {
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction old[3]{};
    bool caught[3] = {false, false, false};
};

InterruptWatcher::InterruptWatcher(QObject *parent) : QObject(parent), m_platform(std::make_unique<Platform>())
{
    if (g_pipe[0] < 0 && ::pipe(g_pipe) == 0) {
        for (int fd : g_pipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    if (g_pipe[0] < 0)
        return; // no pipe: the signals keep their default action
    m_platform->notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_platform->notifier.get(), &QSocketNotifier::activated, this, [this] {
        char buf[64];
        ssize_t n = 0;
        // With the read end non-blocking, an empty pipe ends the loop with -1 instead of stalling
        // the event loop.
        while ((n = ::read(g_pipe[0], buf, sizeof buf)) > 0) {
            for (ssize_t i = 0; i < n; ++i) // one byte per signal
                deliver();
        }
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        // A hang-up the program was started to ignore (nohup) stays ignored.
        if (sigaction(kSignals[i], nullptr, &m_platform->old[i]) != 0
            || (kSignals[i] == SIGHUP && m_platform->old[i].sa_handler == SIG_IGN))
            continue;
        m_platform->caught[i] = sigaction(kSignals[i], &sa, nullptr) == 0;
    }
}

InterruptWatcher::~InterruptWatcher()
{
    for (int i = 0; i < 3; ++i) {
        if (m_platform->caught[i])
            sigaction(kSignals[i], &m_platform->old[i], nullptr);
    }
}
