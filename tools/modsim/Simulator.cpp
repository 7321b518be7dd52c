#include "Simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace modsim {

namespace {

const milliseconds kFrameSilence(100); // a partial frame is dropped after this pause
const milliseconds kRetryAfterHangup(100);
// Closing the master discards what the tool has not read yet, so after the last
// reply wait (bounded) until the tool has taken it.
const milliseconds kDrainSettle(50), kDrainLimit(2000);

} // namespace

// Reads the present flags and adds to them, because the set calls replace the whole set.
// FD_CLOEXEC belongs to the descriptor flags and O_NONBLOCK to the status flags, hence two pairs
// of calls; 0 leaves a set as it is.
bool setFlags(int fd, int fdFlags, int statusFlags)
{
    int f = fcntl(fd, F_GETFD);
    if (f < 0 || fcntl(fd, F_SETFD, f | fdFlags) < 0)
        return false;
    int s = fcntl(fd, F_GETFL);
    return s >= 0 && fcntl(fd, F_SETFL, s | statusFlags) >= 0;
}

// With --seed the random bytes repeat from run to run. A byte takes 10,000,000 / rate
// microseconds, so 1041 at 9600, and the lower limit of 1 keeps it usable as a divisor in
// writeSome and floodDue.
Simulator::Simulator(const Options &o) : m_opt(o), m_module(m_opt), m_rng(o.seed ? *o.seed : std::random_device{}())
{
    // 10 bits per byte: start bit, 8 data bits, stop bit.
    m_byteTime = microseconds(std::max<long long>(1, 10'000'000LL / o.baudRate));
}

namespace {

// Whether a serial lock file names the device in one of the folders serial programs
// (Qt's among them) keep them in: a stale one left for that pseudo-terminal number
// would keep the tool from opening the line.
bool lockFileNames(const std::string &device)
{
    std::string name = device.rfind("/dev/", 0) == 0 ? device.substr(5) : device;
    std::replace(name.begin(), name.end(), '/', '_');
    const char *tmp = getenv("TMPDIR");
    for (const std::string &folder :
         {std::string("/var/lock"), std::string("/etc/locks"), std::string("/var/spool/locks"),
          std::string("/var/spool/uucp"), std::string(tmp && *tmp ? tmp : "/tmp")}) {
        struct stat st {};
        if (lstat((folder + "/LCK.." + name).c_str(), &st) == 0)
            return true;
    }
    return false;
}

} // namespace

bool Simulator::open()
{
    // A number with a lock file stays held while the next is opened, so that the
    // system hands out another.
    std::vector<int> passed;
    for (int attempt = 0; attempt < 64; ++attempt) {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && (grantpt(m_master) < 0 || unlockpt(m_master) < 0)) {
            ::close(m_master);
            m_master = -1;
        }
        if (m_master < 0)
            break;
        const char *name = ptsname(m_master);
        if (!name || !lockFileNames(name))
            break;
        passed.push_back(m_master);
        m_master = -1;
    }
    for (const int fd : passed)
        ::close(fd);
    if (m_master < 0) {
        systemError("pseudo-terminal");
        return false;
    }
    const char *name = ptsname(m_master);
    if (!name) {
        systemError("ptsname");
        return false;
    }
    m_slavePath = name;
    if (!setFlags(m_master, FD_CLOEXEC, O_NONBLOCK)) {
        systemError("fcntl");
        return false;
    }
    m_slave = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY);
    if (m_slave < 0) {
        systemError("open slave");
        return false;
    }
    setFlags(m_slave, FD_CLOEXEC, 0);
    termios tio{};
    if (tcgetattr(m_slave, &tio) < 0) {
        systemError("tcgetattr");
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(m_slave, TCSANOW, &tio) < 0) {
        systemError("tcsetattr");
        return false;
    }

    if (!m_opt.link.empty()) {
        struct stat st {};
        if (lstat(m_opt.link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "%s: %s exists and is not a symlink; not replaced\n", g_program.c_str(),
                             m_opt.link.c_str());
                return false;
            }
            unlink(m_opt.link.c_str());
        }
        // The link's folder may not exist yet (the tool's per-user folder before its
        // first start, say).
        const std::filesystem::path folder = std::filesystem::path(m_opt.link).parent_path();
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::create_directories(folder, ec);
        if (ec) {
            std::fprintf(stderr, "%s: cannot create the folder %s: %s\n", g_program.c_str(), folder.c_str(),
                         ec.message().c_str());
            return false;
        }
        if (symlink(m_slavePath.c_str(), m_opt.link.c_str()) < 0) {
            systemError("symlink");
            return false;
        }
        m_linkMade = true;
    }
    return true;
}

