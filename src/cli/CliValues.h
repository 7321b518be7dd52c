#pragma once
#include "session/Panels.h"
#include "session/Replies.h"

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
