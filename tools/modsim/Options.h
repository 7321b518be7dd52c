#pragma once
// The simulator's command line.

#include "Module.h"
#include "Text.h"

#include <cstdint>
#include <optional>
#include <string>

namespace modsim {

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
    int splitMs = -1;
    int delayMs = 0;
    int confirmDelayMs = 0;
    int restartAfterSetMs = 0; // after confirming a setting, deaf for this long (it restarts)
    long skipEvery = 0;        // every N-th frame goes unanswered (a loose contact); 0: none
    uint8_t queryCommand = 0x5C;
    uint8_t confirmCommand = 0x5B;
    bool echo = false;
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

// Reads the options; --help prints the usage and --version the program's version and
// both exit with 0, a wrong option says why on stderr and exits with 2.
Options parseOptions(int argc, char **argv);

// The termios code of a line speed; 0 for a speed the line cannot be set to.
unsigned speedCode(long bitsPerSecond);
// The line speed of a termios code, in bit/s; 0 when unknown.
long speedRate(unsigned code);

} // namespace modsim
