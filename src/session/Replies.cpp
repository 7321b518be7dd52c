/*
 * Sorts received bytes into answers and compares a read-back with the setting that was sent. Every
 * frame test rests on settingsFrameShape: the pickers for query answers and confirmations accept a
 * piece only if it divides completely into good 18-byte frames, while textReplyIn returns just the
 * pieces that do not. The functions keep no state between calls, so a caller on an echoing line
 * runs takeEcho first and passes on what remains.
 */
#include "session/Replies.h"

#include "profiles/ModuleTypes.h"
#include "protocol/HexCodec.h"
#include "protocol/ReplyDecode.h"

namespace {

constexpr int kFrameBytes = 18;
const QString kUserDataName = QStringLiteral("自定义数据:");

} // namespace

FrameShape settingsFrameShape(const QByteArray &reply)
{
    // The length is tested first, so an empty or short reply never reaches the indexed reads here
    // and below.
    if (reply.size() != kFrameBytes || quint8(reply.at(0)) != 0xAA)
        return FrameShape::NotFrame;
    if (frameChecksum(reply) != quint8(reply.at(kFrameBytes - 1)))
        return FrameShape::BadChecksum;
    return FrameShape::Frame;
}

QString frameShapeProblem(const QByteArray &reply)
{
    switch (settingsFrameShape(reply)) {
    case FrameShape::Frame:
        return QString();
    case FrameShape::BadChecksum:
        // Indexing the last byte is valid here because BadChecksum is reported only for 18-byte
        // replies.
        return QStringLiteral("回复的校验码不对：应为%1，收到%2")
            .arg(ByteToHex(frameChecksum(reply)), ByteToHex(quint8(reply.at(kFrameBytes - 1))));
    case FrameShape::NotFrame:
        break;
    }
    return QStringLiteral("回复不是18字节的设置帧（%1字节）").arg(reply.size());
}

namespace {

// The command bytes of a query's answer and of a setting's confirmation.
constexpr quint8 kQueryReply = 0x5C;
constexpr quint8 kConfirmation = 0x5B;

// Whether bytes are one or more whole good settings frames, one after another.
bool wholeFrames(const QByteArray &bytes)
{
    // A single stray byte rejects the whole piece: 36 bytes can be two frames, but 37 leave a
    // remainder of 1 and count as none.
    if (bytes.isEmpty() || bytes.size() % kFrameBytes != 0)
        return false;
    for (qsizetype at = 0; at < bytes.size(); at += kFrameBytes) {
        if (settingsFrameShape(bytes.mid(at, kFrameBytes)) != FrameShape::Frame)
            return false;
    }
    return true;
}

// The last good frame with the command byte among the whole frames of a piece.
QByteArray frameIn(const QByteArray &piece, quint8 command)
{
    if (!wholeFrames(piece))
        return QByteArray();
    // Walks from the back so that the newest match wins: in 36 bytes it looks at offset 18, then
    // at 0.
    for (qsizetype at = piece.size() - kFrameBytes; at >= 0; at -= kFrameBytes) {
        if (quint8(piece.at(at + 1)) == command)
            return piece.mid(at, kFrameBytes);
    }
    return QByteArray();
}

} // namespace

QByteArray queryReplyIn(const QByteArray &piece)
{
    return frameIn(piece, kQueryReply);
}

QString lineEchoesText()
{
    return QStringLiteral("线路回显：收到的是发出的命令，没有模块应答");
}

QString modeBBlockedText()
{
    return QStringLiteral("模式B发送受阻：CTS未连接？请改用模式A");
}

bool takeEcho(QByteArray *piece, const QByteArray &sent)
{
    // Only a complete copy at the very front counts; a partial or later one leaves the piece
    // untouched. The empty check matters because every array starts with an empty one.
    if (sent.isEmpty() || !piece->startsWith(sent))
        return false;
    piece->remove(0, sent.size());
    return true;
}

QByteArray confirmationIn(const QByteArray &piece)
{
    return frameIn(piece, kConfirmation);
}

QByteArray textReplyIn(const QByteArray &piece)
{
    return wholeFrames(piece) ? QByteArray() : piece;
}

QString queryReplyProblem(const QByteArray &reply)
{
    const QString shape = frameShapeProblem(reply);
    // The shape must be tested first: an empty problem text guarantees 18 bytes, so byte 1 exists.
    if (!shape.isEmpty() || quint8(reply.at(1)) == kQueryReply)
        return shape;
    return QStringLiteral("回复不是查询的应答（命令字节%1）").arg(ByteToHex(quint8(reply.at(1))));
}

QString Mismatch::text() const
{
    return name + QStringLiteral("应为") + wanted + QStringLiteral("，回读为") + got;
}

QList<Mismatch> settingMismatches(const Pub &pub, const QByteArray &sent, const QByteArray &readBack,
                                  const QString &type)
{
    const QueryReadOut want = decodeQuery(pub, bytesToCompactHex(sent), type);
    const QueryReadOut got = decodeQuery(pub, bytesToCompactHex(readBack), type);
    // Positions count from 1, as in the frame layout, so differs(5, 2) compares indexes 4 and 5.
    // Raw bytes decide whether a field differs; the decoded texts only describe it.
    const auto differs = [&](int first, int count) {
        return sent.mid(first - 1, count) != readBack.mid(first - 1, count);
    };
    const bool kv = type == ModeType::KV;
    QList<Mismatch> out;
    if (!kv && differs(3, 2))
        out.append({readOutFieldName(ReadOut::A), want.moduleId, got.moduleId});
    if (differs(5, 2))
        out.append({readOutFieldName(ReadOut::B), want.netId, got.netId});
    if (differs(8, 1))
        out.append({readOutFieldName(ReadOut::C), want.power, got.power});
    if (differs(10, 1))
        out.append({readOutFieldName(ReadOut::D), want.baud, got.baud});
    if (differs(12, 1))
        out.append({readOutFieldName(ReadOut::E), want.channel, got.channel});
    // Positions 14 and 15 are the same bytes as mid(13, 2), shown as hex rather than taken from
    // the decoded read-outs.
    if (!kv && differs(14, 2))
        out.append({kUserDataName, bytesToCompactHex(sent.mid(13, 2)), bytesToCompactHex(readBack.mid(13, 2))});
    return out;
}
