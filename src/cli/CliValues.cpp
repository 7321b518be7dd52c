/*
 * Checks the words typed after set and send before anything goes out, and turns a query's reply
 * into named fields for the output. Both parsers return either a value or a message and stop at
 * the first problem found. parseSetArguments() first sorts the words by name, then checks
 * presence, then the module type's restrictions, and only then the values, so later steps can rely
 * on the required names being there. readOutFields() works in the other direction, from received
 * bytes to texts and codes.
 */
#include "cli/CliValues.h"

#include "core/Pub.h"
#include "profiles/ModuleTypes.h"
#include "protocol/CommandBuilder.h"
#include "protocol/HexCodec.h"
#include "protocol/ReplyDecode.h"
#include "session/ModuleSession.h"

#include <QMap>

namespace {

// A code as the window's lists number it: decimal digits only, 0 to limit.
std::optional<int> listCode(const QString &text, int limit)
{
    // Three digits at most keep the value within 999, so the sum below cannot overflow. Leading
    // zeros are accepted: "007" gives 7.
    if (text.isEmpty() || text.size() > 3)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > limit)
        return std::nullopt;
    return value;
}

} // namespace

SetParse parseSetArguments(const QStringList &words, const QString &type)
{
    const QStringList keys = {QStringLiteral("netid"),   QStringLiteral("power"),  QStringLiteral("airbaud"),
                              QStringLiteral("channel"), QStringLiteral("nodeid"), QStringLiteral("userdata")};
    QMap<QString, QString> given;
    for (const QString &word : words) {
        const qsizetype eq = word.indexOf(QLatin1Char('='));
        // Rejects a word without "=" (index -1) and one with an empty name (index 0). An empty
        // value passes here and is left to the value checks; a second "=" becomes part of the
        // value.
        if (eq <= 0)
            return {std::nullopt, QStringLiteral("set 的参数应为 名称=值：%1").arg(word)};
        // Names are compared in lower case, so "Power=1" and "power=2" count as a duplicate.
        const QString key = word.left(eq).toLower();
        if (!keys.contains(key))
            return {std::nullopt,
                    QStringLiteral("set 不认识的参数：%1（可用 netid、power、airbaud、channel、nodeid、userdata）")
                        .arg(word.left(eq))};
        if (given.contains(key))
            return {std::nullopt, QStringLiteral("set 的参数重复：%1").arg(key)};
        given.insert(key, word.mid(eq + 1));
    }
    const QStringList required = {QStringLiteral("netid=HHHH"), QStringLiteral("power=N"), QStringLiteral("airbaud=N"),
                                  QStringLiteral("channel=HH")};
    for (const QString &r : required) {
        // The part before "=" is the name to look for, and the whole entry is the hint in the
        // message: "netid=HHHH" looks up "netid".
        if (!given.contains(r.section(QLatin1Char('='), 0, 0)))
            return {std::nullopt, QStringLiteral("set 缺少 %1").arg(r)};
    }
    // For this type both names are refused even with the value 0000, so its nodeId and userDef
    // below are always the defaults.
    const bool kv = type == ModeType::KV;
    if (kv && given.contains(QStringLiteral("nodeid")))
        return {std::nullopt, QStringLiteral("(星KV)模块没有【模块ID项】，不能设置 nodeid")};
    if (kv && given.contains(QStringLiteral("userdata")))
        return {std::nullopt, QStringLiteral("(星KV)模块没有【自定义数据】，不能设置 userdata")};

    BuilderFields f;
    f.powerSave = true; // chk_PowerSave is checked and cannot be changed
    // The window's fields turn typed letters into upper case.
    f.netId = given.value(QStringLiteral("netid")).toUpper();
    f.channel = given.value(QStringLiteral("channel")).toUpper();
    f.nodeId = given.value(QStringLiteral("nodeid"), QStringLiteral("0000")).toUpper();
    f.userDef = given.value(QStringLiteral("userdata"), QStringLiteral("0000")).toUpper();
    // The channel is typed in hex, so its range is told in hex too.
    for (const QString &message : {checkNodeId(f.nodeId), checkNetId(f.netId),
                                   checkChannel(f.channel, type, RangeDigits::Hex), checkUserDef(f.userDef)}) {
        // All four checks have already run when the loop starts; the first non-empty message wins,
        // in the order node ID, network ID, channel, user data.
        if (!message.isEmpty())
            return {std::nullopt, message};
    }

    const int powerMax = powerLimit(type);
    const QString power = given.value(QStringLiteral("power"));
    // The wide limit of 999 keeps two errors apart. With a maximum of 20, "25" is read as a number
    // and gets the range message, while "1E" or "1000" gives no code and gets the message that
    // asks for a number.
    const std::optional<int> powerCode = listCode(power, 999);
    if (!powerCode)
        return {std::nullopt,
                QStringLiteral("输入错误，【RF Power】必须是0~%1之间的数字：%2").arg(powerMax).arg(power)};
    if (*powerCode > powerMax)
        return {std::nullopt,
                QStringLiteral("输入错误，(%1)模块【RF Power】范围应该是0~%2之间").arg(type).arg(powerMax)};
    f.powerIndex = *powerCode;

    const QString baud = given.value(QStringLiteral("airbaud"));
    // Here the real limit is passed, so "7" and "abc" end in the same message.
    const std::optional<int> baudCode = listCode(baud, 6);
    if (!baudCode)
        return {std::nullopt, QStringLiteral("输入错误，【波特率】必须是0~6之间的数字：%1").arg(baud)};
    // The value must still be given for this type, as airbaud is required above, but 4 is the only
    // one accepted.
    if (type == ModeType::KVL && *baudCode != 4)
        return {std::nullopt, QStringLiteral("输入错误，(星KVL)模块波特率9600bps不可调整，airbaud 只能是4")};
    f.baudIndex = *baudCode;
    return {f, QString()};
}

