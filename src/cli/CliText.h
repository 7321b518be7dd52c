#pragma once
#include "cli/CliValues.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

struct CmdExplanation;
struct ChecksumResult;

// The analysis dialog as text: the title, then for a whole frame one row per byte
// (number, digits, hint, meaning caption, explanation), otherwise the outcome.
QStringList explanationLines(const CmdExplanation &e);
QJsonObject explanationJson(const CmdExplanation &e);

// The checksum tool as text: its three traffic lines, the command field when the
// tool replaced byte 18, and its status message.
QStringList checksumLines(const ChecksumResult &r);
QJsonObject checksumJson(const ChecksumResult &r);

// "RF Power:1E(20dBm)": each field as its read-out label shows it.
QStringList readOutLines(const QList<ReadOutField> &fields);
// {"net_id": "5566", "power": "1E(20dBm)", ...} and the bytes' values {"power": 30, ...}.
QJsonObject readOutJson(const QList<ReadOutField> &fields);
QJsonObject readOutCodes(const QList<ReadOutField> &fields);

// The production log: one CSV line per module, fields quoted where they need it, CR LF
// at the end. The columns: index (counted over the series), time, port, type, version,
// module ID, network ID, power, air baud, channel, user data, result, reason (the FAIL
// message), batch; module ID and user data are empty for 星KV. A log begun by an
// earlier version of the program keeps its columns: time, port, type, version,
// network ID, power, air baud, channel, result.
struct LogRecord {
    int index = 0;
    QDateTime time;
    QString port;
    QString type;
    QString version;
    QString moduleId;
    QString netId;
    QString power;
    QString airBaud;
    QString channel;
    QString userData; // the read-back's bytes 14 and 15 in hex
    QString result;   // OK or FAIL
    QString reason;   // why it failed; empty when OK
    QString batch;
};
enum class LogLayout { Current, Earlier };
QString csvHeader(LogLayout layout = LogLayout::Current);
QString csvLine(const LogRecord &r, LogLayout layout = LogLayout::Current);
