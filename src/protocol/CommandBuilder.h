#pragma once
#include "protocol/Fields.h"

#include <QString>
#include <QStringList>

// A parameter-setting frame made from the builder fields.
struct BuiltCommand {
    QStringList items; // the 18 items in frame order (pub_CmdField)
    QString text;      // the items joined by one space
};

// Builds the frame from the fields as they stand, without validating them. A field
// shorter than its byte range gives a shorter or empty item; a malformed item goes
// into the text unchanged and counts -1 in the checksum (an empty one counts 0).
BuiltCommand buildCommand(const BuilderFields &fields);

// Outcome of recomputing byte 18 of the text in the command field.
struct ChecksumResult {
    QStringList trafficLines; // "总和<sum>", "余数<r>", "校验码:<XX>"
    int sum = 0;              // the sum of the pairs
    int remainder = 0;        // the sum modulo 256
    QString checksum;         // the two hex digits
    bool replaced = false;    // whether the command field gets the new byte 18
    QString cmd1;             // the new command-field text (unchanged when !replaced)
    QString status;           // status message
};

// Sums the pairs of the compact text except the last one (half the length minus
// one, rounded to even). A text of at least 50 characters keeps its first 51 and
// gets the new checksum appended; a shorter one stays as it is.
ChecksumResult checksumTool(const QString &cmd1);

// Field checks: the message of the last failing test, or an empty text when every
// test passes. They only report; they never change the field.
QString checkNodeId(const QString &text);
QString checkNetId(const QString &text);
// The channel's range is told in decimal in the window (its specified texts) or in
// hex, the digits the field takes (yunfanrf-cli).
enum class RangeDigits { Decimal, Hex };
QString checkChannel(const QString &text, const QString &modeType, RangeDigits digits = RangeDigits::Decimal);
QString checkUserDef(const QString &text);
