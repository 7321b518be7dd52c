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
    QString port;             // --port DEVICE
    QString type;             // module type name (ModeType), from --type or the edition
    int baud = 9600;          // --baud: the serial line's speed
    bool modeB = false;       // --mode B: RTS/CTS handshake
    int timeoutMs = 500;      // --timeout MS: how long a reply may take to begin
    bool json = false;        // --json
    QString logFile;          // --log FILE (series only)
    bool help = false;        // --help
    bool showVersion = false; // --version
    QString command;          // query, version, set, reset, restart, send, explain, checksum, series
    QStringList args;         // the words after the command
};

struct CliParse {
    std::optional<CliOptions> options; // set when the command line is usable
    QString error;                     // otherwise the one line that says why
};

// Reads the arguments (without the program name). Options may stand before or after
// the command, as "--name value" or "--name=value"; "--" ends the options. Checks
// everything that does not depend on the command's own words: a known command, a
// port for the commands that need one, the type, the line speed and the mode.
CliParse parseCliOptions(const QStringList &arguments, const QString &defaultType);

// Whether a command talks to the module (and so needs --port).
bool commandNeedsPort(const QString &command);

// The --help text; defaultType is the type used without --type ("-": none).
QString cliUsage(const QString &defaultType);
