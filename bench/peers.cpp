// This program beside its peers, each a real process on one X server, in turns:
// the serial terminal CuteCom and a floor window (a plain Qt 6 window with 42
// widgets). Nothing is measured inside the programs: the X server tells when a
// window is mapped and first painted (the Damage extension), a _NET_WM_PING client
// message sent to the window measures how soon its event loop answers, /proc gives
// memory and CPU, and a pseudo-terminal whose master side is held here carries the
// flood.
//
//   yf_peers startup ROUNDS PROGRAM FLOOR   start to main window painted; RSS 2 s after start
//   yf_peers flood ROUNDS BYTES IDLE_S PROGRAM
//                                           port open: idle CPU and wake-ups over IDLE_S
//                                           seconds, then BYTES unpaced with pings every
//                                           50 ms; this program's list saved and checked
//   yf_peers flood-log ROUNDS BYTES PROGRAM the same flood into this program alone, in turns
//                                           with logging off and on; with logging on, the
//                                           log it leaves after SIGTERM is checked
//   yf_peers ping NAME SECONDS KEY          waits (up to a minute) for a window whose name
//                                           holds NAME to be mapped and painted, whoever
//                                           starts it (a window under Wine too), then pings
//                                           it every 50 ms for SECONDS: RESULT KEY_ping_...
//
// The peer is `cutecom` on the PATH (./dev bench installs it); a missing peer is
// reported and its figures are left out. Prints RESULT lines for bench/run.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Measures other programs' windows from outside. main() picks a mode, whose function connects an
// XWatch and, except in ping mode, has prepare() build a fresh folder, start() launch the program
// there through Child and floodRound() drive it over a Pty. XWatch learns about windows and ping
// answers inside pump() alone, where events get their time stamps, so a wait that pauses pumping
// also delays those stamps. pingWhile() sends pings and reads the answers from the same XWatch,
// while the ping number runs on from round to round so that answers stay distinct. Figures are
// gathered per round and printed after the last one.
extern char **environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Six significant digits are kept, so larger counts are rounded: 1048576 prints as 1.04858e+06.
// The flush gets each line out at once, even if a later step ends the process.
void result(const std::string &key, double value)
{
    std::printf("RESULT %s %.6g\n", key.c_str(), value);
    std::fflush(stdout);
}

// Goes to stderr so that stdout carries the RESULT lines alone. fmt may hold one %s at most; with
// none, the extra argument is ignored by fprintf.
void note(const char *fmt, const std::string &a = std::string())
{
    std::fprintf(stderr, fmt, a.c_str());
    std::fputc('\n', stderr);
}

// Takes its own copy because it sorts. An even count gives the mean of the middle two: {3, 1, 2,
// 10} sorts to 1, 2, 3, 10 and yields 2.5. An empty list gives NAN, which is printed as such
// instead of passing for a real 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double maxOf(const std::vector<double> &v)
{
    return v.empty() ? NAN : *std::max_element(v.begin(), v.end());
}

// An unset PATH is treated as empty and gives false. Empty entries between colons are skipped, not
// read as the current folder.
bool onPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::stringstream ss(path ? path : "");
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

// ---------------------------------------------------------------- processes

struct Child {
    // -1 means no child to signal or wait for. Whoever reaps the process must set it back to -1,
    // or the destructor would signal a number that may by then belong to another process.
    pid_t pid = -1;
    Clock::time_point started;

    // Launches args[0], looked up on the PATH when it has no slash, with this process's
    // environment overlaid by extraEnv and with cwd as its working folder. Returns false with pid
    // at -1 when the launch fails.
    bool spawn(const std::vector<std::string> &args, const std::vector<std::string> &extraEnv, const std::string &cwd)
    {
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            env.emplace_back(*e);
        for (const auto &x : extraEnv) {
            // The key keeps its '=', so "HOME=/tmp/x" replaces HOME but leaves a variable such as
            // HOMEDIR alone. Entries must contain '=': without one, find() gives npos, npos + 1
            // wraps to 0, and the empty key would match and remove every variable.
            const std::string key = x.substr(0, x.find('=') + 1);
            env.erase(
                std::remove_if(env.begin(), env.end(), [&](const std::string &s) { return s.rfind(key, 0) == 0; }),
                env.end());
            env.push_back(x);
        }
        std::vector<char *> argv, envp;
        // posix_spawn wants writable char pointers, hence the copy. argv and envp point into these
        // strings, so neither a nor env may change from here until the spawn has returned.
        std::vector<std::string> a = args;
        for (auto &s : a)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        for (auto &s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The child's own output is thrown away, otherwise its text would mix with the RESULT
        // lines on stdout.
        posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const std::string old = fs::current_path().string();
        // The child inherits the current folder, so it is switched for the spawn and switched back
        // right after. This affects the whole process: no other thread may rely on relative paths
        // meanwhile.
        fs::current_path(cwd);
        started = Clock::now(); // right before the spawn
        const int rc = posix_spawnp(&pid, a[0].c_str(), &fa, nullptr, argv.data(), envp.data());
        fs::current_path(old);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0)
            pid = -1;
        return rc == 0;
    }

