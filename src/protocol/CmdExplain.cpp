/*
 * Turns the text of a command into the strings the analysis dialog shows. explainCommand picks the
 * captions for the module type, drops the spaces, and uses the length in GBK bytes to tell a whole
 * frame from a version reply or a wrong length. A whole frame is cut into 18 pairs, and the
 * helpers translate the pairs of the separate fields through the display tables in Pub, which must
 * be filled beforehand for names to appear. Unreadable numbers travel as -1, which the range test
 * rejects, so bad input ends as an error text and not as a failure.
 */
#include "protocol/CmdExplain.h"

#include "core/Pub.h"
#include "core/TextFile.h"
#include "profiles/ModuleTypes.h"
#include "protocol/HexCodec.h"

#include <limits>

namespace {

constexpr int kFrameBytes = 18;
constexpr int kExplanations = 7;

// Entry code of table when 0 <= code <= limit and the table holds it.
bool inTable(const QStringList &table, int code, int limit)
{
    // Both bounds are needed: limit is what the type allows, the size is what the table holds at
    // the moment. The code >= 0 test also catches the -1 of unreadable pairs before at() is
    // called.
    return code >= 0 && code <= limit && code < table.size();
}

QString powerText(int code, const QString &type, const Pub &pub)
{
    // For an unknown type the list is empty and the limit is -1, so every code gives the error
    // text.
    const QStringList &names = powerNames(pub, type);
    if (inTable(names, code, powerLimit(type)))
        return QStringLiteral("发射功率:") + names.at(code);
    return QStringLiteral("发射功率:设置错误.");
}

QString baudText(int code, const QString &type, const Pub &pub)
{
    // 6 is the last of the seven baud codes, 600bps to 38400bps.
    const bool known = inTable(pub.pub_BaudNames, code, 6);
    if (type == ModeType::QD_47A)
        return known ? QStringLiteral("波特率:") + pub.pub_BaudNames.at(code) : QStringLiteral("波特率:设置错误.");
    // This type has one fixed rate, so the table is not consulted: code 4 gives the rate, any
    // other code the note that it is fixed.
    if (type == ModeType::KVL)
        return code == 4 ? QStringLiteral("波特率:9600bps") : QStringLiteral("波特率固定9600bps)");
    if (type == ModeType::KV)
        return known ? QStringLiteral("波特率:") + pub.pub_BaudNames.at(code) : QStringLiteral("波特率设置错误)");
    return QString();
}

QString channelText(const QString &pair, const QString &type, const Pub &pub)
{
    // Outside 星KV the pair is shown as it stands, with no range check, because there is no
    // frequency table for those types.
    if (type != ModeType::KV)
        return QStringLiteral("通信信道:0x") + pair;
    // The pair is hex: "14" reads as 20 and names 433.92MHz, while "29" reads as 41 and gives the
    // error text.
    const int k = HexToInt(pair);
    if (inTable(pub.pub_FreqNames_KV, k, 40))
        return QStringLiteral("通信信道:") + pub.pub_FreqNames_KV.at(k);
    return QStringLiteral("通信信道设置错误)");
}

QString commandText(const QString &pair)
{
    // The comparison is exact, so letters must be capitals; any other pair shows as a dash.
    if (pair == QLatin1String("5A"))
        return QStringLiteral("设置");
    if (pair == QLatin1String("5B"))
        return QStringLiteral("设置确认(返回)");
    if (pair == QLatin1String("5C"))
        return QStringLiteral("查询");
    return QStringLiteral("-");
}

} // namespace

QString designPowerCaption()
{
    return QStringLiteral("RF Power 1Byte(0~14) ");
}

QString designBaudCaption()
{
    return QStringLiteral("Baud 1Byte(0~6)波特率");
}

QString designChannelCaption()
{
    return QStringLiteral("RF 信道 1Byte(0~127) ");
}

QString designMeaningCaption(int row)
{
    // Rows count from 1, as in the dialog, while the lists in CmdExplanation count from 0. A
    // two-byte field has its caption on its first row only.
    switch (row) {
    case 1:
        return QStringLiteral("0xaa （命令字节）【标志位】");
    case 2:
        return QStringLiteral("0x5A /5E（命令字节）【5A代表断电也保存】");
    case 3:
        return QStringLiteral("Self ID 2Byte( 模块 ID)");
    case 5:
        return QStringLiteral("Net ID 2Byte(组网 ID)");
    case 7:
    case 9:
    case 11:
    case 17:
        return QStringLiteral("Nc(保留)必须是 0x00  ");
    case 8:
        return designPowerCaption();
    case 10:
        return designBaudCaption();
    case 12:
        return designChannelCaption();
    case 13:
        return QStringLiteral("Nc(保留)必须是 0x00 ");
    case 14:
        return QStringLiteral("用户自定义数据 ");
    case 16:
        return QStringLiteral("Lenght 1Byte(0x12) 【命令字标准长度18位】");
    case 18:
        return QStringLiteral("CheckSum 1Byte(以上所有字节相加)保留低 8 位【通讯校验位】");
    default:
        return QString();
    }
}

