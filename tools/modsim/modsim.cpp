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
//   ERROR <text>        a bad stdin command
//   CLOSE unread=N      last line: the line goes away, N bytes not read by the tool

#include "BuildInfo.h"
#include "profiles/ModuleTypes.h"

#include <cstdio>

#ifdef _WIN32

// Windows builds get just this stub, since the rest of the program works on POSIX
// pseudo-terminals, signals and poll.
int main()
{
    std::fputs("modsim: pseudo-terminals are not available on Windows\n", stderr);
    return 1;
}

#else

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using Bytes = std::vector<uint8_t>;
using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

constexpr size_t kFrameSize = 18;
constexpr uint8_t kFlag = 0xAA;
const milliseconds kFrameSilence(100);  // a partial frame is dropped after this pause
const milliseconds kRestartBanner(150); // restart: banner after this pause
// How long run leaves the master out of poll after a hang-up or an error on it. poll reports a
// hang-up at once each time, so without the pause the loop would spin.
const milliseconds kRetryAfterHangup(100);

// ---------------------------------------------------------------- output

void emitLine(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string hexSpaced(const uint8_t *p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(n * 3);
    for (size_t i = 0; i < n; ++i) {
        if (i)
            s += ' ';
        s += digits[p[i] >> 4];
        s += digits[p[i] & 0x0F];
    }
    return s;
}

std::string hexSpaced(const Bytes &b)
{
    return hexSpaced(b.data(), b.size());
}

std::string hex4(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
    return buf;
}

// ---------------------------------------------------------------- module

enum class Type { QD_47A, KVL, KV };

// What a setting frame carries and a query reports. The initial values are the factory ones of
// QD_47A and KVL: baud 4, channel 0x64 (100) and zeros elsewhere. factoryDefaults changes power
// and channel for KV.
struct Settings {
    uint16_t id = 0;
    uint16_t net = 0;
    uint8_t power = 0;
    uint8_t baud = 4;
    uint8_t channel = 0x64;
    uint16_t user = 0;
};

Settings factoryDefaults(Type t)
{
    Settings s;
    if (t == Type::KV) {
        s.power = 0x1E;
        s.baud = 4;
        s.channel = 0x14;
    }
    return s;
}

// Adds bytes 0 to 16 and keeps the low eight bits, so a sum of 0x14E gives 0x4E. Byte 17, where
// the result is kept, is left out, so the same function serves to fill a frame and to test one.
uint8_t checksum(const uint8_t *frame)
{
    unsigned sum = 0;
    for (size_t i = 0; i < kFrameSize - 1; ++i)
        sum += frame[i];
    return uint8_t(sum & 0xFF);
}

// Builds the 18 bytes of a settings report, 16-bit values high byte first: id 0x1234 puts 0x12 in
// byte 2 and 0x34 in byte 3. The positions must match settingsOf, which reads them back.
Bytes settingsFrame(uint8_t command, const Settings &s)
{
    Bytes f{
        kFlag,  command, uint8_t(s.id >> 8), uint8_t(s.id), uint8_t(s.net >> 8),  uint8_t(s.net),  0x00, s.power, 0x00,
        s.baud, 0x00,    s.channel,          0x00,          uint8_t(s.user >> 8), uint8_t(s.user), 0x12, 0x00,    0x00};
    // Last, because the sum covers the bytes before it. KV factory values under command 0x5C add
    // up to 0x14E, so byte 17 becomes 0x4E.
    f[17] = checksum(f.data());
    return f;
}

// The reverse of settingsFrame. Takes the six values and ignores the other bytes, flag and
// checksum included, so a caller that cares about the checksum tests it first, as handleFrame
// does. f must have at least 15 readable bytes.
Settings settingsOf(const uint8_t *f)
{
    Settings s;
    s.id = uint16_t(f[2] << 8 | f[3]);
    s.net = uint16_t(f[4] << 8 | f[5]);
    s.power = f[7];
    s.baud = f[9];
    s.channel = f[11];
    s.user = uint16_t(f[13] << 8 | f[14]);
    return s;
}

// The text begins with the six characters "STATE ", which handleFrame cuts off to build its KEPT
// line, so a change of that prefix must be made there too. Ids are in hex and the codes in
// decimal: channel 0x14 shows as 20.
std::string stateLine(const Settings &s)
{
    return "STATE id=" + hex4(s.id) + " net=" + hex4(s.net) + " power=" + std::to_string(s.power)
        + " baud=" + std::to_string(s.baud) + " channel=" + std::to_string(s.channel) + " user=" + hex4(s.user);
}

// ---------------------------------------------------------------- options

struct Options {
    Type type = Type::KV;
    std::optional<uint16_t> id, net, user;
    std::optional<uint8_t> power, baud, channel;
    Bytes versionReply{0x01, 0x02, 0x03};
    Bytes versionText{'V', '1', '.', '0', '\r', '\n'};
    bool silent = false;
    bool keepSettings = false;
    bool slow = false;
    long baudRate = 9600;
    // Below zero means one piece. 0 is a real choice that still splits a reply into two bursts,
    // with no pause between them.
    int splitMs = -1;
    int delayMs = 0;
    int confirmDelayMs = 0;
    uint8_t queryCommand = 0x5C;
    bool garbage = false;
    double floodSeconds = 0;
    bool floodNow = false;
    long exitAfter = 0;
    bool stdinControl = false;
    std::string link;
    std::optional<uint32_t> seed;
    long onlyBaud = 0; // 0: any line speed
    char onlyMode = 0; // 'A' or 'B'; 0: either adapter mode
};

// The name the program was started by: modsim in a build, yunfanrf-modsim installed.
std::string g_program = "modsim";

// After the line "usage: <program> [options]".
const char kUsage[] = "Simulates a radio module on a pseudo-terminal. The first output line is\n"
                      "'PTY <device>'; open that device in the configuration tool.\n"
                      "\n"
                      "Module:\n"
                      "  --type T            QD_47A, 星KVL or 星KV, or QD, KVL, KV (any letter case),\n"
                      "                      as the tool takes them; default 星KV\n"
                      "  --id HHHH           module ID at start (hex)\n"
                      "  --net HHHH          network ID at start (hex)\n"
                      "  --user HHHH         user data at start (hex)\n"
                      "  --power N           RF power code at start\n"
                      "  --baud N            air baud code at start\n"
                      "  --channel N         RF channel code at start (N decimal, or 0x.. hex)\n"
                      "  --version-reply HEX version reply bytes of QD_47A/KVL; default 010203\n"
                      "  --version-text T    version text of KV, escapes \\r \\n \\t \\\\ \\xHH;\n"
                      "                      default 'V1.0\\r\\n'\n"
                      "Faults:\n"
                      "  --silent            never answer\n"
                      "  --keep-settings     acknowledge setting frames but keep the old values\n"
                      "  --slow              pace replies and flood at --baud-rate (10 bits a byte)\n"
                      "  --baud-rate N       line rate for --slow; default 9600\n"
                      "  --split MS          send the first half of a reply, pause MS ms, the rest\n"
                      "  --delay MS          wait MS ms before answering\n"
                      "  --confirm-delay MS  wait MS ms more before confirming a setting frame only\n"
                      "  --query-command HH  the command byte of the query's reply (hex, default 5C);\n"
                      "                      5B answers a query as a setting's confirmation\n"
                      "  --garbage           answer every frame with 1..40 random bytes\n"
                      "  --flood SECONDS     after the first frame, send random bytes for SECONDS\n"
                      "  --flood-now         start the flood at once\n"
                      "  --exit-after N      exit after N replies (the adapter is pulled out)\n"
                      "  --seed N            seed of the random bytes\n"
                      "  --only-baud N       hear the tool only while it has set its line to N bit/s\n"
                      "                      (the speed the program set on its side of the line);\n"
                      "                      bytes at any other speed are garbled, never answered\n"
                      "  --only-mode A|B     the same for the adapter mode: A without, B with RTS/CTS\n"
                      "Control:\n"
                      "  --link PATH         also make the symlink PATH -> device (removed at exit);\n"
                      "                      its folder is created when missing\n"
                      "  --stdin-control     read commands from stdin, exit at end of stdin:\n"
                      "                        send <hex>   write bytes to the line\n"
                      "                        remove       the module is taken off: no answers\n"
                      "                        insert [KEY=VALUE ...]  another module is plugged in,\n"
                      "                                     with the type's factory values and\n"
                      "                                     id= net= user= (hex), power= baud=\n"
                      "                                     channel= (numbers), version= (hex),\n"
                      "                                     keep=1|0 (as --keep-settings)\n"
                      "                        swap MS [KEY=VALUE ...]  the module is taken off and,\n"
                      "                                     MS ms later, another is plugged in\n"
                      "                                     (as insert)\n"
                      "                        quit\n"
                      "  --help              this text\n"
                      "  --version           the program's version\n"
                      "Runs until SIGTERM/SIGINT (or quit / end of stdin with --stdin-control).\n";

// A failed system call, with the system's reason.
void systemError(const char *what)
{
    std::perror((g_program + ": " + what).c_str());
}

[[noreturn]] void usageError(const std::string &msg)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", g_program.c_str(), msg.c_str(), g_program.c_str());
    std::exit(2);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Hex text to bytes, white space between digits allowed; nullopt on odd length or a non-hex digit.
std::optional<Bytes> parseHexBytes(const std::string &text)
{
    // Collecting the digits first means blanks may fall anywhere, even inside a byte: "1 2 34"
    // gives 12 34. Text without digits gives an empty list and not nullopt, so the callers test
    // the size too.
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (hexDigit(c) < 0)
            return std::nullopt;
        digits += c;
    }
    if (digits.size() % 2)
        return std::nullopt;
    Bytes out;
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(uint8_t(hexDigit(digits[i]) * 16 + hexDigit(digits[i + 1])));
    return out;
}

