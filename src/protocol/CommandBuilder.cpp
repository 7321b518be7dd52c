/*
 * Builds the 18-byte setting frame from the builder fields, recomputes the checksum of a frame
 * typed as text, and checks single fields. buildCommand does not call the checks, so a caller that
 * wants only valid frames has to run them first and stop on a non-empty message. Both checksum
 * paths add up the bytes before the last one and keep the sum modulo 256, but they count malformed
 * pairs differently.
 */
#include "protocol/CommandBuilder.h"

#include "core/TextFile.h"
#include "profiles/ModuleTypes.h"
#include "protocol/HexCodec.h"

namespace {

QString checkHexField(const QString &text, int length, const QString &lengthMessage, const QString &charMessage)
{
    QString message;
    if (text.size() != length)
        message = lengthMessage;
    // Tested second, so the character message replaces the length message when both apply. An
    // empty text reads as 0 and therefore gets the length message.
    if (HexToInt(text) == -1)
        message = charMessage;
    return message;
}

} // namespace

BuiltCommand buildCommand(const BuilderFields &f)
{
    BuiltCommand out;
    // The order is the frame order; these are the first 17 items, and the checksum is added once
    // they can be summed. Power index 30 becomes "1E", while baud index 4 becomes 104 and then
    // "04".
    out.items = {
        QStringLiteral("AA"),
        f.powerSave ? QStringLiteral("5A") : QStringLiteral("5E"),
        f.nodeId.mid(0, 2),
        f.nodeId.mid(2, 2),
        f.netId.mid(0, 2),
        f.netId.mid(2, 2),
        QStringLiteral("00"),
        ByteToHex(f.powerIndex),
        QStringLiteral("00"),
        QString::number(f.baudIndex + 100).right(2), // position as two decimal digits
        QStringLiteral("00"),
        f.channel, // typed in hex by the user
        QStringLiteral("00"),
        f.userDef.mid(0, 2),
        f.userDef.mid(2, 2),
        QStringLiteral("12"),
        QStringLiteral("00"),
    };
    int sum = 0;
    for (const QString &item : std::as_const(out.items))
        sum += HexToInt(item);
    // The sum can be negative, as a long channel text may wrap to a negative number, and C++ then
    // gives a negative remainder. Adding 256 brings it into 0 to 255: -1 becomes 255, written
    // "FF".
    out.items.append(ByteToHex(((sum % 256) + 256) % 256));
    out.text = out.items.join(QLatin1Char(' '));
    return out;
}

ChecksumResult checksumTool(const QString &cmd1)
{
    const QByteArray compact = toGbk(removeSpaces(cmd1));
    // A whole frame has 36 characters, so 34 / 2 gives 17 pairs. An empty text gives -1, so the
    // loop does not run and the checksum is "00".
    const int n = halfRoundedToEven(int(compact.size()) - 2); // leaves the old checksum out
    int sum = 0;
    for (int i = 0; i < n; ++i)
        sum += HexPairToByte(compact.mid(2 * i, 2));
    const int r = sum % 256;

    ChecksumResult out;
    out.sum = sum;
    out.remainder = r;
    out.checksum = ByteToHex(r);
    out.trafficLines = {QStringLiteral("总和") + QString::number(sum), QStringLiteral("余数") + QString::number(r),
                        QStringLiteral("校验码:") + out.checksum};
    out.status = QStringLiteral("校验码已经生成");
    out.cmd1 = cmd1;
    const QByteArray text = toGbk(cmd1);
    // The length is that of the text with its spaces: a spaced frame has 53 characters and is
    // replaced, a compact one has 36 and only has its checksum reported.
    if (text.size() >= 50) {
        // For a spaced frame: bytes 1 to 17 and the space after byte 17 stay.
        out.cmd1 = fromGbk(text.left(51)) + out.checksum;
        out.replaced = true;
        out.status += QStringLiteral(",已经替换入发出命令字.");
    }
    return out;
}

QString checkNodeId(const QString &text)
{
    return checkHexField(text, 4, QStringLiteral("输入错误，【模块ID项】必须是四位的16进制"),
                         QStringLiteral("输入错误，【模块ID项】包含非法字符"));
}

QString checkNetId(const QString &text)
{
    return checkHexField(text, 4, QStringLiteral("输入错误，【网络ID项】必须是四位的16进制"),
                         QStringLiteral("输入错误，【网络ID项】包含非法字符"));
}

QString checkChannel(const QString &text, const QString &modeType, RangeDigits digits)
{
    QString message = checkHexField(text, 2, QStringLiteral("输入错误，【通讯信道】必须是两位的16进制"),
                                    QStringLiteral("输入错误，【通讯信道】包含非法字符"));
    const int limit = channelLimit(modeType);
    // Tested last, so the range message wins over a length message: "100" reads as 256. Text that
    // is not hex reads as -1 and keeps its character message, and an unknown type has limit -1 and
    // no range. For 星KV the limit is told as 40 in decimal or 28 in hex.
    if (limit >= 0 && HexToInt(text) > limit) {
        message = digits == RangeDigits::Decimal
            ? QStringLiteral("输入错误，(%1)模块【通讯信道】范围应该是0~%2之间").arg(modeType).arg(limit)
            : QStringLiteral("输入错误，(%1)模块【通讯信道】范围应该是0~%2之间（16进制）")
                  .arg(modeType, QString::number(limit, 16).toUpper());
    }
    return message;
}

QString checkUserDef(const QString &text)
{
    return checkHexField(text, 4, QStringLiteral("输入错误，【自定义数据】必须是四位的16进制"),
                         QStringLiteral("输入错误，【自定义数据】包含非法字符"));
}
