// modsim: a radio module on a pseudo-terminal.
//
// Opens a pty, prints "PTY <slave path>" and answers the 18-byte command
// frames like a module of the chosen type. Everything received and sent is
// reported on stdout, one flushed line each, so tests and users can follow it:
//   PTY <path>          first line, the device to open
//   RX <hex>            a complete frame received
//   TX <hex>            a byte string written to the line
//   DROP <hex>          bytes that were not part of a frame
//   IGNORED <hex>       a frame whose command this type does not know
//   BADSUM <hex>        a setting frame with a wrong checksum
//   STATE id=.. net=.. power=N baud=N channel=N user=..
//   KEPT id=.. ...      a setting acknowledged but not taken (--keep-settings)
//   REMOVED             the module was taken off the adapter (stdin 'remove' or 'swap')
//   INSERTED            another module was plugged in (stdin 'insert', or 'swap' after
//                       its pause), then its STATE
//   FLOOD start / FLOOD end <bytes>
//   GARBLED baud=N mode=A|B <hex>   bytes read while the tool's line settings are
//                       not the ones the module listens at (--only-baud, --only-mode)
//   RESTARTING          a frame heard while the module restarts (--restart-after-set)
//   SKIPPED             a frame left unanswered (--skip-every)
//   ARMED on HH ...     a stdin 'on' trigger taken
//   ERROR <text>        a bad stdin command
//   CLOSE unread=N      last line: the line goes away, N bytes not read by the tool

#include "Options.h"
#include "Simulator.h"

#include <cerrno>
#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A signal writes a byte here; the simulator's loop polls the other end.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] ssize_t r = write(g_signalPipe[1], &c, 1);
    errno = saved;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 0 && argv[0][0])
        modsim::g_program = std::filesystem::path(argv[0]).filename().string();
    const modsim::Options opt = modsim::parseOptions(argc, argv);

    std::signal(SIGPIPE, SIG_IGN);
    if (pipe(g_signalPipe) < 0 || !modsim::setFlags(g_signalPipe[0], FD_CLOEXEC, O_NONBLOCK)
        || !modsim::setFlags(g_signalPipe[1], FD_CLOEXEC, O_NONBLOCK)) {
        modsim::systemError("pipe");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    modsim::Simulator sim(opt);
    if (!sim.open())
        return 1;
    return sim.run(g_signalPipe[0]);
}