// 1 to 4 hex digits, with or without 0x.
std::optional<uint16_t> hex16(const std::string &v)
{
    // The prefix goes only when something follows it; a bare "0x" stays and fails at the x. Four
    // digits at most keep the value within 16 bits, so the final cast loses nothing.
    std::string t = v;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    if (t.empty() || t.size() > 4)
        return std::nullopt;
    unsigned value = 0;
    for (char c : t) {
        int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + unsigned(d);
    }
    return uint16_t(value);
}

// A decimal number, or hex with 0x, from min to max.
std::optional<long> number(const std::string &v, long min, long max)
{
    // The base is picked here rather than left to strtol, so "010" is ten and not octal eight. A
    // bare "0x" is read as decimal, stops at the x and is refused.
    const bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
    errno = 0;
    char *end = nullptr;
    long n = std::strtol(v.c_str(), &end, hex ? 16 : 10);
    // *end catches text after the number, as in "12ms". The empty string needs its own test,
    // because there end points at the terminator and looks like a full parse.
    if (v.empty() || errno || *end || n < min || n > max)
        return std::nullopt;
    return n;
}

uint16_t parseHex16(const std::string &opt, const std::string &v)
{
    const auto value = hex16(v);
    if (!value)
        usageError(opt + " needs 1 to 4 hex digits, got '" + v + "'");
    return *value;
}

long parseNumber(const std::string &opt, const std::string &v, long min, long max)
{
    const auto n = number(v, min, max);
    if (!n)
        usageError(opt + " needs a number from " + std::to_string(min) + " to " + std::to_string(max) + ", got '" + v
                   + "'");
    return *n;
}

