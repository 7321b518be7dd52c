#pragma once
#include <QString>
#include <QStringList>

#include <optional>

// Exit codes of yunfanrf-cli.
enum CliExit : int {
    ExitDone = 0,         // done (and verified, where the command verifies)
    ExitFailed = 1,       // the module did not answer, or the read-back differs
    ExitUsage = 2,        // usage error or invalid value; nothing was sent
    ExitPort = 3,         // the port cannot be opened, or was lost (series: or the log cannot be written)
    ExitInterrupted = 130 // Ctrl+C (or SIGTERM) during a single command
};

// What the command line asks for.
struct CliOptions {
    QString port;                          // --port DEVICE; left out: the one USB adapter (chooseAdapter)
    QStringList ports;                     // every --port in order (series may have several); port is the first
    QString type;                          // module type name (ModeType), from --type or the edition
    bool typeGiven = false;                // --type was given (else a settings file's type may stand)
    int baud = 9600;                       // --baud: the serial line's speed
    bool modeB = false;                    // --mode B: RTS/CTS handshake
    int timeoutMs = 500;                   // --timeout MS: how long a reply may take to begin
    bool json = false;                     // --json
    QString logFile;                       // --log FILE (series only)
    QString saveFile;                      // --save FILE (query only): the settings read, as a file
    QString fromFile;                      // --from FILE (set, series set, series check): the settings, from a file
    QString bell = QStringLiteral("fail"); // --bell ok|fail|none (series): which result rings
    int count = 0;                         // --count N (series): end after N modules; 0: until Ctrl+C
    bool stopOnFail = false;               // --stop-on-fail (series): end at the first FAIL
    int retries = 0;                       // --retries N (series set): set a failed module again, up to N times
    int settleMs = 3000;                   // --settle MS (set, series set): how long a read-back waits for a
                                           // module that restarts after its setting
    QString batch;                         // --batch NAME (series): the batch, in every log line and report
    bool checkOnly = false;                // series check: verify each module, write nothing
    bool help = false;                     // --help
    bool showVersion = false;              // --version
    QString command;                       // query, version, set, reset, restart, send, explain, checksum, series,
                                           // ports, detect
    QStringList args;                      // the words after the command
};

struct CliParse {
    std::optional<CliOptions> options; // set when the command line is usable
    QString error;                     // otherwise the one line that says why
};

// Reads the arguments (without the program name). Options may stand before or after
// the command, as "--name value" or "--name=value"; "--" ends the options. Checks
// everything that does not depend on the command's own words: a known command, the
// type, the line speed and the mode. A port left out is chosen when the command runs.
CliParse parseCliOptions(const QStringList &arguments, const QString &defaultType);

// The short options as their long forms: -p DEVICE (also -pDEVICE), -t TYPE, -b N,
// -h, -V. Words after "--", and the value of an option that takes one, stay as they are.
QStringList expandShortOptions(const QStringList &arguments);

// Whether a series rings the bell for a module with this result (--bell).
bool bellRings(const QString &bell, bool ok);

// Whether a command talks to the module (and so needs --port).
bool commandNeedsPort(const QString &command);

// The --help text; defaultType is the type used without --type ("-": none).
QString cliUsage(const QString &defaultType);
