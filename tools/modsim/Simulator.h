#pragma once
// The adapter's line: a pseudo-terminal whose far side the tool opens, the replies and
// the flood written to it at their times, and the commands read from stdin.

#include "Module.h"
#include "Options.h"

#include <chrono>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace modsim {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// Adds descriptor flags (FD_CLOEXEC) and status flags (O_NONBLOCK) to fd.
bool setFlags(int fd, int fdFlags, int statusFlags);

// One contiguous write to the line. A reply is one burst, or two with --split.
struct Burst {
    Bytes data;
    std::chrono::milliseconds delay{0}; // pause before the first byte, counted from when the burst is next in line
    bool paced = false;                 // --slow: one byte per character time
    bool endsReply = false;             // the last burst of a reply (counts for --exit-after)
    bool started = false;
    TimePoint startAt{};
    size_t pos = 0;
};

class Simulator {
public:
    explicit Simulator(const Options &o);
    ~Simulator() { cleanup(); }
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Makes the pseudo-terminal (and the --link); false, said on stderr, when it cannot.
    bool open();
    // Runs until quit, the end of stdin, --exit-after or a byte on signalFd; the exit code.
    int run(int signalFd);

private:
    // What the next poll waits for.
    struct Wait {
        bool lineQuiet = false; // the line is left alone for now
        bool wantWrite = false;
        std::optional<TimePoint> wake;
    };

    void cleanup();
    void feed(const uint8_t *p, size_t n, TimePoint now);
    void handleFrame(const uint8_t *f, TimePoint now);
    void reply(const Bytes &bytes, std::chrono::milliseconds extraDelay = std::chrono::milliseconds(0));
    void startFlood(TimePoint now);
    void handleStdin();
    void handleCommand(const std::string &line);
    void plugIn(const Module::Plugged &m);
    void readMaster(TimePoint now);
    // Whether bytes the tool wrote reach the module: they do unless --only-baud or
    // --only-mode names other line settings than the tool has set on its side of the
    // pseudo-terminal (both sides share one termios). Otherwise logs them as garbled.
    void echoBack(const uint8_t *p, size_t n);
    bool heardAtLineSettings(const uint8_t *p, size_t n);
    bool writeSome(TimePoint now); // false: the line is not ready, wait for POLLOUT
    // After a failed write (errno): true to go on (interrupted); a hung-up line is left
    // alone for a while.
    bool writeFailed(TimePoint now);
    // Writes until the line is full or nothing is due.
    void writeDue(TimePoint now);
    bool headDue(TimePoint now, TimePoint *due);
    bool flooding(TimePoint now) const { return m_floodActive && now < m_floodEnd; }
    size_t floodDue(TimePoint now, TimePoint *due) const;
    size_t pendingInput() const;
    Bytes randomBytes(size_t n);
    // The flood's end, the swap's module, a partial frame's drop; false when the
    // drain after --exit-after is over.
    bool passTime(TimePoint now);
    Wait planWait(TimePoint now);

    Options m_opt;
    Module m_module; // after m_opt, which it reads
    std::mt19937 m_rng;
    bool m_removed = false; // no module on the adapter: frames reach nobody
    std::chrono::microseconds m_byteTime{1042};

    int m_master = -1;
    int m_slave = -1; // held open so the line settings persist while the tool closes and reopens
    std::string m_slavePath;
    bool m_linkMade = false;

    Bytes m_rx;
    TimePoint m_lastRx{};
    TimePoint m_lineQuietUntil{}; // after EIO/HUP on the master, leave it alone until then

    std::deque<Burst> m_out;
    long m_replies = 0;

    bool m_floodActive = false;
    bool m_floodDone = false;
    TimePoint m_floodNext{}; // --slow: when the next flood byte may go
    TimePoint m_floodEnd{};
    unsigned long long m_floodBytes = 0;

    bool m_quit = false;
    bool m_draining = false; // --exit-after reached: wait for the tool to read, then exit
    TimePoint m_drainStart{};

    bool m_stdinOpen = false;
    std::string m_stdinBuf;

    std::optional<TimePoint> m_swapAt; // swap: when the next module is plugged in
    Module::Plugged m_swapModule;

    long m_framesHeard = 0;               // for --skip-every
    std::optional<TimePoint> m_deafUntil; // --restart-after-set: restarting until then
    struct Trigger {
        uint8_t command;
        std::string action;
    };
    std::vector<Trigger> m_triggers; // on HH COMMAND, in the order given
};

} // namespace modsim
