/*
 * Maps speed names to codes and codes to bits per second by searching one small table, and derives
 * from the rate how much one send may carry. A failed search gives 0.
 */
#include "serial/ComPort.h"

#include <array>

namespace {

struct BaudEntry {
    const char *name;
    quint8 code;
    qint32 rate;
};

// The speed codes of the serial component; code 0 (a custom rate) is never used.
constexpr std::array<BaudEntry, 15> kBaudTable{{
    {"br110", 1, 110},
    {"br300", 2, 300},
    {"br600", 3, 600},
    {"br1200", 4, 1200},
    {"br2400", 5, 2400},
    {"br4800", 6, 4800},
    {"br9600", 7, 9600},
    {"br14400", 8, 14400},
    {"br19200", 9, 19200},
    {"br38400", 10, 38400},
    {"br56000", 11, 56000},
    {"br57600", 12, 57600},
    {"br115200", 13, 115200},
    {"br128000", 14, 128000},
    {"br256000", 15, 256000},
}};

} // namespace

quint8 BaudNameToCode(const QString &name)
{
    for (const BaudEntry &e : kBaudTable) {
        if (name == QLatin1String(e.name))
            return e.code;
    }
    return 0;
}

qint32 BaudCodeToRate(quint8 code)
{
    for (const BaudEntry &e : kBaudTable) {
        if (e.code == code)
            return e.rate;
    }
    return 0;
}

int maxSendBytes(quint8 code)
{
    // Code 7: 9600 / 10 * 5000 / 2 / 1000 = 2400 bytes. Code 13 would give 28800 and is cut to
    // 4096; an unknown code has rate 0 and gets 18.
    const qint64 perHalfDeadline = qint64(BaudCodeToRate(code)) / 10 * kMaxWriteMs / 2 / 1000;
    return int(qBound(qint64(18), perHalfDeadline, qint64(4096)));
}