    bool alive() const { return pid > 0 && ::kill(pid, 0) == 0; }

    // SIGTERM, and SIGKILL after waitMs. Returns true when it ended by itself.
    bool stop(int waitMs = 3000)
    {
        if (pid <= 0)
            return true;
        ::kill(pid, SIGTERM);
        // Polls in 10 ms steps, so the default 3000 ms gives 300 tries, and a measured closing
        // time can be about one step too long. WNOHANG keeps the wait bounded, and a successful
        // waitpid also reaps the child.
        for (int i = 0; i < waitMs / 10; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
        return false;
    }

    // Ends the program on early returns too. After an explicit stop() pid is -1 and this does
    // nothing.
    ~Child() { stop(); }
};

// The line looks like "VmRSS:   51234 kB": stol skips the blanks after the six-character key and
// stops at the unit. Gives -1 if the process is gone or has no such line.
long rssKiB(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// CPU time in ns and the number of times on a CPU, summed over the threads.
struct CpuUse {
    double ns = 0;
    double runs = 0;
};

// Adds up the schedstat file of each thread, which holds time on a CPU in ns, time spent waiting
// for one, and the number of time slices. Just the threads alive at the call are counted, so a
// difference between two calls misses a thread that ended in between. An unreadable folder gives
// zeros.
CpuUse cpuUse(pid_t pid)
{
    CpuUse u;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto &t : fs::directory_iterator(dir, ec)) {
        std::ifstream f(t.path() / "schedstat");
        double ns = 0, wait = 0, runs = 0;
        if (f >> ns >> wait >> runs) {
            u.ns += ns;
            u.runs += runs;
        }
    }
    return u;
}

// Compares the targets of the links in /proc/PID/fd with path, character for character, so path
// must be in the form the kernel shows, such as /dev/pts/3. A link that vanishes during the scan
// reads as empty and does not match.
bool holdsFile(pid_t pid, const std::string &path)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        std::error_code ec2;
        if (fs::read_symlink(e.path(), ec2).string() == path)
            return true;
    }
    return false;
}

// Runs one xdotool command and waits for it to finish, so the input has been sent when this
// returns. A failed launch is silently ignored.
void xdotool(const std::vector<std::string> &args)
{
    std::vector<std::string> a{"xdotool"};
    a.insert(a.end(), args.begin(), args.end());
    Child c;
    if (!c.spawn(a, {}, fs::current_path().string()))
        return;
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    // Already reaped by the waitpid above, so the destructor must not signal it.
    c.pid = -1;
}

// ---------------------------------------------------------------- X server

class XWatch {
public:
    struct Win {
        std::string name;
        bool mapped = false;
        Clock::time_point mappedAt;
        std::optional<Clock::time_point> paintedAt; // first damage after the map
        // 0 means no damage object is held: none was made yet, or the first paint has been seen
        // and it was destroyed.
        uint32_t damage = 0;
    };

    // Must succeed before any other call and before the watched program creates its window,
    // because handle() attaches damage reporting when it sees the window being created. A false
    // return still leaves a connection for the destructor to close.
    bool connect()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        // Qt sends a ping's answer to the root with the structure-notify mask.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // The substructure mask reports creation, mapping and destruction of the root's direct
        // children, which are the top-level windows.
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        const xcb_query_extension_reply_t *ext = xcb_get_extension_data(m_c, &xcb_damage_id);
        if (!ext || !ext->present)
            return false;
        // Extension events have no fixed numbers; the server assigns the base at run time.
        m_damageEvent = ext->first_event + XCB_DAMAGE_NOTIFY;
        // The Damage extension requires the client to announce its version before using it. The
        // reply itself is not needed and is freed.
        free(xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
        m_netName = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        xcb_flush(m_c);
        return true;
    }

    ~XWatch()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }

    // Handles what the server sent within timeoutMs (0: only what is there).
    void pump(int timeoutMs)
    {
        pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
        if (timeoutMs > 0)
            ::poll(&p, 1, timeoutMs);
        // Empties the queue, not just one event, so that time stamps do not lag behind. Each event
        // is allocated by xcb and has to be freed here.
        while (xcb_generic_event_t *e = xcb_poll_for_event(m_c)) {
            handle(e);
            free(e);
        }
    }

    // The first mapped window whose name holds part, once it is painted.
    std::optional<std::pair<uint32_t, Win>> painted(const std::string &part) const
    {
        // The map is ordered by window id, so with several matches the lowest id wins. The result
        // is a copy and stays valid after the entry is erased or forget() is called.
        for (const auto &[id, w] : m_windows)
            if (w.mapped && w.paintedAt && w.name.find(part) != std::string::npos)
                return std::make_pair(id, w);
        return std::nullopt;
    }

    // Run before each start so that windows and answers of the previous run do not count for the
    // next. Destroying a damage object whose window is already gone merely produces an X error,
    // which arrives with type 0 and matches no branch in handle().
    void forget()
    {
        for (auto &[id, w] : m_windows)
            if (w.damage)
                xcb_damage_destroy(m_c, w.damage);
        m_windows.clear();
        m_answers.clear();
        xcb_flush(m_c);
    }

    // Sends ping number seq; the window's event loop sends it back to the root.
    void ping(uint32_t window, uint32_t seq)
    {
        // Layout fixed by _NET_WM_PING: the protocol atom, a time stamp, then the window. The time
        // stamp is sent back unchanged, so its slot carries seq and lets handle() match the answer
        // to its ping.
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = m_protocols;
        ev.data.data32[0] = m_ping;
        ev.data.data32[1] = seq;
        ev.data.data32[2] = window;
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever events that client has selected.
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&ev));
        xcb_flush(m_c);
    }

    // Time of arrival by ping number. pingWhile() looks its own numbers up here; entries stay
    // until forget().
    std::map<uint32_t, Clock::time_point> &answers() { return m_answers; }