Bytes unescape(const std::string &opt, const std::string &v)
{
    Bytes out;
    for (size_t i = 0; i < v.size(); ++i) {
        char c = v[i];
        if (c != '\\') {
            out.push_back(uint8_t(c));
            continue;
        }
        if (++i >= v.size())
            usageError(opt + ": lone backslash at the end");
        switch (v[i]) {
        case 'r':
            out.push_back('\r');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case 'x': {
            // A digit past the end of the text counts as bad, so "\x4" is refused. Exactly two are
            // taken: "\x41B" gives 0x41 and then the letter B.
            int h = i + 1 < v.size() ? hexDigit(v[i + 1]) : -1;
            int l = i + 2 < v.size() ? hexDigit(v[i + 2]) : -1;
            if (h < 0 || l < 0)
                usageError(opt + ": \\x needs two hex digits");
            out.push_back(uint8_t(h * 16 + l));
            i += 2;
            break;
        }
        default:
            usageError(opt + ": unknown escape \\" + std::string(1, v[i]));
        }
    }
    return out;
}

// The termios code of a line speed; 0 for a speed the line cannot be set to.
speed_t speedCode(long bitsPerSecond)
{
    static const struct {
        long rate;
        speed_t code;
    } kSpeeds[] = {{110, B110},     {300, B300},     {600, B600},       {1200, B1200},
                   {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
                   {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};
    for (const auto &s : kSpeeds)
        if (s.rate == bitsPerSecond)
            return s.code;
    return 0;
}

// The line speed of a termios code, in bit/s; 0 when unknown.
long speedRate(speed_t code)
{
    // Goes through the same rates as the table in speedCode, so the two are inverse for them. A
    // rate added to that table must be added here too, or --only-baud would accept a speed that
    // heardAtLineSettings cannot match.
    for (long rate : {110L, 300L, 600L, 1200L, 2400L, 4800L, 9600L, 19200L, 38400L, 57600L, 115200L, 230400L})
        if (speedCode(rate) == code)
            return rate;
    return 0;
}

Options parseOptions(int argc, char **argv)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (name.rfind("--", 0) == 0) {
            auto eq = name.find('=');
            if (eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
        }
        // Without an inline value this moves i on to the next argument, so it must be called once
        // per option. That is why the branches that also quote the value in a message keep it in a
        // variable first.
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= args.size())
                usageError(name + " needs a value");
            return args[++i];
        };
        // Refuses a value glued to a switch, so "--silent=0" is an error instead of turning
        // silence on.
        auto flag = [&]() {
            if (inlineValue)
                usageError(name + " takes no value");
        };

        if (name == "--help" || name == "-h") {
            flag();
            std::printf("usage: %s [options]\n", g_program.c_str());
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (name == "--version") {
            flag();
            std::printf("%s %s\n", g_program.c_str(), YF_VERSION_TEXT);
            std::exit(0);
        } else if (name == "--type") {
            // The tool's and yunfanrf-cli's parser, so that every form they take works here.
            const std::string t = value();
            const QString type = modeTypeFromName(QString::fromLocal8Bit(t.c_str()));
            if (type == ModeType::QD_47A)
                o.type = Type::QD_47A;
            else if (type == ModeType::KVL)
                o.type = Type::KVL;
            else if (type == ModeType::KV)
                o.type = Type::KV;
            else
                usageError("unknown module type '" + t + "' (QD_47A, 星KVL, 星KV, QD, KVL, KV)");
        } else if (name == "--id") {
            o.id = parseHex16(name, value());
        } else if (name == "--net") {
            o.net = parseHex16(name, value());
        } else if (name == "--user") {
            o.user = parseHex16(name, value());
        } else if (name == "--power") {
            o.power = uint8_t(parseNumber(name, value(), 0, 255));
        } else if (name == "--baud") {
            o.baud = uint8_t(parseNumber(name, value(), 0, 255));
        } else if (name == "--channel") {
            o.channel = uint8_t(parseNumber(name, value(), 0, 255));
        } else if (name == "--version-reply") {
            const std::string v = value();
            auto b = parseHexBytes(v);
            if (!b || b->empty())
                usageError("--version-reply needs hex bytes, got '" + v + "'");
            o.versionReply = *b;
        } else if (name == "--version-text") {
            o.versionText = unescape(name, value());
        } else if (name == "--silent") {
            flag();
            o.silent = true;
        } else if (name == "--keep-settings") {
            flag();
            o.keepSettings = true;
        } else if (name == "--slow") {
            flag();
            o.slow = true;
        } else if (name == "--baud-rate") {
            o.baudRate = parseNumber(name, value(), 1, 10000000);
        } else if (name == "--split") {
            o.splitMs = int(parseNumber(name, value(), 0, 3600000));
        } else if (name == "--delay") {
            o.delayMs = int(parseNumber(name, value(), 0, 3600000));
        } else if (name == "--confirm-delay") {
            o.confirmDelayMs = int(parseNumber(name, value(), 0, 3600000));
        } else if (name == "--query-command") {
            const std::string v = value();
            const auto b = parseHexBytes(v);
            if (!b || b->size() != 1)
                usageError("--query-command needs one hex byte, got '" + v + "'");
            o.queryCommand = (*b)[0];
        } else if (name == "--garbage") {
            flag();
            o.garbage = true;
        } else if (name == "--flood") {
            const std::string v = value();
            char *end = nullptr;
            errno = 0;
            double s = std::strtod(v.c_str(), &end);
            // !(s > 0) also refuses NaN, which strtod accepts and s <= 0 would let through. The
            // limit of 86400 seconds, one day, stops infinity as well.
            if (v.empty() || errno || *end || !(s > 0) || s > 86400)
                usageError("--flood needs a number of seconds, got '" + v + "'");
            o.floodSeconds = s;
        } else if (name == "--flood-now") {
            flag();
            o.floodNow = true;
        } else if (name == "--exit-after") {
            o.exitAfter = parseNumber(name, value(), 1, 1000000000);
        } else if (name == "--stdin-control") {
            flag();
            o.stdinControl = true;
        } else if (name == "--link") {
            o.link = value();
            if (o.link.empty())
                usageError("--link needs a path");
        } else if (name == "--only-baud") {
            const std::string v = value();
            const auto n = number(v, 1, 10000000);
            // The rate must be one that speedCode knows, because heardAtLineSettings compares it
            // with what speedRate finds; any other rate would not match.
            if (!n || !speedCode(*n))
                usageError("--only-baud needs a line speed such as 9600, got '" + v + "'");
            o.onlyBaud = *n;
        } else if (name == "--only-mode") {
            const std::string v = value();
            if (v != "A" && v != "B" && v != "a" && v != "b")
                usageError("--only-mode needs A or B, got '" + v + "'");
            o.onlyMode = char(std::toupper(static_cast<unsigned char>(v[0])));
        } else if (name == "--seed") {
            o.seed = uint32_t(parseNumber(name, value(), 0, 0xFFFFFFFFL));
        } else {
            usageError("unknown option '" + args[i] + "'");
        }
    }
    // Checked after the loop, so the two options may come in either order.
    if (o.floodNow && o.floodSeconds <= 0)
        usageError("--flood-now needs --flood SECONDS");
    return o;
}

