#pragma once
#include "protocol/Fields.h"

#include <QString>

struct Pub;

// What a query reply shows after each read-out label's field name: the received
// digits, with the meaning from the display tables where the type has one.
struct QueryReadOut {
    QString moduleId; // lb_A: bytes 3-4
    QString netId;    // lb_B: bytes 5-6
    QString power;    // lb_C: byte 8, e.g. "1E(20dBm)" or "0F(返回参数错误)"
    QString baud;     // lb_D: byte 10, e.g. "04(9600bps)"
    QString channel;  // lb_E: byte 12; "14(433.92MHz)" for 星KV, the bare digits otherwise
};

// Field name of a read-out label, as its hint holds it: "模块ID:", "组网ID:",
// "RF Power:", "波特率:", "RF信道:", "模块版本号：". A decoded value follows it.
QString readOutFieldName(ReadOut label);

// Decodes a query reply given as compact hex text. A short reply gives only the
// characters it has (possibly none) for each field. Never fails.
QueryReadOut decodeQuery(const Pub &pub, const QString &compact, const QString &modeType);

// True when the type answers a version read with printable text (星KV), false when
// with three bytes read as numbers.
bool versionIsText(const QString &modeType);

// Version text of a reply given as compact hex text. 星KV: the reply as characters.
// Other types: bytes 1 to 3 read as decimal numbers, "a.bc" (01 02 03 gives 1.23).
// Throws AppError "'xx' is not a valid integer value" for the first of those three
// pairs that is not a decimal number (a letter A-F, or an empty pair of a short reply).
QString decodeVersion(const QString &compact, const QString &modeType);