private:
    // Creates the atom if the server does not know it yet (only_if_exists is 0). Gives 0, the none
    // atom, when the request fails.
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        free(r);
        return a;
    }

    // Asks for the UTF-8 title first and falls back to the older WM_NAME when that is absent or
    // empty. The 1024 is in 32-bit units, so up to 4096 bytes are read. Each attempt is a round
    // trip to the server.
    std::string nameOf(uint32_t w)
    {
        for (const auto &[prop, type] :
             {std::pair{m_netName, m_utf8}, std::pair{xcb_atom_t(XCB_ATOM_WM_NAME), xcb_atom_t(XCB_ATOM_STRING)}}) {
            xcb_get_property_reply_t *r =
                xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, prop, type, 0, 1024), nullptr);
            std::string s;
            if (r) {
                s.assign(static_cast<const char *>(xcb_get_property_value(r)),
                         size_t(xcb_get_property_value_length(r)));
                free(r);
            }
            if (!s.empty())
                return s;
        }
        return std::string();
    }

    void handle(xcb_generic_event_t *e)
    {
        // Taken before anything else, so that the round trips in nameOf() do not add to the
        // event's own time.
        const auto now = Clock::now();
        // The top bit marks events sent by another client with SendEvent. Ping answers arrive that
        // way, so without the mask they would not be recognised.
        const uint8_t type = e->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            auto *c = reinterpret_cast<xcb_create_notify_event_t *>(e);
            Win &w = m_windows[c->window];
            w.damage = xcb_generate_id(m_c);
            // Attached at creation, not at mapping, so that the first paint cannot slip through
            // before reporting starts. The raw level sends an event for each drawing operation
            // without the damage having to be acknowledged.
            xcb_damage_create(m_c, w.damage, c->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
            xcb_flush(m_c);
        } else if (type == XCB_MAP_NOTIFY) {
            auto *m = reinterpret_cast<xcb_map_notify_event_t *>(e);
            Win &w = m_windows[m->window];
            // Only the first mapping counts. The name is read once, here, so a title changed later
            // is not seen by painted().
            if (!w.mapped) {
                w.mapped = true;
                w.mappedAt = now;
                w.name = nameOf(m->window);
            }
        } else if (type == XCB_DESTROY_NOTIFY) {
            auto *d = reinterpret_cast<xcb_destroy_notify_event_t *>(e);
            m_windows.erase(d->window);
        } else if (type == m_damageEvent) {
            auto *d = reinterpret_cast<xcb_damage_notify_event_t *>(e);
            auto it = m_windows.find(d->drawable);
            // Damage before the map is ignored, and events still queued after the first paint find
            // paintedAt set and change nothing.
            if (it != m_windows.end() && it->second.mapped && !it->second.paintedAt) {
                it->second.paintedAt = now;
                xcb_damage_destroy(m_c, it->second.damage); // only the first paint matters
                it->second.damage = 0;
                xcb_flush(m_c);
            }
        } else if (type == XCB_CLIENT_MESSAGE) {
            auto *m = reinterpret_cast<xcb_client_message_event_t *>(e);
            // An answer is addressed to the root window, which tells it from other client
            // messages. emplace keeps the first arrival for a number and ignores repeats.
            if (m->window == m_root && m->data.data32[0] == m_ping)
                m_answers.emplace(m->data.data32[1], now);
        }
    }

    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    uint8_t m_damageEvent = 0;
    xcb_atom_t m_netName = 0, m_utf8 = 0, m_protocols = 0, m_ping = 0;
    std::map<uint32_t, Win> m_windows;
    std::map<uint32_t, Clock::time_point> m_answers;
};

// ---------------------------------------------------------------- the programs

enum class Who { Program, CuteCom, Floor };

// These words become part of the RESULT keys, so changing one renames the figures.
const char *keyOf(Who w)
{
    return w == Who::Program ? "program" : w == Who::CuteCom ? "cutecom" : "floor";
}

// A folder of its own for each start: this program keeps its configuration next to
// itself, CuteCom in its configuration home.
struct Setup {
    std::string dir;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string title; // part of the main window's name
};