// Can be called again without harm: the flag and both descriptors are reset as they are released.
void Simulator::cleanup()
{
    if (m_linkMade) {
        // Remove the link only while it still points at our device.
        char buf[4096];
        // readlink adds no terminating zero, so the string below is built from the returned
        // length.
        ssize_t n = readlink(m_opt.link.c_str(), buf, sizeof buf - 1);
        if (n >= 0 && std::string(buf, size_t(n)) == m_slavePath)
            unlink(m_opt.link.c_str());
        m_linkMade = false;
    }
    if (m_slave >= 0)
        close(m_slave);
    if (m_master >= 0)
        close(m_master);
    m_slave = m_master = -1;
}

Bytes Simulator::randomBytes(size_t n)
{
    Bytes b(n);
    // The distribution is over int because the standard does not allow a character-sized type
    // there.
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto &x : b)
        x = uint8_t(byte(m_rng));
    return b;
}

void Simulator::startFlood(TimePoint now)
{
    // handleFrame calls this for each frame, but a flood runs only once: passTime sets m_floodDone
    // at its end.
    if (m_floodActive || m_floodDone || m_opt.floodSeconds <= 0)
        return;
    m_floodActive = true;
    m_floodNext = now;
    m_floodEnd =
        now + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(m_opt.floodSeconds));
    emitLine("FLOOD start");
}

void Simulator::reply(const Bytes &bytes, milliseconds extraDelay)
{
    if (m_opt.silent || bytes.empty())
        return;
    // The delay is only stored here. It starts to count when the burst reaches the front of the
    // queue, in headDue.
    const milliseconds delay = milliseconds(m_opt.delayMs) + extraDelay;
    if (m_opt.splitMs >= 0 && bytes.size() >= 2) {
        // An odd size puts the extra byte in the second part: 3 bytes go out as 1 and 2. Only the
        // last part is marked as ending the reply, so a split reply counts once for --exit-after.
        const size_t half = bytes.size() / 2;
        Burst first{Bytes(bytes.begin(), bytes.begin() + long(half)), delay, m_opt.slow, false};
        Burst rest{Bytes(bytes.begin() + long(half), bytes.end()), milliseconds(m_opt.splitMs), m_opt.slow, true};
        m_out.push_back(std::move(first));
        m_out.push_back(std::move(rest));
    } else {
        m_out.push_back(Burst{bytes, delay, m_opt.slow, true});
    }
}

void Simulator::handleFrame(const uint8_t *f, TimePoint now)
{
    emitLine("RX " + hexSpaced(f, kFrameSize));
    if (!m_opt.floodNow)
        startFlood(now);
    // A trigger armed for this command runs first (it may take the module off).
    for (auto t = m_triggers.begin(); t != m_triggers.end(); ++t) {
        if (t->command == f[1]) {
            const std::string action = t->action;
            m_triggers.erase(t);
            handleCommand(action);
            break;
        }
    }
    if (m_draining || m_removed)
        return;
    if (m_deafUntil && now < *m_deafUntil) {
        emitLine("RESTARTING");
        return;
    }
    if (m_opt.skipEvery > 0 && ++m_framesHeard % m_opt.skipEvery == 0) {
        emitLine("SKIPPED");
        return;
    }
    if (m_opt.garbage) {
        std::uniform_int_distribution<int> len(1, 40);
        reply(randomBytes(size_t(len(m_rng))));
        return;
    }
    if (const std::optional<Module::Answer> a = m_module.answer(f)) {
        reply(a->bytes, a->extraDelay);
        if ((f[1] == 0x5A || f[1] == 0x5E) && m_opt.restartAfterSetMs > 0)
            m_deafUntil = now + milliseconds(m_opt.restartAfterSetMs);
    }
}