// ---------------------------------------------------------------- signals

int g_signalPipe[2] = {-1, -1};

// Does nothing but wake the poll in run, since few calls are allowed in a signal handler and write
// is one of them. The pipe is non-blocking: when it is full the byte is lost, which does no harm
// as others are waiting to be read.
void onSignal(int)
{
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] ssize_t r = write(g_signalPipe[1], &c, 1);
    errno = saved;
}

bool setFlags(int fd, int fdFlags, int statusFlags)
{
    int f = fcntl(fd, F_GETFD);
    if (f < 0 || fcntl(fd, F_SETFD, f | fdFlags) < 0)
        return false;
    int s = fcntl(fd, F_GETFL);
    return s >= 0 && fcntl(fd, F_SETFL, s | statusFlags) >= 0;
}

// ---------------------------------------------------------------- simulator

// One contiguous write to the line. A reply is one burst, or two with --split.
struct Burst {
    // reply and handleCommand fill a Burst by position with braces, in the order data, delay,
    // paced, endsReply; a field put between these would shift the values.
    Bytes data;
    milliseconds delay{0};  // pause before the first byte, counted from when the burst is next in line
    bool paced = false;     // --slow: one byte per character time
    bool endsReply = false; // the last burst of a reply (counts for --exit-after)
    bool started = false;
    TimePoint startAt{};
    // Bytes already written. Once above zero it keeps the flood out until the burst is finished.
    size_t pos = 0;
};

// Holds the line, the module on it and the timing in one thread, so no locks are needed. Bytes go
// from readMaster through heardAtLineSettings and feed to handleFrame, which changes the settings
// and queues bursts with reply. run is the loop: it works out when the next thing is due, polls,
// and lets writeSome send. Call open first, and run only when open returned true.
class Simulator {
public:
    explicit Simulator(const Options &o)
        : m_opt(o), m_factory(factoryDefaults(o.type)), m_rng(o.seed ? *o.seed : std::random_device{}()),
          m_keep(o.keepSettings), m_version(o.versionReply)
    {
        // The command-line values go into the running and stored settings but not into m_factory.
        // So with "--id 1234" a KV module starts as 1234 and goes to 0000 after a factory reset,
        // and an inserted module starts from factory values too.
        Settings s = m_factory;
        if (o.id)
            s.id = *o.id;
        if (o.net)
            s.net = *o.net;
        if (o.user)
            s.user = *o.user;
        if (o.power)
            s.power = *o.power;
        if (o.baud)
            s.baud = *o.baud;
        if (o.channel)
            s.channel = *o.channel;
        m_current = m_stored = s;
        // 10 bits per byte: start bit, 8 data bits, stop bit.
        m_byteTime = microseconds(std::max<long long>(1, 10'000'000LL / o.baudRate));
    }

    ~Simulator() { cleanup(); }

    bool open();
    int run();

private:
    void cleanup();
    void feed(const uint8_t *p, size_t n, TimePoint now);
    void handleFrame(const uint8_t *f, TimePoint now);
    void reply(const Bytes &bytes, milliseconds extraDelay = milliseconds(0));
    void startFlood(TimePoint now);
    void handleStdin();
    void handleCommand(const std::string &line);
    // The module of an insert or swap command's KEY=VALUE items; nullopt (and an
    // ERROR line) when an item is wrong.
    struct Module {
        Settings settings;
        bool keep = false;
        Bytes version;
    };
    std::optional<Module> parseModule(const std::string &args);
    void plugIn(const Module &m);
    void readMaster(TimePoint now);
    // Whether bytes the tool wrote reach the module: they do unless --only-baud or
    // --only-mode names other line settings than the tool has set on its side of the
    // pseudo-terminal (both sides share one termios). Otherwise logs them as garbled.
    bool heardAtLineSettings(const uint8_t *p, size_t n);
    bool writeSome(TimePoint now); // false: the line is not ready, wait for POLLOUT
    bool headDue(TimePoint now, TimePoint *due);
    bool flooding(TimePoint now) const { return m_floodActive && now < m_floodEnd; }
    size_t floodDue(TimePoint now, TimePoint *due) const;
    size_t pendingInput() const;
    Bytes randomBytes(size_t n);

    Options m_opt;
    // m_current is what a query reports; m_stored is what a restart goes back to. Command 0x5A
    // sets both and 0x5E just m_current, so the difference shows after a restart. m_factory is
    // fixed by the type.
    Settings m_factory, m_current, m_stored;
    std::mt19937 m_rng;
    bool m_keep = false;    // the module in place acknowledges settings but keeps its values
    Bytes m_version;        // its version reply (QD_47A and KVL)
    bool m_removed = false; // no module on the adapter: frames reach nobody
    // Time of one byte on the line, worked out by the constructor in whole microseconds:
    // 10,000,000 / 9600 gives 1041. It is at least 1, as writeSome and floodDue divide by it.
    microseconds m_byteTime{1042};