Setup prepare(Who who, const std::string &program, const std::string &floor, const std::string &device,
              bool logging = false)
{
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a literal.
    char tmpl[] = "/tmp/yf_peers.XXXXXX";
    Setup s;
    s.dir = mkdtemp(tmpl);
    s.env = {"HOME=" + s.dir, "XDG_CONFIG_HOME=" + s.dir + "/config", "QT_LOGGING_RULES=qt.qpa.*=false"};
    if (who == Who::Program) {
        // The program is copied because it keeps its settings, log and DataSave.txt beside its
        // executable; run from its real place, the rounds would share them. An empty device is
        // written as "-".
        fs::copy_file(program, s.dir + "/YunFanRF");
        std::ofstream ini(s.dir + "/YunFanRF.ini", std::ios::binary);
        ini << "[POPSetup]\r\nPort=" << (device.empty() ? "-" : device)
            << (logging ? "\r\nDebug=TRUE" : "\r\nDebug=FALSE") << "\r\nHardwareMode=0\r\n";
        s.args = {s.dir + "/YunFanRF"};
        s.title = "\xe6\xa8\xa1\xe5\x9d\x97\xe8\xae\xbe\xe7\xbd\xae\xe5\xb7\xa5\xe5\x85\xb7"; // 模块设置工具
    } else if (who == Who::CuteCom) {
        fs::create_directories(s.dir + "/config/CuteCom");
        std::ofstream conf(s.dir + "/config/CuteCom/CuteCom5.conf");
        conf << "[sessions]\n1\\BaudRate=9600\n1\\DataBits=8\n1\\Device=" << device
             << "\n1\\FlowControl=0\n1\\OpenMode=3\n1\\Parity=0\n1\\StopBits=1\n1\\autoReconnect=false\n"
                "1\\name=Default\n1\\showCtrlCharacters=false\n1\\showTimestamp=false\nsize=1\n";
        s.args = {"cutecom"};
        s.title = "CuteCom";
    } else {
        s.args = {floor};
        s.title = "floor";
    }
    return s;
}

// The two times are in ms from the spawn. NAN stands for not seen, so a missing splash is not
// reported as 0 ms.
struct Started {
    Child child;
    uint32_t window = 0;
    double paintedMs = NAN;
    double splashMs = NAN;
};

// Starts one and waits until its main window is painted.
bool start(XWatch &x, Who who, const Setup &s, Started &out)
{
    // Has to come before the spawn, or it could wipe out the new program's first windows.
    x.forget();
    if (!out.child.spawn(s.args, s.env, s.dir))
        return false;
    const auto until = out.child.started + std::chrono::seconds(20);
    while (Clock::now() < until && out.child.alive()) {
        x.pump(2);
        if (auto w = x.painted(s.title)) {
            out.window = w->first;
            // Uses the time stamp of the paint event, not the time at which this loop noticed it.
            out.paintedMs = msBetween(out.child.started, *w->second.paintedAt);
            // Looked up at this moment because a window's entry is dropped as soon as it is
            // destroyed. If the splash is not there any more, splashMs stays NAN.
            if (who == Who::Program)
                if (auto sp = x.painted("F_splash"))
                    out.splashMs = msBetween(out.child.started, *sp->second.paintedAt);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- start-up

int startup(int rounds, const std::string &program, const std::string &floor)
{
    XWatch x;
    if (!x.connect())
        return note("yf_peers: no X server with the Damage extension"), 1;
    std::vector<Who> who{Who::Floor, Who::Program};
    if (onPath("cutecom"))
        who.push_back(Who::CuteCom);
    else
        note("yf_peers: cutecom not found; its figures are left out");
    std::map<Who, std::vector<double>> painted, rss;
    std::vector<double> splash, afterSplash;
    // The programs take turns inside each round, so a slow spell of the machine hits them alike
    // instead of falling on one. Round -1 goes through the same steps, but its figures are
    // dropped.
    for (int r = -1; r < rounds; ++r) { // round -1 fills the file cache
        for (Who w : who) {
            Setup s = prepare(w, program, floor, std::string());
            Started st;
            if (!start(x, w, s, st)) {
                note("yf_peers: %s did not paint its window", keyOf(w));
                return 1;
            }
            // Memory is read at the same age for each program, however fast it painted. If
            // painting took longer than 2 s, this returns at once.
            std::this_thread::sleep_until(st.child.started + std::chrono::seconds(2));
            const long kib = rssKiB(st.child.pid);
            st.child.stop();
            fs::remove_all(s.dir);
            if (r < 0)
                continue;
            painted[w].push_back(st.paintedMs);
            rss[w].push_back(double(kib));
            if (w == Who::Program) {
                splash.push_back(st.splashMs);
                afterSplash.push_back(st.paintedMs - st.splashMs);
            }
        }
    }
    for (Who w : who) {
        const std::string k = keyOf(w);
        result("peer_startup_" + k + "_ms", median(painted[w]));
        // Dereferencing min_element needs at least one value, so rounds must be 1 or more.
        result("peer_startup_" + k + "_min_ms", *std::min_element(painted[w].begin(), painted[w].end()));
        result("peer_startup_" + k + "_max_ms", maxOf(painted[w]));
        result("peer_rss_" + k + "_kib", median(rss[w]));
    }
    result("peer_startup_splash_ms", median(splash));
    result("peer_startup_splash_to_main_ms", median(afterSplash));
    result("peer_startup_rounds", rounds);
    return 0;
}

// ---------------------------------------------------------------- flood

struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;

    bool open()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return false;
        path = ptsname(master);
        // Held open here: its input queue is what the program has not read yet.
        slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0)
            return false;
        // Raw mode switches off echo, line editing, signal characters and CR/LF translation. The
        // flood is random bytes, so otherwise a 0x03 or 0x0D in it would be acted on or altered.
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        // Non-blocking, so that a full queue returns control to the writer thread and its time
        // limit is checked.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        return true;
    }

    // Bytes waiting on the slave side, not yet read by the program. A failed ioctl leaves n at 0
    // and so looks like an empty queue.
    int queued() const
    {
        int n = 0;
        ioctl(slave, FIONREAD, &n);
        return n;
    }

    ~Pty()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
};