void Simulator::plugIn(const Module::Plugged &m)
{
    m_removed = false;
    m_deafUntil.reset();
    m_module.plugIn(m);
}

void Simulator::feed(const uint8_t *p, size_t n, TimePoint now)
{
    m_rx.insert(m_rx.end(), p, p + n);
    m_lastRx = now;
    for (;;) {
        // Everything before the first flag byte is dropped, and without a flag that is the whole
        // buffer. 01 02 AA followed by 17 more bytes logs DROP for 01 02 and then yields one
        // frame.
        auto flag = std::find(m_rx.begin(), m_rx.end(), kFlag);
        if (flag != m_rx.begin()) {
            emitLine("DROP " + hexSpaced(m_rx.data(), size_t(flag - m_rx.begin())));
            m_rx.erase(m_rx.begin(), flag);
        }
        // The buffer is now empty or begins with kFlag. An unfinished frame stays for the next
        // read, or until passTime drops it after a silence.
        if (m_rx.size() < kFrameSize)
            break;
        const Bytes frame(m_rx.begin(), m_rx.begin() + kFrameSize);
        m_rx.erase(m_rx.begin(), m_rx.begin() + kFrameSize);
        handleFrame(frame.data(), now);
    }
}

void Simulator::readMaster(TimePoint now)
{
    uint8_t buf[4096];
    for (;;) {
        ssize_t n = read(m_master, buf, sizeof buf);
        if (n > 0) {
            // A line that echoes gives every byte back at once, whatever the module does.
            if (m_opt.echo && !m_removed)
                echoBack(buf, size_t(n));
            if (heardAtLineSettings(buf, size_t(n)))
                feed(buf, size_t(n), now);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // EOF or EIO: the slave side has no opener. Wait instead of spinning on it.
        m_lineQuietUntil = now + kRetryAfterHangup;
        return;
    }
}

void Simulator::echoBack(const uint8_t *p, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(m_master, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return; // a full line drops the echo, as a real one would garble it
        p += w;
        n -= size_t(w);
    }
}

bool Simulator::heardAtLineSettings(const uint8_t *p, size_t n)
{
    if (!m_opt.onlyBaud && !m_opt.onlyMode)
        return true;
    termios tio{};
    if (tcgetattr(m_slave, &tio) < 0)
        return true;
    // Speed and flow control belong to the terminal, not to a descriptor, so m_slave shows what
    // the tool has set through its own. They are read when the bytes arrive here, which may be
    // later than when they were written.
    const long rate = speedRate(cfgetispeed(&tio));
    const char mode = (tio.c_cflag & CRTSCTS) ? 'B' : 'A';
    if ((!m_opt.onlyBaud || rate == m_opt.onlyBaud) && (!m_opt.onlyMode || mode == m_opt.onlyMode))
        return true;
    // At another speed the module sees framing errors, not the frame: nothing it can answer.
    emitLine("GARBLED baud=" + std::to_string(rate) + " mode=" + std::string(1, mode) + " " + hexSpaced(p, n));
    return false;
}

// Whether the first queued burst may write now; *due is when it may if not.
bool Simulator::headDue(TimePoint now, TimePoint *due)
{
    if (m_out.empty())
        return false;
    Burst &b = m_out.front();
    // The delay starts when a burst is first seen at the front, so the pause of a split reply
    // counts from the end of its first half. planWait calls this too and can be the one to start
    // it.
    if (!b.started) {
        b.started = true;
        b.startAt = now + b.delay;
    }
    // With pacing, byte number pos is due pos byte times after the start: at 9600, byte 10 comes
    // 10410 microseconds after byte 0.
    TimePoint at = b.startAt;
    if (b.paced)
        at += m_byteTime * long(b.pos);
    *due = at;
    return at <= now;
}

// Returns whether writeDue may go on at once. A full buffer is no reason to silence the line,
// since POLLOUT tells when there is room; other errors pause it. errno must still be that of the
// write.
bool Simulator::writeFailed(TimePoint now)
{
    if (errno == EINTR)
        return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        m_lineQuietUntil = now + kRetryAfterHangup;
    return false;
}

bool Simulator::writeSome(TimePoint now)
{
    TimePoint due;
    if (headDue(now, &due)) {
        Burst &b = m_out.front();
        size_t count = b.data.size() - b.pos;
        if (b.paced) {
            // Bytes due by now; catches up after a late wake-up without drifting.
            const auto elapsed = std::chrono::duration_cast<microseconds>(now - b.startAt);
            // With 1041 microseconds a byte and 5000 elapsed, 5000 / 1041 + 1 = 5 bytes are due;
            // if 3 are out, 2 follow. headDue was true, so at least one byte is due and the
            // subtraction cannot wrap.
            const size_t dueTotal = size_t(elapsed / m_byteTime) + 1;
            count = std::min(count, dueTotal - b.pos);
        }
        ssize_t n = write(m_master, b.data.data() + b.pos, count);
        if (n < 0)
            return writeFailed(now);
        // write may take fewer bytes than offered. pos keeps the place, and TX is logged once the
        // burst is complete.
        b.pos += size_t(n);
        if (b.pos == b.data.size()) {
            emitLine("TX " + hexSpaced(b.data));
            // Copied out first, because b refers to the element that pop_front destroys.
            const bool endsReply = b.endsReply;
            m_out.pop_front();
            if (endsReply && m_opt.exitAfter > 0 && ++m_replies >= m_opt.exitAfter && !m_draining) {
                // The adapter is gone after this reply: nothing queued behind it goes out.
                m_out.clear();
                m_draining = true;
                m_drainStart = now;
            }
        }
        return true;
    }
    if (const size_t count = floodDue(now, &due)) {
        Bytes chunk = randomBytes(count);
        ssize_t n = write(m_master, chunk.data(), chunk.size());
        if (n < 0)
            return writeFailed(now);
        m_floodBytes += size_t(n);
        // Catch up at most 10 ms after a pause, so the flood stays near the line rate.
        m_floodNext = std::max(m_floodNext, now - milliseconds(10)) + m_byteTime * n;
        return true;
    }
    return true;
}

void Simulator::writeDue(TimePoint now)
{
    // The limit gives reading, signals and stdin their turn: an unpaced flood always has more to
    // write and could otherwise hold the loop here.
    for (int i = 0; i < 64; ++i) {
        TimePoint d;
        if (!headDue(now, &d) && !floodDue(now, &d))
            break;
        if (!writeSome(now))
            break;
        now = SteadyClock::now();
    }
}

// How many flood bytes may be written now (at most one chunk); *due is when the next one may.
// The flood runs as fast as the line takes it, or at the line rate with --slow.
size_t Simulator::floodDue(TimePoint now, TimePoint *due) const
{
    constexpr size_t chunk = 256;
    // Never inside a burst that has begun, so a reply stays in one piece.
    *due = m_floodEnd;
    if (!flooding(now) || (!m_out.empty() && m_out.front().pos > 0))
        return 0;
    *due = now;
    if (!m_opt.slow)
        return chunk;
    if (now < m_floodNext) {
        *due = m_floodNext;
        return 0;
    }
    const auto behind = std::chrono::duration_cast<microseconds>(now - m_floodNext);
    // Being 3000 microseconds behind at 1041 a byte gives 3000 / 1041 + 1 = 3 bytes, and never
    // more than one chunk.
    return std::min<size_t>(chunk, size_t(behind / m_byteTime) + 1);
}

// Counts what was written to the master but not yet read on the tool's side.
size_t Simulator::pendingInput() const
{
    int n = 0;
    if (ioctl(m_slave, FIONREAD, &n) < 0)
        return 0;
    return size_t(std::max(n, 0));
}

// Returns false when run() should end, which happens only after the last reply has been drained.
bool Simulator::passTime(TimePoint now)
{
    if (m_floodActive && now >= m_floodEnd) {
        m_floodActive = false;
        m_floodDone = true;
        emitLine("FLOOD end " + std::to_string(m_floodBytes));
    }
    if (m_swapAt && now >= *m_swapAt) {
        m_swapAt.reset();
        plugIn(m_swapModule);
    }
    if (!m_rx.empty() && now - m_lastRx >= kFrameSilence) {
        emitLine("DROP " + hexSpaced(m_rx));
        m_rx.clear();
    }
    if (m_draining && m_out.empty()) {
        const auto waited = now - m_drainStart;
        // An empty input ends the wait only after kDrainSettle; a tool that never reads is given
        // up on after kDrainLimit.
        if ((waited >= kDrainSettle && pendingInput() == 0) || waited >= kDrainLimit)
            return false;
    }
    return true;
}

Simulator::Wait Simulator::planWait(TimePoint now)
{
    Wait w;
    // Keeps the earliest of all deadlines. With none, wake stays empty and poll waits without a
    // limit.
    auto wakeAt = [&](TimePoint t) {
        if (!w.wake || t < *w.wake)
            w.wake = t;
    };
    w.lineQuiet = now < m_lineQuietUntil;
    TimePoint due;
    if (headDue(now, &due))
        w.wantWrite = true;
    else if (!m_out.empty())
        wakeAt(due);
    if (flooding(now)) {
        wakeAt(m_floodEnd);
        if (floodDue(now, &due))
            w.wantWrite = true;
        else
            wakeAt(due);
    }
    // Comes after the write decisions to override them: while the line is quiet, nothing is
    // written even if it is due.
    if (w.lineQuiet) {
        w.wantWrite = false;
        wakeAt(m_lineQuietUntil);
    }
    if (!m_rx.empty())
        wakeAt(m_lastRx + kFrameSilence);
    if (m_swapAt)
        wakeAt(*m_swapAt);
    // No event tells that the tool has read its bytes, so the drain is checked every 10 ms.
    if (m_draining)
        wakeAt(now + milliseconds(10));
    return w;
}

int Simulator::run(int signalFd)
{
    emitLine("PTY " + m_slavePath);
    emitLine(stateLine(m_module.current()));
    m_stdinOpen = m_opt.stdinControl;
    if (m_opt.floodNow)
        startFlood(SteadyClock::now());

    while (!m_quit) {
        TimePoint now = SteadyClock::now();
        if (!passTime(now))
            break;
        const Wait w = planWait(now);

        pollfd fds[3];
        nfds_t nfds = 0;
        fds[nfds++] = {signalFd, POLLIN, 0};
        int lineIndex = -1, stdinIndex = -1;
        // A quiet line is left out of the poll altogether, because poll reports a hang-up even
        // when no events are asked for and would return at once.
        if (!w.lineQuiet) {
            lineIndex = int(nfds);
            fds[nfds++] = {m_master, short(POLLIN | (w.wantWrite ? POLLOUT : 0)), 0};
        }
        if (m_stdinOpen) {
            stdinIndex = int(nfds);
            fds[nfds++] = {STDIN_FILENO, POLLIN, 0};
        }
        int timeout = -1;
        if (w.wake) {
            const auto us = std::chrono::duration_cast<microseconds>(*w.wake - now).count();
            // Rounded up to whole milliseconds, 1500 microseconds to 2 ms: rounding down would
            // wake too early and spin until the deadline. The cap of a minute only costs an extra
            // turn of the loop.
            timeout = us <= 0 ? 0 : int(std::min<long long>((us + 999) / 1000, 60'000));
        }
        int r = poll(fds, nfds, timeout);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            systemError("poll");
            return 1;
        }
        now = SteadyClock::now();

        if (fds[0].revents) {
            char c[64];
            // Empties the descriptor, which has to be non-blocking or the last read would hang.
            while (read(signalFd, c, sizeof c) > 0) {}
            break;
        }
        if (lineIndex >= 0) {
            const short rev = fds[lineIndex].revents;
            if (rev & POLLIN)
                readMaster(now);
            else if (rev & (POLLHUP | POLLERR | POLLNVAL))
                m_lineQuietUntil = now + kRetryAfterHangup;
            // The time is checked again because the read just above may have declared the line
            // quiet.
            if ((rev & POLLOUT) && now >= m_lineQuietUntil)
                writeDue(now);
        }
        if (stdinIndex >= 0 && fds[stdinIndex].revents)
            handleStdin();
    }
    emitLine("CLOSE unread=" + std::to_string(pendingInput()));
    return 0;
}

} // namespace modsim