HexParse parseSendHex(const QStringList &words)
{
    // Joining and then removing spaces makes the grouping irrelevant: AA 5C as two words, as one
    // quoted word or as AA5C gives the same two bytes.
    const QString typed = words.join(QLatin1Char(' '));
    const QString compact = removeSpaces(typed);
    if (compact.isEmpty())
        return {std::nullopt, QStringLiteral("send 缺少要发送的16进制命令字")};
    for (const QChar c : compact) {
        if (HexToInt(QString(c)) < 0)
            return {std::nullopt, QStringLiteral("send 的命令字包含非法字符：%1").arg(c)};
    }
    // Two digits make a byte, so "AA 5" with its 3 digits is refused rather than padded. The
    // character check comes first, so the count in the message is of hex digits only.
    if (compact.size() % 2 != 0)
        return {std::nullopt,
                QStringLiteral("send 的命令字必须是整字节（偶数个16进制数字）：%1位").arg(compact.size())};
    if (compact.size() / 2 > ReplyFraming::kLongestReplyBytes)
        return {std::nullopt,
                QStringLiteral("send 的命令字太长：%1字节（最多%2字节）")
                    .arg(compact.size() / 2)
                    .arg(ReplyFraming::kLongestReplyBytes)};
    return {HexTextToBytes(compact), QString()};
}

QList<ReadOutField> readOutFields(const Pub &pub, const QByteArray &reply, const QString &type)
{
    const QueryReadOut r = decodeQuery(pub, bytesToCompactHex(reply), type);
    // Byte numbers count from 1, so byte 8 is read at index 7. Going through quint8 keeps FF at
    // 255; as a signed char it would become -1, the mark for a reply too short to hold the byte.
    const auto code = [&reply](int byte) { return byte <= reply.size() ? int(quint8(reply.at(byte - 1))) : -1; };
    QList<ReadOutField> out;
    if (type != ModeType::KV)
        out.append({QStringLiteral("module_id"), readOutFieldName(ReadOut::A), r.moduleId});
    out.append({QStringLiteral("net_id"), readOutFieldName(ReadOut::B), r.netId});
    // Text and code stand side by side: a byte 8 of 1E gives the code 30, while r.power holds the
    // decoded text.
    out.append({QStringLiteral("power"), readOutFieldName(ReadOut::C), r.power, code(8)});
    out.append({QStringLiteral("air_baud"), readOutFieldName(ReadOut::D), r.baud, code(10)});
    out.append({QStringLiteral("channel"), readOutFieldName(ReadOut::E), r.channel, code(12)});
    return out;
}
