/*
 * Turns the command line into one Options value and converts between line speeds and termios
 * codes. parseOptions offers each word to three takers in turn, for the module, the faults and the
 * control options, and the first that knows the name stores the value. They share an OptionWord,
 * which moves the loop's index forward when a value stands in the next word. A wrong value ends
 * the program through usageError, so parseOptions returns only when every word was accepted. The
 * speed table at the end serves both the check of --only-baud here and the simulator's look at the
 * line.
 */
#include "Options.h"

#include "BuildInfo.h"
#include "profiles/ModuleTypes.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <termios.h>

namespace modsim {

namespace {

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
                      "  --restart-after-set MS  after confirming a setting, hear nothing for MS ms\n"
                      "                      (the module restarts with its new values)\n"
                      "  --skip-every N      leave every N-th frame unanswered (a loose contact)\n"
                      "  --query-command HH  the command byte of the query's reply (hex, default 5C);\n"
                      "                      5B answers a query as a setting's confirmation\n"
                      "  --confirm-command HH the command byte of a setting's confirmation (hex,\n"
                      "                      default 5B); 5C answers a setting as a query would\n"
                      "  --echo              the line sends back every byte the tool writes, at once\n"
                      "                      (a loopback jumper, an RS-485 adapter); with --silent\n"
                      "                      there is no module behind it\n"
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
                      "                                     KV: version= is the version text,\n"
                      "                                     escapes as --version-text (\\x20 a\n"
                      "                                     space)\n"
                      "                        swap MS [KEY=VALUE ...]  the module is taken off and,\n"
                      "                                     MS ms later, another is plugged in\n"
                      "                                     (as insert)\n"
                      "                        on HH COMMAND  run COMMAND (one of these) when the\n"
                      "                                     next frame with command byte HH comes,\n"
                      "                                     before it is answered: 'on 59 swap 200'\n"
                      "                                     takes the module off as its version is\n"
                      "                                     read; 'on 5A on 5C remove' arms the\n"
                      "                                     second trigger at the setting\n"
                      "                        quit\n"
                      "  --help              this text\n"
                      "  --version           the program's version\n"
                      "Runs until SIGTERM/SIGINT (or quit / end of stdin with --stdin-control).\n";

// Being noreturn is what lets the callers use an optional right after testing it, with no else
// branch. The text goes to stderr because the reader of stdout expects the PTY line first.
[[noreturn]] void usageError(const std::string &msg)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", g_program.c_str(), msg.c_str(), g_program.c_str());
    std::exit(2);
}

// opt serves only the message; the caller passes the option's name so that the user sees which
// value was refused.
uint16_t parseHex16(const std::string &opt, const std::string &v)
{
    const auto value = hex16(v);
    if (!value)
        usageError(opt + " needs 1 to 4 hex digits, got '" + v + "'");
    return *value;
}

// The callers that narrow the result to uint8_t, int or uint32_t rely on min and max to keep it in
// the target's range; widen a range only together with the field's type.
long parseNumber(const std::string &opt, const std::string &v, long min, long max)
{
    const auto n = number(v, min, max);
    if (!n)
        usageError(opt + " needs a number from " + std::to_string(min) + " to " + std::to_string(max) + ", got '" + v
                   + "'");
    return *n;
}

uint8_t oneHexByte(const std::string &opt, const std::string &v)
{
    // The size test refuses a value of several bytes instead of using the first and dropping the
    // rest.
    const auto b = parseHexBytes(v);
    if (!b || b->size() != 1)
        usageError(opt + " needs one hex byte, got '" + v + "'");
    return (*b)[0];
}

Bytes unescape(const std::string &opt, const std::string &v)
{
    // Receives the reason for a refusal, which becomes the end of the error message.
    std::string why;
    const std::optional<Bytes> bytes = unescapeText(v, &why);
    if (!bytes)
        usageError(opt + ": " + why);
    return *bytes;
}

// The option being read: its name, and its value as "--name=value" or the next word.
class OptionWord {
public:
    // Keeps a reference to the words and a pointer to the loop's index, so both must outlive this
    // object. name is a copy because it may be shortened.
    OptionWord(const std::vector<std::string> &args, size_t *i) : name(args[*i]), m_args(args), m_i(i)
    {
        // Only words with two dashes are split, and at the first '=': "--link=a=b" gives the name
        // "--link" and the value "a=b". "-h" stays whole.
        if (name.rfind("--", 0) == 0) {
            auto eq = name.find('=');
            if (eq != std::string::npos) {
                m_inlineValue = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
        }
    }

    // The option's value, the next word unless given with '='.
    std::string value()
    {
        // Tests whether a value was given, not whether it has text: "--link=" yields an empty
        // string and leaves the next word alone.
        if (m_inlineValue)
            return *m_inlineValue;
        if (*m_i + 1 >= m_args.size())
            usageError(name + " needs a value");
        // Steps the loop's index onto the value, so that the loop's own increment then passes it.
        // With "--id 12AB --echo" the index goes from 0 to 1 here and the loop goes on at 2. A
        // second call for the same option would take one more word, so call this once and keep the
        // result.
        return m_args[++*m_i];
    }

    // An option without a value: one given with '=' is an error.
    void flag() const
    {
        // Refuses "--echo=0", which would otherwise switch the echo on.
        if (m_inlineValue)
            usageError(name + " takes no value");
    }

    // The word as given.
    const std::string &word() const { return m_args[*m_i]; }

    // The option without its "=value" part, which the takers compare with the names they know.
    std::string name;

private:
    const std::vector<std::string> &m_args;
    // The index of the loop in parseOptions. word() reads through it too, so it gives the option
    // itself only until value() has moved on.
    size_t *m_i;
    // Empty when the word had no '=', which is different from an empty value after one.
    std::optional<std::string> m_inlineValue;
};

// The options of the module at start; false when w is none of them.
bool takeModuleOption(Options &o, OptionWord &w)
{
    const std::string &name = w.name;
    if (name == "--type") {
        // The tool's and yunfanrf-cli's parser, so that every form they take works here.
        const std::string t = w.value();
        // The names may hold a non-ASCII character, so the word is decoded by the locale's
        // encoding; t keeps the bytes as typed for the error message.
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
        // These start values are optionals in Options, so a given 0 remains distinct from an
        // option that was left out.
        o.id = parseHex16(name, w.value());
    } else if (name == "--net") {
        o.net = parseHex16(name, w.value());
    } else if (name == "--user") {
        o.user = parseHex16(name, w.value());
    } else if (name == "--power") {
        // The range 0 to 255 makes the cast to one byte lossless; the same holds for the two codes
        // below.
        o.power = uint8_t(parseNumber(name, w.value(), 0, 255));
    } else if (name == "--baud") {
        o.baud = uint8_t(parseNumber(name, w.value(), 0, 255));
    } else if (name == "--channel") {
        o.channel = uint8_t(parseNumber(name, w.value(), 0, 255));
    } else if (name == "--version-reply") {
        // Kept in a variable because the error message needs it again and value() may be called
        // only once.
        const std::string v = w.value();
        auto b = parseHexBytes(v);
        if (!b || b->empty())
            usageError("--version-reply needs hex bytes, got '" + v + "'");
        o.versionReply = *b;
    } else if (name == "--version-text") {
        o.versionText = unescape(name, w.value());
    } else {
        return false;
    }
    return true;
}

// The faults; false when w is none of them.
bool takeFaultOption(Options &o, OptionWord &w)
{
    const std::string &name = w.name;
    if (name == "--silent") {
        w.flag();
        o.silent = true;
    } else if (name == "--keep-settings") {
        w.flag();
        o.keepSettings = true;
    } else if (name == "--slow") {
        w.flag();
        o.slow = true;
    } else if (name == "--baud-rate") {
        // The lower bound matters: the Simulator divides 10,000,000 by this rate to get the
        // microseconds per byte, 1041 at 9600. The upper bound still leaves 1 microsecond.
        o.baudRate = parseNumber(name, w.value(), 1, 10000000);
    } else if (name == "--split") {
        // 0 is a real setting here, unlike the default of -1: the reply is still queued as two
        // halves, with no pause between them. The upper limit is one hour in milliseconds.
        o.splitMs = int(parseNumber(name, w.value(), 0, 3600000));
    } else if (name == "--delay") {
        o.delayMs = int(parseNumber(name, w.value(), 0, 3600000));
    } else if (name == "--confirm-delay") {
        o.confirmDelayMs = int(parseNumber(name, w.value(), 0, 3600000));
    } else if (name == "--restart-after-set") {
        o.restartAfterSetMs = int(parseNumber(name, w.value(), 0, 3600000));
    } else if (name == "--skip-every") {
        // Starts at 2 because the simulator skips a frame when its running count divides by N: 3
        // drops the 3rd, 6th and 9th, while 1 would drop them all.
        o.skipEvery = parseNumber(name, w.value(), 2, 1000000);
    } else if (name == "--query-command") {
        o.queryCommand = oneHexByte(name, w.value());
    } else if (name == "--confirm-command") {
        o.confirmCommand = oneHexByte(name, w.value());
    } else if (name == "--echo") {
        w.flag();
        o.echo = true;
    } else if (name == "--garbage") {
        w.flag();
        o.garbage = true;
    } else if (name == "--flood") {
        const std::string v = w.value();
        char *end = nullptr;
        // strtod sets errno on a range error but does not clear it on success, so an old value
        // would look like a failure.
        errno = 0;
        double s = std::strtod(v.c_str(), &end);
        // The empty text needs its own test, since strtod then stops at the terminator just as
        // after a good number. *end catches trailing text such as "5s", and !(s > 0) also refuses
        // NaN, for which s <= 0 would be false. The limit is one day in seconds.
        if (v.empty() || errno || *end || !(s > 0) || s > 86400)
            usageError("--flood needs a number of seconds, got '" + v + "'");
        o.floodSeconds = s;
    } else if (name == "--flood-now") {
        w.flag();
        o.floodNow = true;
    } else if (name == "--exit-after") {
        // 0 is not accepted because in Options it means that the simulator does not exit by count.
        o.exitAfter = parseNumber(name, w.value(), 1, 1000000000);
    } else if (name == "--seed") {
        // A given seed, 0 included, makes the random bytes repeatable; without one the Simulator
        // draws its seed from random_device.
        o.seed = uint32_t(parseNumber(name, w.value(), 0, 0xFFFFFFFFL));
    } else if (name == "--only-baud") {
        const std::string v = w.value();
        const auto n = number(v, 1, 10000000);
        // The simulator compares this speed with what speedRate finds for the line, so a speed
        // outside the table could never match and no byte would be heard.
        if (!n || !speedCode(*n))
            usageError("--only-baud needs a line speed such as 9600, got '" + v + "'");
        o.onlyBaud = *n;
    } else if (name == "--only-mode") {
        const std::string v = w.value();
        if (v != "A" && v != "B" && v != "a" && v != "b")
            usageError("--only-mode needs A or B, got '" + v + "'");
        // Stored in upper case because the simulator compares it with 'A' and 'B'. The cast is
        // needed since toupper is undefined for negative char values.
        o.onlyMode = char(std::toupper(static_cast<unsigned char>(v[0])));
    } else {
        return false;
    }
    return true;
}

// The control options, --help and --version; false when w is none of them.
bool takeControlOption(Options &o, OptionWord &w)
{
    const std::string &name = w.name;
    // Acts as soon as it is reached: a wrong option before it has already ended the program with
    // 2, and the words after it are not read.
    if (name == "--help" || name == "-h") {
        w.flag();
        std::printf("usage: %s [options]\n", g_program.c_str());
        std::fputs(kUsage, stdout);
        std::exit(0);
    } else if (name == "--version") {
        w.flag();
        std::printf("%s %s\n", g_program.c_str(), YF_VERSION_TEXT);
        std::exit(0);
    } else if (name == "--stdin-control") {
        w.flag();
        o.stdinControl = true;
    } else if (name == "--link") {
        o.link = w.value();
        // An empty link means "make no symlink" to Simulator::open, so "--link=" would otherwise
        // be ignored without a word.
        if (o.link.empty())
            usageError("--link needs a path");
    } else {
        return false;
    }
    return true;
}

} // namespace

// An option given twice takes its last value, as each one simply overwrites its field.
Options parseOptions(int argc, char **argv)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        OptionWord w(args, &i);
        // A taker that does not know the name returns false without calling value(), so the index
        // is unmoved for the next taker and word() still gives the unknown option as typed.
        if (!takeModuleOption(o, w) && !takeFaultOption(o, w) && !takeControlOption(o, w))
            usageError("unknown option '" + w.word() + "'");
    }
    // Checked after the loop so that the two options may come in either order. Without a duration
    // startFlood returns at once and --flood-now would do nothing.
    if (o.floodNow && o.floodSeconds <= 0)
        usageError("--flood-now needs --flood SECONDS");
    return o;
}

namespace {

// Pairs each rate with its termios constant, whose numeric value need not be the rate. A speed
// added here is at once accepted by --only-baud and recognised on the line. Keep 0 out of both
// columns, as the lookups return it for "not found".
const struct {
    long rate;
    speed_t code;
} kSpeeds[] = {{110, B110},   {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},     {4800, B4800},
               {9600, B9600}, {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};

} // namespace

// Matches exactly and does not round to a near speed: 9600 gives B9600, 9601 gives 0. The plain
// unsigned result lets Options.h do without termios.h.
unsigned speedCode(long bitsPerSecond)
{
    for (const auto &s : kSpeeds)
        if (s.rate == bitsPerSecond)
            return s.code;
    return 0;
}

// The way back, used on the speed the tool has set. For a code outside the table the 0 differs
// from any accepted --only-baud, so the bytes count as garbled and are reported with baud=0.
long speedRate(unsigned code)
{
    for (const auto &s : kSpeeds)
        if (s.code == code)
            return s.rate;
    return 0;
}

} // namespace modsim