QString meaningCaption(const CmdExplanation &e, int row)
{
    // Rows 8, 10 and 12 come from the explanation, so e should be a result of explainCommand; in a
    // default CmdExplanation these captions are empty.
    if (row == 8)
        return e.powerCaption;
    if (row == 10)
        return e.baudCaption;
    if (row == 12)
        return e.channelCaption;
    // Must come before the fallback below, which would return the design text for the hidden rows.
    if (e.hideIdAndUserData && (row == 3 || row == 14))
        return QString();
    return designMeaningCaption(row);
}

int decimalOrMinusOne(const QString &t)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))) {
        negative = t.at(i) == QLatin1Char('-');
        ++i;
    }
    // Covers both the empty text and a sign with no digits after it.
    if (i == t.size())
        return -1;
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
        // Stopping here keeps value small enough that the next multiplication by 10 cannot
        // overflow, however long the text is. 2147483648 itself is let through because it is valid
        // after a minus sign.
        if (value > qint64(1) << 31)
            return -1;
    }
    value = negative ? -value : value;
    // Rejects 2147483648 without a minus sign, the one value the loop lets through that does not
    // fit. A result of -1 may also come from the text "-1", so callers must treat it as invalid in
    // either case.
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return -1;
    return int(value);
}

CmdExplanation explainCommand(const QString &text, const QString &type, const Pub &pub)
{
    CmdExplanation e;
    e.title = QStringLiteral("（") + type + QStringLiteral("）模块 命令字解析");
    e.typeCaption = type;

    // Design texts go in first and the branches overwrite them, which leaves an unknown type with
    // complete captions.
    e.powerCaption = designPowerCaption();
    e.baudCaption = designBaudCaption();
    e.channelCaption = designChannelCaption();
    if (type == ModeType::QD_47A) {
        e.powerCaption = QStringLiteral("RF Power 1Byte(0~14)");
        e.baudCaption = QStringLiteral("Baud 1Byte(0~6)波特率");
    }
    if (type == ModeType::KVL) {
        e.powerCaption = QStringLiteral("RF Power 1Byte(0~4) ");
        e.baudCaption = QStringLiteral("Baud 1Byte(4)波特率");
    }
    if (type == ModeType::KV) {
        e.powerCaption = QStringLiteral("RF Power 1Byte(0~30) ");
        e.baudCaption = QStringLiteral("Baud 1Byte(0~6)波特率");
        e.channelCaption = QStringLiteral("RF 信道 1Byte(0~40) ");
        e.hideIdAndUserData = true;
    }

    // All 18 rows and 7 explanations exist before the length is known, so the assignments by index
    // below are valid and the dialog can read every row for any outcome. The hint set here remains
    // unless the text is a whole frame.
    for (int n = 0; n < kFrameBytes; ++n) {
        e.byteTexts.append(QString());
        e.byteHints.append(QStringLiteral("命令字长度异常"));
    }
    for (int n = 0; n < kExplanations; ++n)
        e.explanations.append(QString());

    const QByteArray t = toGbk(removeSpaces(text));
    if (t.size() == 2 * kFrameBytes) {
        e.outcome = CmdExplanation::Outcome::Frame;
        QStringList pair; // pair.at(n - 1) is byte n
        for (int n = 0; n < kFrameBytes; ++n) {
            // A pair that splits a double-byte character shows as the replacement
            // character and reads as not hex.
            const QString p = fromGbk(t.mid(2 * n, 2));
            pair.append(p);
            // The text shows hex and the hint adds the decimal value: "1E" gives "0x1E(30)", and a
            // pair that is not hex gives -1 in the brackets.
            e.byteTexts[n] = p;
            e.byteHints[n] =
                QStringLiteral("0x") + p + QLatin1Char('(') + QString::number(HexToInt(p)) + QLatin1Char(')');
        }
        // Indexes are one less than the byte number: pair.at(7) is byte 8, the power.
        e.explanations[0] = commandText(pair.at(1));
        e.explanations[1] = QStringLiteral("模块ID:0x") + pair.at(2) + pair.at(3);
        e.explanations[2] = QStringLiteral("网络ID:0x") + pair.at(4) + pair.at(5);
        e.explanations[3] = powerText(HexToInt(pair.at(7)), type, pub);
        // Unlike the power, the baud pair is read as decimal, matching buildCommand, which writes
        // the list position in decimal digits. "04" is code 4; "0A" is no decimal number and
        // becomes -1.
        e.explanations[4] = baudText(decimalOrMinusOne(pair.at(9)), type, pub);
        e.explanations[5] = channelText(pair.at(11), type, pub);
        e.explanations[6] = QStringLiteral("自定义数据:0x") + pair.at(13) + pair.at(14);
    } else if (t.size() == 6) {
        // Only the length decides this; the six characters are not checked for being hex.
        e.outcome = CmdExplanation::Outcome::VersionReply;
        e.explanations[0] = QStringLiteral("模块版本参数");
    } else {
        e.outcome = CmdExplanation::Outcome::WrongLength;
        e.explanations[0] = QStringLiteral("设置参数长度异常");
    }
    return e;
}
