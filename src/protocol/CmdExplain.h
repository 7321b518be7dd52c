#pragma once
#include <QString>
#include <QStringList>

struct Pub;

// Everything the command analysis dialog shows for one command text, worked out
// without any widget so that it can be checked on its own.
struct CmdExplanation {
    enum class Outcome {
        Frame,        // 36 hex digits: a whole 18-byte frame, explained field by field
        VersionReply, // 6 digits: the three-byte version reply of QD_47A and 星KVL
        WrongLength   // anything else
    };
    Outcome outcome = Outcome::WrongLength;

    QString title;       // window title, e.g. （星KV）模块 命令字解析
    QString typeCaption; // SM_ModeType

    // Rows 1 to 18 (index 0 to 17): the byte field's text and its hint.
    QStringList byteTexts;
    QStringList byteHints;

    // SM_0 to SM_6 (index 0 to 6).
    QStringList explanations;

    // Captions of the meaning labels that depend on the type (the design caption
    // where the type leaves it alone).
    QString powerCaption;   // LC_8
    QString baudCaption;    // LC_10
    QString channelCaption; // LC_12

    // 星KV has no module ID and no user data: LC_3, SM_1, LC_14 and SM_6 are hidden.
    bool hideIdAndUserData = false;
};

// Design captions of the type-dependent meaning labels.
QString designPowerCaption();
QString designBaudCaption();
QString designChannelCaption();

// Design caption of the meaning label that starts at a row (1 to 18); empty for the
// second row of a two-byte field (4, 6, 15) and for any other number.
QString designMeaningCaption(int row);

// The caption the dialog shows for a row in an explanation: the type's caption for
// rows 8, 10 and 12, the design caption otherwise; empty where there is none or the
// label is hidden for the type (module ID and user data of 星KV).
QString meaningCaption(const CmdExplanation &e, int row);

// Explains text (spaced or compact hex; every space is dropped first) as a frame of
// the given module type, naming powers, baud rates and frequencies from the display
// tables in pub. Lengths and positions count GBK bytes, as everywhere hex text is
// cut. A code outside the type's range, or outside the table actually filled, gives
// the error text of its field; nothing here fails. For a value that is not a module
// type the captions stay at their design texts, the power reads as out of range,
// the baud rate is not explained and the channel is shown as its hex code.
CmdExplanation explainCommand(const QString &text, const QString &type, const Pub &pub);

// A whole text read as a decimal number with an optional leading + or -, or -1 when
// it is not one (empty, other characters, white space, or out of int range).
int decimalOrMinusOne(const QString &t);