    int m_master = -1;
    int m_slave = -1; // held open so the line settings persist while the tool closes and reopens
    std::string m_slavePath;
    bool m_linkMade = false;

    // Bytes not yet made into a frame. After feed it is either empty or begins with the flag byte
    // and is shorter than a frame.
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
    Module m_swapModule;
};

bool Simulator::open()
{
    // grantpt and unlockpt have to succeed before the slave can be opened. The || keeps that order
    // and stops at the first failure, so errno belongs to it.
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || grantpt(m_master) < 0 || unlockpt(m_master) < 0) {
        systemError("pseudo-terminal");
        return false;
    }
    const char *name = ptsname(m_master);
    if (!name) {
        systemError("ptsname");
        return false;
    }
    m_slavePath = name;
    // readMaster reads until EAGAIN, so a blocking master would hang the whole loop there.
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
    // A new pseudo-terminal normally echoes and edits lines like a login terminal. Raw mode stops
    // that: with echo on, replies written to the master would come back as if the tool had sent
    // them, and CR and LF could be changed on the way.
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    // The speed does not slow a pseudo-terminal down; it is what heardAtLineSettings reads until
    // the tool sets its own.
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    if (tcsetattr(m_slave, TCSANOW, &tio) < 0) {
        systemError("tcsetattr");
        return false;
    }

    if (!m_opt.link.empty()) {
        struct stat st {};
        // lstat looks at the link itself, so one left behind whose device is gone is still found
        // and replaced. Anything but a symlink is refused, which keeps a user's file from being
        // deleted.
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
        // Set after symlink has worked, so cleanup does not touch a link that this object did not
        // make.
        m_linkMade = true;
    }
    return true;
}

// Copes with whatever open has made so far, so open can return false half way and leave the
// tidying to the destructor. Flag and descriptors are reset, so a second call does nothing.
void Simulator::cleanup()
{
    if (m_linkMade) {
        // Remove the link only while it still points at our device.
        char buf[4096];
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
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto &x : b)
        x = uint8_t(byte(m_rng));
    return b;
}

void Simulator::startFlood(TimePoint now)
{
    if (m_floodActive || m_floodDone || m_opt.floodSeconds <= 0)
        return;
    m_floodActive = true;
    m_floodNext = now;
    m_floodEnd =
        now + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(m_opt.floodSeconds));
    emitLine("FLOOD start");
}

// Queues the answer; nothing is written until run finds it due. --silent is applied here, after
// handleFrame has done its work, so settings still change and STATE lines still appear.
void Simulator::reply(const Bytes &bytes, milliseconds extraDelay)
{
    if (m_opt.silent || bytes.empty())
        return;
    const milliseconds delay = milliseconds(m_opt.delayMs) + extraDelay;
    if (m_opt.splitMs >= 0 && bytes.size() >= 2) {
        // An odd length puts the extra byte in the second part: 3 bytes split into 1 and 2, a
        // frame into 9 and 9. A single byte cannot be split and takes the other branch. The second
        // part alone is marked endsReply, so --exit-after counts one reply, and its pause runs
        // from when the first part is out.
        const size_t half = bytes.size() / 2;
        Burst first{Bytes(bytes.begin(), bytes.begin() + long(half)), delay, m_opt.slow, false};
        Burst rest{Bytes(bytes.begin() + long(half), bytes.end()), milliseconds(m_opt.splitMs), m_opt.slow, true};
        m_out.push_back(std::move(first));
        m_out.push_back(std::move(rest));
    } else {
        m_out.push_back(Burst{bytes, delay, m_opt.slow, true});
    }
}

// Byte 1 picks the action. Commands of another type break out of the switch to the IGNORED line,
// while handled ones return before it. The RX line and the start of the flood come before the test
// for a missing module, so both happen with nobody on the adapter.
void Simulator::handleFrame(const uint8_t *f, TimePoint now)
{
    const Bytes frame(f, f + kFrameSize);
    const std::string hex = hexSpaced(frame);
    emitLine("RX " + hex);
    if (!m_opt.floodNow)
        startFlood(now);
    if (m_draining || m_removed)
        return;
    // Garbage replaces the answer to unknown commands too and leaves the settings alone, because
    // the switch is not reached.
    if (m_opt.garbage) {
        std::uniform_int_distribution<int> len(1, 40);
        reply(randomBytes(size_t(len(m_rng))));
        return;
    }

    const bool kv = m_opt.type == Type::KV;
    switch (f[1]) {
    case 0x5C: // query
        reply(settingsFrame(m_opt.queryCommand, m_current));
        return;
    case 0x5A: // settings kept after power-off
    case 0x5E: // settings until power-off
        if (checksum(f) != f[17]) {
            emitLine("BADSUM " + hex);
            return;
        }
        // m_keep decides, not the option: an insert with keep= may have changed it for the module
        // now in place.
        if (m_keep) {
            // Confirmed as if taken; a query still shows the old values.
            emitLine("KEPT " + stateLine(m_current).substr(6));
            // Built from the frame's own values and not from m_current, which makes it equal to
            // the reply of a module that took them.
            reply(settingsFrame(0x5B, settingsOf(f)), milliseconds(m_opt.confirmDelayMs));
            return;
        }
        m_current = settingsOf(f);
        // 0x5E skips this, so a later restart (0x56) brings the older stored values back.
        if (f[1] == 0x5A)
            m_stored = m_current;
        emitLine(stateLine(m_current));
        reply(settingsFrame(0x5B, m_current), milliseconds(m_opt.confirmDelayMs));
        return;
    case 0x5D: // version, QD_47A and KVL
        if (kv)
            break;
        reply(m_version);
        return;
    case 0x59: // version, KV
        if (!kv)
            break;
        reply(m_opt.versionText);
        return;
    case 0x57: // factory reset, KV
        if (!kv)
            break;
        m_current = m_stored = m_factory;
        emitLine(stateLine(m_current));
        reply(settingsFrame(0x5B, m_current));
        return;
    case 0x56: // restart, KV: back to the stored settings, then the banner
        if (!kv)
            break;
        m_current = m_stored;
        emitLine(stateLine(m_current));
        // kRestartBanner is added to --delay: with --delay 200 the banner starts 350 ms after it
        // comes to the front of the queue.
        reply(m_opt.versionText, kRestartBanner);
        return;
    default:
        break;
    }
    emitLine("IGNORED " + hex);
}