// Pings the window every 50 ms while busy() holds, then waits up to 3 s for the
// last answers; each ping's delay in ms (an unanswered one counts until the end).
std::vector<double> pingWhile(XWatch &x, uint32_t window, const std::function<bool()> &busy, uint32_t &seq)
{
    std::map<uint32_t, Clock::time_point> sent;
    auto next = Clock::now();
    while (busy()) {
        // busy() runs on each pass, about every millisecond, so callers use it to follow their own
        // state as well.
        if (Clock::now() >= next) {
            ++seq;
            // Stamped before sending, so the delay includes the whole way there and back.
            sent[seq] = Clock::now();
            x.ping(window, seq);
            // Keeps to a fixed timetable instead of counting from now. If a pass comes 120 ms
            // late, three pings go out in a row and the timetable is caught up, so a stall does
            // not lower the number of samples.
            next += std::chrono::milliseconds(50);
        }
        x.pump(1);
    }
    const auto until = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < until) {
        x.pump(5);
        bool all = true;
        for (const auto &[s, t] : sent)
            all = all && x.answers().count(s);
        if (all)
            break;
    }
    std::vector<double> delays;
    for (const auto &[s, t] : sent) {
        auto it = x.answers().find(s);
        // The wait above ends early only when every answer is in, so a ping without one is counted
        // with at least 3000 ms instead of being left out.
        delays.push_back(msBetween(t, it != x.answers().end() ? it->second : Clock::now()));
    }
    return delays;
}

// The bytes listed in DataSave.txt: every reply line's hex after "█Rec:" (GBK A8 80).
bool listedBytes(const std::string &path, std::string &bytes, int &lines, int &longest)
{
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    // Read as raw bytes in binary mode, since the file is GBK text with CR LF line ends and the
    // mark is compared byte by byte.
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::string mark = "\xA8\x80Rec:";
    size_t at = 0;
    lines = 0;
    longest = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        const size_t m = line.find(mark);
        if (m == std::string::npos)
            continue;
        ++lines;
        int n = 0;
        // Each byte is two hex digits and a separator, hence steps of 3: "01 FF" gives 0x01 at
        // offset 0 and 0xFF at offset 3. The i + 1 test makes sure that both digits are there.
        // bytes is appended to, so the caller passes it in empty.
        for (size_t i = m + mark.size(); i + 1 < line.size(); i += 3) {
            bytes.push_back(char(std::stoi(line.substr(i, 2), nullptr, 16)));
            ++n;
        }
        longest = std::max(longest, n);
    }
    return true;
}

// Pools the pings of all rounds before taking the median, so each ping weighs the same, whatever
// round it came from. The limits are strict: a delay of exactly 100 ms is not counted as over 100.
void summarise(const std::string &k, const std::vector<std::vector<double>> &perRound)
{
    std::vector<double> all, medians, maxima;
    for (const auto &v : perRound) {
        all.insert(all.end(), v.begin(), v.end());
        medians.push_back(median(v));
        maxima.push_back(maxOf(v));
    }
    result(k + "_ping_median_ms", median(all));
    result(k + "_ping_max_ms", maxOf(all));
    result(k + "_pings", double(all.size()));
    result(k + "_pings_over_100", double(std::count_if(all.begin(), all.end(), [](double d) { return d > 100; })));
    result(k + "_pings_over_150", double(std::count_if(all.begin(), all.end(), [](double d) { return d > 150; })));
}

std::string floodData(long bytes)
{
    std::string data(size_t(bytes), '\0');
    // The seed is fixed and the C++ standard defines mt19937's sequence, so each program and each
    // run of the benchmark gets the same bytes for a given length.
    std::mt19937 rng(1234);
    for (auto &c : data)
        c = char(rng() & 0xFF);
    return data;
}

// One program's round: its port opened the way a user does, idle figures over
// idleSeconds (none for 0), then the data written as fast as the program takes it,
// with a ping every 50 ms until a second after the input queue ran dry.
struct FloodRound {
    double drainMs = NAN;
    double cpuMs = NAN;
    double idleCpu = NAN;
    double idleRuns = NAN;
    std::vector<double> pings;
};

