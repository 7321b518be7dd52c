#pragma once
#include "session/Panels.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct Pub;

// The words of "set netid=HHHH power=N airbaud=N channel=HH [nodeid=HHHH userdata=HHHH]"
// as the builder fields of the window they stand for.
struct SetParse {
    std::optional<BuilderFields> fields;
    QString error; // the first fault, when fields is empty
};

// Keys in any letter case. Hex values are upper-cased, as the window's fields do, and
// checked with the window's field checks (their messages are the errors); power and
// airbaud are the codes of the type's lists. nodeid and userdata default to 0000 and
// do not exist for 星KV (the window hides them).
SetParse parseSetArguments(const QStringList &words, const QString &type);

// The bytes of send's argument: hex digits (spaces between them allowed, the words
// joined by spaces), an even count, at most one reply's worth (1024 bytes).
struct HexParse {
    std::optional<QByteArray> bytes;
    QString error;
};
HexParse parseSendHex(const QStringList &words);

// How a reply reads as a settings frame: 18 bytes with the flag AA and a checksum that
// is the sum of bytes 1 to 17.
enum class FrameShape { Frame, BadChecksum, NotFrame };
FrameShape settingsFrameShape(const QByteArray &reply);
// What is wrong with a reply that is not a good frame; empty for a good one.
QString frameShapeProblem(const QByteArray &reply);

// The reply a command takes out of a piece of received bytes (bytes up to a pause);
// empty when the piece holds none. A piece may hold several whole frames when a late
// answer to an earlier frame runs into this one's; the last frame of the kind counts.
// A query's answer: a good settings frame with the command byte 5C.
QByteArray queryReplyIn(const QByteArray &piece);
// A setting's confirmation: a good settings frame with the command byte 5B.
QByteArray confirmationIn(const QByteArray &piece);
// A version or restart answer: anything but whole settings frames.
QByteArray textReplyIn(const QByteArray &piece);
// What is wrong with bytes taken as a query's answer: frameShapeProblem, or for a good
// frame of another command "回复不是查询的应答（命令字节5B）"; empty for a good answer.
QString queryReplyProblem(const QByteArray &reply);

// One decoded field of a settings frame, as its read-out label shows it.
struct ReadOutField {
    QString key;   // JSON name: module_id, net_id, power, air_baud, channel
    QString name;  // the label's field name, e.g. "RF Power:"
    QString value; // the decoded value, e.g. "1E(20dBm)"
    int code = -1; // the byte's value (power, air baud, channel), or -1
};

// The fields of a query reply the window's labels show for the type: module ID (not
// for 星KV), network ID, RF power, air baud rate, RF channel. Decoded with the
// window's decoder.
QList<ReadOutField> readOutFields(const Pub &pub, const QByteArray &reply, const QString &type);

// A field of a setting frame whose read-back differs.
struct Mismatch {
    QString name;         // field name as the label shows it, or "自定义数据:"
    QString wanted;       // decoded from the setting frame
    QString got;          // decoded from the read-back
    QString text() const; // "组网ID:应为1234，回读为0000"
};

// Compares the fields a setting frame sets with a read-back query reply (both 18
// bytes): module ID and user data (not for 星KV), network ID, power, air baud, channel.
QList<Mismatch> settingMismatches(const Pub &pub, const QByteArray &sent, const QByteArray &readBack,
                                  const QString &type);