// Input may arrive in any pieces: bytes gather in m_rx and each pass of the loop cuts one frame,
// so several frames in one read are all handled. With two stray bytes before a full frame, the two
// are dropped and the next 18 handled.
void Simulator::feed(const uint8_t *p, size_t n, TimePoint now)
{
    m_rx.insert(m_rx.end(), p, p + n);
    m_lastRx = now;
    for (;;) {
        auto flag = std::find(m_rx.begin(), m_rx.end(), kFlag);
        // Without a flag byte, flag is the end of m_rx and the whole buffer is dropped.
        if (flag != m_rx.begin()) {
            emitLine("DROP " + hexSpaced(m_rx.data(), size_t(flag - m_rx.begin())));
            m_rx.erase(m_rx.begin(), flag);
        }
        // A partial frame stays here for the next read, or until run drops it after kFrameSilence
        // without new bytes.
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
            // Each chunk is judged on its own, by the line settings in force now and not those at
            // the time the tool wrote it.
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

bool Simulator::heardAtLineSettings(const uint8_t *p, size_t n)
{
    if (!m_opt.onlyBaud && !m_opt.onlyMode)
        return true;
    termios tio{};
    // When the settings cannot be read the bytes count as heard, so a failure here does not
    // silence the module.
    if (tcgetattr(m_slave, &tio) < 0)
        return true;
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
    // The first look at a burst starts its delay, so the time counts from when it came to the
    // front. Two replies queued together with --delay 200 therefore go out about 200 and 400 ms
    // later.
    if (!b.started) {
        b.started = true;
        b.startAt = now + b.delay;
    }
    // Byte number pos is due pos character times after the start: at 1041 µs a byte, byte 3 is due
    // 3123 µs after startAt.
    TimePoint at = b.startAt;
    if (b.paced)
        at += m_byteTime * long(b.pos);
    *due = at;
    return at <= now;
}

// Sends one piece at most: the front burst when it is due, otherwise flood bytes. True means the
// caller may try again, also after an interrupted write or when nothing was due.
bool Simulator::writeSome(TimePoint now)
{
    TimePoint due;
    if (headDue(now, &due)) {
        Burst &b = m_out.front();
        size_t count = b.data.size() - b.pos;
        if (b.paced) {
            // Bytes due by now; catches up after a late wake-up without drifting.
            const auto elapsed = std::chrono::duration_cast<microseconds>(now - b.startAt);
            // The +1 stands for the first byte, due at once. With 5000 µs gone at 1041 µs a byte,
            // 4 + 1 = 5 bytes are due; with pos 2, three go out. headDue was true, so dueTotal is
            // above pos and the subtraction cannot wrap.
            const size_t dueTotal = size_t(elapsed / m_byteTime) + 1;
            count = std::min(count, dueTotal - b.pos);
        }
        ssize_t n = write(m_master, b.data.data() + b.pos, count);
        if (n < 0) {
            if (errno == EINTR)
                return true;
            // A full line is normal and waits for POLLOUT; any other error is taken as a hang-up
            // and gives the line a rest.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                m_lineQuietUntil = now + kRetryAfterHangup;
            return false;
        }
        // The line may take fewer bytes than asked. The rest goes out on later calls, and the TX
        // line appears once, when the burst is complete.
        b.pos += size_t(n);
        if (b.pos == b.data.size()) {
            emitLine("TX " + hexSpaced(b.data));
            // Copied because pop_front destroys the burst that b refers to.
            const bool endsReply = b.endsReply;
            m_out.pop_front();
            // m_replies goes up only when the tests before it hold, so bursts from send and first
            // halves do not count.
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
        // Bytes the line does not take are thrown away; being random, they need not be sent later.
        Bytes chunk = randomBytes(count);
        ssize_t n = write(m_master, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR)
                return true;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                m_lineQuietUntil = now + kRetryAfterHangup;
            return false;
        }
        m_floodBytes += size_t(n);
        // Catch up at most 10 ms after a pause, so the flood stays near the line rate.
        m_floodNext = std::max(m_floodNext, now - milliseconds(10)) + m_byteTime * n;
        return true;
    }
    return true;
}

// How many flood bytes may be written now (at most one chunk); *due is when the next one may.
// The flood runs as fast as the line takes it, or at the line rate with --slow.
size_t Simulator::floodDue(TimePoint now, TimePoint *due) const
{
    constexpr size_t chunk = 256;
    // Never inside a burst that has begun, so a reply stays in one piece.
    *due = m_floodEnd;
    // A burst still waiting for its delay has pos 0 and lets the flood through; from its first
    // byte on, the flood waits.
    if (!flooding(now) || (!m_out.empty() && m_out.front().pos > 0))
        return 0;
    *due = now;
    if (!m_opt.slow)
        return chunk;
    if (now < m_floodNext) {
        *due = m_floodNext;
        return 0;
    }
    // The same count as in writeSome: 5000 µs behind at 1041 µs a byte makes 5 bytes, here capped
    // at one chunk.
    const auto behind = std::chrono::duration_cast<microseconds>(now - m_floodNext);
    return std::min<size_t>(chunk, size_t(behind / m_byteTime) + 1);
}

// Counts the bytes that can be read on the slave side: what the simulator has written and the tool
// has not taken. A failed ioctl counts as nothing waiting, which lets the drain end after its
// settle time.
size_t Simulator::pendingInput() const
{
    int n = 0;
    if (ioctl(m_slave, FIONREAD, &n) < 0)
        return 0;
    return size_t(std::max(n, 0));
}

void Simulator::handleCommand(const std::string &raw)
{
    std::string line = raw;
    // Trailing blanks go first, so a line ending in CR LF works like one ending in LF.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return;
    line = line.substr(start);
    if (line == "quit") {
        m_quit = true;
        return;
    }
    if (line == "remove") {
        // Replies already on their way still go out; nothing new is answered.
        m_removed = true;
        // Cancels a swap under way; otherwise its module would still appear when the pause ran
        // out.
        m_swapAt.reset();
        emitLine("REMOVED");
        return;
    }
    // The test of the next character keeps a longer word such as "inserted" from passing as
    // insert.
    if (line.rfind("insert", 0) == 0 && (line.size() == 6 || line[6] == ' ' || line[6] == '\t')) {
        // Parsed before anything changes: after a wrong item the present module and a pending swap
        // stay as they were.
        if (const auto m = parseModule(line.substr(6))) {
            m_swapAt.reset();
            plugIn(*m);
        }
        return;
    }
    if (line.rfind("swap", 0) == 0 && (line.size() == 4 || line[4] == ' ' || line[4] == '\t')) {
        // swap MS [items]: off now, the next module on MS ms later.
        const std::string rest = line.substr(4);
        // For "swap 500 id=1A" rest is " 500 id=1A": from is 1 and end is 4, so the pause is "500"
        // and the items are " id=1A". Without a pause, from is npos and no substr is tried.
        const size_t from = rest.find_first_not_of(" \t");
        const size_t end = from == std::string::npos ? from : rest.find_first_of(" \t", from);
        const auto pause = from == std::string::npos ? std::nullopt : number(rest.substr(from, end - from), 0, 3600000);
        if (!pause) {
            emitLine("ERROR swap needs a pause in ms: " + line);
            return;
        }
        // The items are checked before the module is taken off, so a typing mistake does not leave
        // the adapter empty.
        const auto m = parseModule(end == std::string::npos ? std::string() : rest.substr(end));
        if (!m)
            return;
        m_removed = true;
        emitLine("REMOVED");
        m_swapModule = *m;
        m_swapAt = SteadyClock::now() + milliseconds(*pause);
        return;
    }
    if (line.rfind("send", 0) == 0 && (line.size() == 4 || line[4] == ' ' || line[4] == '\t')) {
        auto bytes = parseHexBytes(line.substr(4));
        if (!bytes || bytes->empty()) {
            emitLine("ERROR bad hex: " + line);
            return;
        }
        // Not paced and not a reply: the bytes skip --slow, --delay and --silent and do not count
        // for --exit-after. They queue behind waiting bursts, and go out with the module removed
        // too.
        m_out.push_back(Burst{*bytes, milliseconds(0), false, false});
        return;
    }
    emitLine("ERROR unknown command: " + line);
}

std::optional<Simulator::Module> Simulator::parseModule(const std::string &args)
{
    // Starts from the type's factory values, not from --id and the like; keep and version start
    // from the options. Each item then overwrites one value, and a repeated key counts by its last
    // use.
    Settings s = m_factory;
    bool keep = m_opt.keepSettings;
    Bytes version = m_opt.versionReply;
    size_t pos = 0;
    while (pos < args.size()) {
        const size_t start = args.find_first_not_of(" \t", pos);
        if (start == std::string::npos)
            break;
        size_t end = args.find_first_of(" \t", start);
        if (end == std::string::npos)
            end = args.size();
        const std::string item = args.substr(start, end - start);
        pos = end;
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        bool ok = eq != std::string::npos;
        if (ok && (key == "id" || key == "net" || key == "user")) {
            const auto v = hex16(value);
            ok = v.has_value();
            if (ok)
                (key == "id" ? s.id : key == "net" ? s.net : s.user) = *v;
        } else if (ok && (key == "power" || key == "baud" || key == "channel")) {
            const auto v = number(value, 0, 255);
            ok = v.has_value();
            if (ok)
                (key == "power" ? s.power : key == "baud" ? s.baud : s.channel) = uint8_t(*v);
        } else if (ok && key == "version") {
            const auto b = parseHexBytes(value);
            ok = b && !b->empty();
            if (ok)
                version = *b;
        } else if (ok && key == "keep") {
            ok = value == "0" || value == "1";
            keep = value == "1";
        } else {
            ok = false;
        }
        // One wrong item discards the whole command; s, keep and version are locals, so nothing of
        // the earlier items remains.
        if (!ok) {
            emitLine("ERROR bad insert item: " + item);
            return std::nullopt;
        }
    }
    return Module{s, keep, version};
}

// The new module has its values both running and stored, as after power-up. The type stays that of
// --type, and replies of the former module still in m_out go out as planned.
void Simulator::plugIn(const Module &m)
{
    m_current = m_stored = m.settings;
    m_keep = m.keep;
    m_version = m.version;
    m_removed = false;
    emitLine("INSERTED");
    emitLine(stateLine(m_current));
}

void Simulator::handleStdin()
{
    char buf[4096];
    // One read per poll: stdin may be blocking, and a second read could hang the loop.
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        n = 0;
    }
    if (n == 0) {
        // A last line without a newline is still carried out.
        if (!m_stdinBuf.empty())
            handleCommand(m_stdinBuf);
        m_stdinBuf.clear();
        m_stdinOpen = false;
        m_quit = true;
        return;
    }
    m_stdinBuf.append(buf, size_t(n));
    size_t nl;
    // Stops at quit, so lines read after it are not carried out. An unfinished line stays in
    // m_stdinBuf for the next read.
    while (!m_quit && (nl = m_stdinBuf.find('\n')) != std::string::npos) {
        const std::string line = m_stdinBuf.substr(0, nl);
        m_stdinBuf.erase(0, nl + 1);
        handleCommand(line);
    }
}

// Each pass first does what time has brought, then works out the earliest next deadline, polls
// until then or until input, and serves the descriptors. Leaves with 0 on quit, a signal or the
// end of the drain, and with 1 when poll fails.
int Simulator::run()
{
    emitLine("PTY " + m_slavePath);
    emitLine(stateLine(m_current));
    m_stdinOpen = m_opt.stdinControl;
    if (m_opt.floodNow)
        startFlood(SteadyClock::now());

    // Closing the master discards what the tool has not read yet, so after the
    // last reply wait (bounded) until the tool has taken it.
    const milliseconds drainSettle(50), drainLimit(2000);

    while (!m_quit) {
        TimePoint now = SteadyClock::now();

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
            // At least 50 ms pass even with nothing unread, and after 2000 ms the wait ends even
            // if the tool has not read.
            if ((waited >= drainSettle && pendingInput() == 0) || waited >= drainLimit)
                break;
        }

        // Work out what to wait for and for how long.
        std::optional<TimePoint> wake;
        auto wakeAt = [&](TimePoint t) {
            if (!wake || t < *wake)
                wake = t;
        };
        const bool lineQuiet = now < m_lineQuietUntil;
        // POLLOUT is asked for only when something is due; an idle line is writable, so poll would
        // return at once over and over.
        bool wantWrite = false;
        TimePoint due;
        // Must be asked on each pass, as the call also starts a new front burst's delay. It leaves
        // due unset for an empty queue, hence the second test.
        if (headDue(now, &due))
            wantWrite = true;
        else if (!m_out.empty())
            wakeAt(due);
        if (flooding(now)) {
            // Wakes at the end even when the line is full, so that FLOOD end is reported on time.
            wakeAt(m_floodEnd);
            if (floodDue(now, &due))
                wantWrite = true;
            else
                wakeAt(due);
        }
        if (lineQuiet) {
            wantWrite = false;
            wakeAt(m_lineQuietUntil);
        }
        if (!m_rx.empty())
            wakeAt(m_lastRx + kFrameSilence);
        if (m_swapAt)
            wakeAt(*m_swapAt);
        // No event tells when the tool has read the bytes, so the drain looks again every 10 ms.
        if (m_draining)
            wakeAt(now + milliseconds(10));

        pollfd fds[3];
        nfds_t nfds = 0;
        // The signal pipe is entry 0 on each pass; the others may be missing, so their places are
        // kept in variables, -1 when absent.
        fds[nfds++] = {g_signalPipe[0], POLLIN, 0};
        int lineIndex = -1, stdinIndex = -1;
        // Left out altogether while quiet, because poll reports a hang-up even with no events
        // asked for.
        if (!lineQuiet) {
            lineIndex = int(nfds);
            fds[nfds++] = {m_master, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
        }
        if (m_stdinOpen) {
            stdinIndex = int(nfds);
            fds[nfds++] = {STDIN_FILENO, POLLIN, 0};
        }

        int timeout = -1;
        if (wake) {
            const auto us = std::chrono::duration_cast<microseconds>(*wake - now).count();
            // Rounded up: 1041 µs become 2 ms. Rounding down would wake before the deadline and
            // turn the last fraction of a millisecond into polls with timeout 0. The cap of a
            // minute just means an extra pass.
            timeout = us <= 0 ? 0 : int(std::min<long long>((us + 999) / 1000, 60'000));
        }
        int r = poll(fds, nfds, timeout);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            systemError("poll");
            return 1;
        }
        // poll may have slept for long, and the old time would make the pacing and the silence
        // test wrong.
        now = SteadyClock::now();

        if (fds[0].revents) {
            char c[64];
            while (read(g_signalPipe[0], c, sizeof c) > 0) {}
            break;
        }
        if (lineIndex >= 0) {
            const short rev = fds[lineIndex].revents;
            // Waiting bytes are read first even when a hang-up is reported with them; readMaster
            // notes the hang-up itself when it gets there.
            if (rev & POLLIN)
                readMaster(now);
            else if (rev & (POLLHUP | POLLERR | POLLNVAL))
                m_lineQuietUntil = now + kRetryAfterHangup;
            // readMaster may have just started a pause, so that is tested again before writing.
            if ((rev & POLLOUT) && now >= m_lineQuietUntil) {
                // Write until the line is full or there is nothing due.
                for (int i = 0; i < 64; ++i) {
                    TimePoint d;
                    if (!headDue(now, &d) && !floodDue(now, &d))
                        break;
                    if (!writeSome(now))
                        break;
                    now = SteadyClock::now();
                }
            }
        }
        // Any event counts, since a closed pipe may report POLLHUP without POLLIN; the read then
        // finds the end.
        if (stdinIndex >= 0 && fds[stdinIndex].revents)
            handleStdin();
    }
    // Taken here because the destructor closes the line, after which there is nothing left to
    // count.
    emitLine("CLOSE unread=" + std::to_string(pendingInput()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 0 && argv[0][0])
        g_program = std::filesystem::path(argv[0]).filename().string();
    const Options opt = parseOptions(argc, argv);

    // A reader that closes stdout early would otherwise kill the program in the middle of a report
    // and leave the --link behind.
    std::signal(SIGPIPE, SIG_IGN);
    // The pipe exists before the handlers are set, because onSignal writes to it. Both ends are
    // non-blocking: a full pipe must not stop the handler, and run empties it until read fails.
    if (pipe(g_signalPipe) < 0 || !setFlags(g_signalPipe[0], FD_CLOEXEC, O_NONBLOCK)
        || !setFlags(g_signalPipe[1], FD_CLOEXEC, O_NONBLOCK)) {
        systemError("pipe");
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    // A local object, so its destructor runs on both returns, removes the link and closes the
    // line.
    Simulator sim(opt);
    if (!sim.open())
        return 1;
    return sim.run();
}

#endif