bool floodRound(XWatch &x, Who w, Started &st, Pty &pty, const std::string &data, int idleSeconds, uint32_t &seq,
                FloodRound &out)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // past the splash
    if (w == Who::Program) {
        // The position is relative to the window and assumes the program's present layout; if the
        // button moves, this has to follow.
        xdotool({"mousemove", "--window", std::to_string(st.window), "80", "50", "click", "1"});
    } else {
        xdotool({"windowfocus", std::to_string(st.window)});
        xdotool({"key", "--window", std::to_string(st.window), "alt+o"});
    }
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (!holdsFile(st.child.pid, pty.path) && Clock::now() < until)
        x.pump(20);
    if (!holdsFile(st.child.pid, pty.path))
        return note("yf_peers: %s did not open the port", keyOf(w)), false;
    x.pump(1000);

    if (idleSeconds > 0) {
        const CpuUse i0 = cpuUse(st.child.pid);
        const auto t0 = Clock::now();
        while (Clock::now() - t0 < std::chrono::seconds(idleSeconds))
            x.pump(100);
        const CpuUse i1 = cpuUse(st.child.pid);
        const double secs = msBetween(t0, Clock::now()) / 1000.0;
        // From ns of CPU time to ms per second of real time: 30,000,000 ns over 10 s is 30 ms / 10
        // s = 3.
        out.idleCpu = (i1.ns - i0.ns) / 1e6 / secs;
        out.idleRuns = (i1.runs - i0.runs) / secs;
    }

    // Set by the writer thread and read by the ping loop, hence atomic.
    std::atomic<bool> written{false};
    const CpuUse f0 = cpuUse(st.child.pid);
    const auto tStart = Clock::now();
    // Writing has a thread of its own so that pings keep their timetable and answers are stamped
    // promptly. It uses this function's locals by reference and must be joined before they go.
    std::thread writer([&] {
        size_t done = 0;
        // After 120 s the writer gives up and sets written all the same. The missing bytes then
        // show up in the caller's check of the saved list or of the log.
        while (done < data.size() && Clock::now() - tStart < std::chrono::seconds(120)) {
            const ssize_t n = ::write(pty.master, data.data() + done, data.size() - done);
            if (n > 0) {
                done += size_t(n);
            } else {
                // The queue is full: sleep until there is room instead of spinning, but at most 10
                // ms so that the time limit is looked at again.
                pollfd p{pty.master, POLLOUT, 0};
                ::poll(&p, 1, 10);
            }
        }
        written = true;
    });
    std::optional<Clock::time_point> drained;
    int zeros = 0;
    out.pings = pingWhile(
        x, st.window,
        [&] {
            // While data is still being written an empty queue only means that the program is
            // keeping up, so draining is not judged yet.
            if (!written)
                return true;
            if (pty.queued() == 0) {
                // The time is that of the first zero in an unbroken run, and 20 zeros in a row are
                // needed before it counts. Any byte seen in between starts the run afresh.
                if (zeros++ == 0)
                    drained = Clock::now();
            } else {
                zeros = 0;
                drained.reset();
            }
            if (zeros < 20)
                return true;
            // A further second: the program lists what it read (a tick lists 256 KiB).
            return Clock::now() - *drained < std::chrono::milliseconds(1000);
        },
        seq);
    writer.join();
    // drained is set here because pingWhile() returns only after 20 zeros in a row. The extra
    // second and the wait for late answers are not part of this time.
    out.drainMs = msBetween(tStart, *drained);
    // Covers more than the drain: the further second and the answering of pings up to the last one
    // are included.
    out.cpuMs = (cpuUse(st.child.pid).ns - f0.ns) / 1e6;
    return true;
}

int flood(int rounds, long bytes, int idleSeconds, const std::string &program)
{
    XWatch x;
    if (!x.connect())
        return note("yf_peers: no X server with the Damage extension"), 1;
    std::vector<Who> who{Who::Program};
    if (onPath("cutecom"))
        who.push_back(Who::CuteCom);
    else
        note("yf_peers: cutecom not found; its figures are left out");

    const std::string data = floodData(bytes);
    std::map<Who, std::vector<double>> drain, idleCpu, idleRuns, floodCpu;
    std::map<Who, std::vector<std::vector<double>>> pings;
    std::vector<std::vector<double>> savePings;
    std::vector<double> saveMs;
    int exact = 1, replyLines = 0, longest = 0;
    // One counter for the whole run. If numbers were used again, pingWhile() could find an earlier
    // answer under the same number, as answers are kept between the flood and the save of one
    // round.
    uint32_t seq = 0;
    for (int r = 0; r < rounds; ++r) {
        for (Who w : who) {
            Pty pty;
            if (!pty.open())
                return note("yf_peers: no pseudo-terminal"), 1;
            Setup s = prepare(w, program, std::string(), pty.path);
            // Declared after pty, so on an early return the program is stopped before its terminal
            // is closed.
            Started st;
            if (!start(x, w, s, st))
                return note("yf_peers: %s did not paint its window", keyOf(w)), 1;
            FloodRound fr;
            if (!floodRound(x, w, st, pty, data, idleSeconds, seq, fr))
                return 1;
            drain[w].push_back(fr.drainMs);
            floodCpu[w].push_back(fr.cpuMs);
            idleCpu[w].push_back(fr.idleCpu);
            idleRuns[w].push_back(fr.idleRuns);
            pings[w].push_back(fr.pings);

            if (w == Who::Program) {
                // Save the list while pinging; then every byte must be listed once, in order.
                const std::string saved = s.dir + "/DataSave.txt";
                const auto tSave = Clock::now();
                // Again a position in the program's present layout, relative to its window.
                xdotool({"mousemove", "--window", std::to_string(st.window), "832", "367", "click", "1"});
                std::optional<Clock::time_point> savedAt;
                long lastSize = -1;
                savePings.push_back(pingWhile(
                    x, st.window,
                    [&] {
                        std::error_code ec;
                        const long size = fs::exists(saved, ec) ? long(fs::file_size(saved, ec)) : -1;
                        // The save counts as finished when the size is above 0 and equal in two
                        // passes running, and stays so for 200 ms. With sizes -1, 4096, 9000, 9000
                        // the second 9000 sets savedAt; further growth clears it.
                        if (size > 0 && size == lastSize) {
                            if (!savedAt)
                                savedAt = Clock::now();
                        } else {
                            savedAt.reset();
                        }
                        lastSize = size;
                        // Gives up after 30 s, for instance when no file appears.
                        if (Clock::now() - tSave > std::chrono::seconds(30))
                            return false;
                        return !savedAt || Clock::now() - *savedAt < std::chrono::milliseconds(200);
                    },
                    seq));
                // The time runs to the first moment of unchanged size, so the 200 ms of
                // confirmation are not included. Without a finished save this round adds no
                // figure.
                if (savedAt)
                    saveMs.push_back(msBetween(tSave, *savedAt));
                std::string got;
                int lines = 0, l = 0;
                // One bad round is enough: exact is never set back to 1.
                if (!listedBytes(saved, got, lines, l) || got != data)
                    exact = 0;
                // Holds the count of the last round, whereas longest is the maximum over all
                // rounds.
                replyLines = lines;
                longest = std::max(longest, l);
            }
            // The program must have ended before its folder is deleted, as it could still write
            // there.
            st.child.stop();
            fs::remove_all(s.dir);
        }
    }
    for (Who w : who) {
        const std::string k = std::string("peer_flood_") + keyOf(w);
        result(k + "_drain_ms", median(drain[w]));
        result(k + "_drain_max_ms", maxOf(drain[w]));
        result(k + "_cpu_ms", median(floodCpu[w]));
        summarise(k, pings[w]);
        result(std::string("peer_idle_") + keyOf(w) + "_cpu_ms_per_s", median(idleCpu[w]));
        result(std::string("peer_idle_") + keyOf(w) + "_wakeups_per_s", median(idleRuns[w]));
    }
    summarise("peer_save_program", savePings);
    result("peer_save_program_ms", median(saveMs));
    result("peer_flood_bytes", double(bytes));
    result("peer_flood_rounds", rounds);
    result("peer_flood_program_exact", exact);
    result("peer_flood_program_reply_lines", replyLines);
    result("peer_flood_program_longest_line_bytes", longest);
    // The figures are printed even when the comparison fails; the failure shows in the exit
    // status.
    return exact ? 0 : (note("yf_peers: the saved list differs from the bytes sent"), 1);
}

// What a run with logging on left in its folder: exactly one log under its final
// name, no working file, the closing line last, and one per-byte text for every byte.
struct LogCheck {
    bool complete = false;
    long perByteLines = 0;
    double megabytes = 0;
};

LogCheck checkLog(const std::string &dir)
{
    LogCheck c;
    std::vector<fs::path> finals;
    bool running = false;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("Log", 0) != 0)
            continue;
        if (name.find(".running") != std::string::npos)
            running = true;
        else if (name.size() == 22 && name.compare(name.size() - 4, 4, ".log") == 0)
            finals.push_back(e.path());
    }
    // With no finished log, or more than one, the result stays incomplete with zero counts.
    if (finals.size() != 1)
        return c;
    std::ifstream f(finals.front(), std::ios::binary);
    const std::string perByte = "\x2c\xd0\xce\xb3\xc9\xbd\xd3\xca\xd5\xc3\xfc\xc1\xee\xd0\xd0\x3a"; // ,形成接收命令行:
    // getline removes the line feed but leaves the carriage return, so the closing text ends in
    // one.
    const std::string closing = "\xa1\xef\xcf\xb5\xcd\xb3\xb9\xd8\xb1\xd5\x2e\r";                   // ★系统关闭.
    std::string line, last;
    while (std::getline(f, line)) {
        if (line.find(perByte) != std::string::npos)
            ++c.perByteLines;
        // Keeps the latest line without copying it. After the loop last holds the final line, and
        // the line feed at the end of the file does not add an empty one.
        last.swap(line);
    }
    c.megabytes = double(fs::file_size(finals.front(), ec)) / 1048576.0;
    // The closing text must be the end of the last line with something in front of it, hence the
    // strict size comparison.
    c.complete = !running && last.size() > closing.size()
        && last.compare(last.size() - closing.size(), closing.size(), closing) == 0;
    return c;
}

int floodLog(int rounds, long bytes, const std::string &program)
{
    XWatch x;
    if (!x.connect())
        return note("yf_peers: no X server with the Damage extension"), 1;
    const std::string data = floodData(bytes);
    std::map<bool, std::vector<double>> drain, cpu;
    std::map<bool, std::vector<std::vector<double>>> pings;
    std::vector<double> closeMs, logMiB;
    int complete = 1;
    long perByte = -1;
    uint32_t seq = 0;
    for (int r = 0; r < rounds; ++r) {
        // Both settings run in each round, one after the other, so drift of the machine affects
        // them alike.
        for (bool logging : {false, true}) {
            Pty pty;
            if (!pty.open())
                return note("yf_peers: no pseudo-terminal"), 1;
            Setup s = prepare(Who::Program, program, std::string(), pty.path, logging);
            Started st;
            if (!start(x, Who::Program, s, st))
                return note("yf_peers: %s did not paint its window", keyOf(Who::Program)), 1;
            FloodRound fr;
            if (!floodRound(x, Who::Program, st, pty, data, 0, seq, fr))
                return 1;
            drain[logging].push_back(fr.drainMs);
            cpu[logging].push_back(fr.cpuMs);
            pings[logging].push_back(fr.pings);
            const auto t0 = Clock::now();
            // A generous limit, because the time to finish the log is itself measured. A program
            // that has to be killed makes stop() return false and the log count as incomplete.
            const bool ended = st.child.stop(120000);
            if (logging) {
                closeMs.push_back(msBetween(t0, Clock::now()));
                const LogCheck c = checkLog(s.dir);
                complete = complete && ended && c.complete;
                perByte = c.perByteLines;
                logMiB.push_back(c.megabytes);
                // Exactly one line per byte sent is expected, so lines too many fail as well as
                // lines too few.
                if (c.perByteLines != bytes)
                    complete = 0;
            }
            fs::remove_all(s.dir);
        }
    }
    for (bool logging : {false, true}) {
        const std::string k = logging ? "peer_floodlog_on" : "peer_floodlog_off";
        result(k + "_drain_ms", median(drain[logging]));
        result(k + "_drain_max_ms", maxOf(drain[logging]));
        result(k + "_cpu_ms", median(cpu[logging]));
        summarise(k, pings[logging]);
    }
    result("peer_floodlog_on_close_ms", median(closeMs));
    result("peer_floodlog_on_close_max_ms", maxOf(closeMs));
    result("peer_floodlog_on_log_mib", median(logMiB));
    // Taken from the last round: 1000 bytes sent and 998 lines found gives 2, and a negative value
    // means surplus lines.
    result("peer_floodlog_on_per_byte_lines_missing", double(bytes - perByte));
    result("peer_floodlog_on_log_complete", complete);
    result("peer_floodlog_rounds", rounds);
    return complete ? 0 : (note("yf_peers: the log after SIGTERM is not complete under its final name"), 1);
}

} // namespace

// Pings a window that another process shows, for the Windows bench step.
int pingWindow(const std::string &name, int seconds, const std::string &key)
{
    // Connect before the window is created: painted() needs a first paint, which is reported for
    // windows whose creation was seen.
    XWatch x;
    if (!x.connect()) {
        note("yf_peers: no X server with the Damage extension");
        return 1;
    }
    const auto giveUp = Clock::now() + std::chrono::seconds(60);
    std::optional<std::pair<uint32_t, XWatch::Win>> w;
    while (!(w = x.painted(name)) && Clock::now() < giveUp)
        x.pump(10);
    if (!w) {
        note("yf_peers: no window named %s appeared", name);
        return 1;
    }
    uint32_t seq = 0;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    const std::vector<double> d = pingWhile(
        x, w->first, [&] { return Clock::now() < until; }, seq);
    result(key + "_ping_median_ms", median(d));
    result(key + "_ping_max_ms", maxOf(d));
    result(key + "_pings", double(d.size()));
    result(key + "_pings_over_100", double(std::count_if(d.begin(), d.end(), [](double v) { return v > 100; })));
    return 0;
}

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    // The paths are made absolute because Child::spawn changes to the round's own folder, where a
    // relative path would no longer lead to the program. A wrong number of arguments falls through
    // to the usage text.
    if (mode == "startup" && argc == 5)
        return startup(std::atoi(argv[2]), fs::absolute(argv[3]).string(), fs::absolute(argv[4]).string());
    if (mode == "flood" && argc == 6)
        return flood(std::atoi(argv[2]), std::atol(argv[3]), std::atoi(argv[4]), fs::absolute(argv[5]).string());
    if (mode == "flood-log" && argc == 5)
        return floodLog(std::atoi(argv[2]), std::atol(argv[3]), fs::absolute(argv[4]).string());
    if (mode == "ping" && argc == 5)
        return pingWindow(argv[2], std::atoi(argv[3]), argv[4]);
    std::fprintf(stderr,
                 "usage: yf_peers startup ROUNDS PROGRAM FLOOR | flood ROUNDS BYTES IDLE_S PROGRAM"
                 " | flood-log ROUNDS BYTES PROGRAM | ping NAME SECONDS KEY\n");
    return 2;
}
