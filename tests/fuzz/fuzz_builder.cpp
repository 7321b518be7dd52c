// The command builder, the checksum tool and the field checks on any field texts:
// they never fail, a frame built from fields that pass their checks is 18 bytes with
// a correct checksum, and the checksum tool agrees with the builder about it.
#include "FuzzInput.h"
#include "protocol/CommandBuilder.h"
#include "protocol/HexCodec.h"

namespace {

// The next piece of the text: a length byte, then that many characters.
QString take(const QString &text, qsizetype &at)
{
    if (at >= text.size())
        return QString();
    const qsizetype n = text.at(at).unicode() % 8;
    const QString piece = text.mid(at + 1, n);
    at += 1 + n;
    return piece;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput in(data, size);
    qsizetype at = 0;
    BuilderFields f;
    f.powerSave = in.raw.size() > 1 && (in.raw.at(0) & 1);
    f.nodeId = take(in.text, at);
    f.netId = take(in.text, at);
    f.channel = take(in.text, at);
    f.userDef = take(in.text, at);
    f.powerIndex = in.raw.size() > 2 ? int(qint8(in.raw.at(1))) * 3 : 0;
    f.baudIndex = in.raw.size() > 3 ? int(qint8(in.raw.at(2))) : 4;

    const BuiltCommand built = buildCommand(f);
    FUZZ_CHECK(built.items.size() == 18);
    FUZZ_CHECK(built.text == built.items.join(QLatin1Char(' ')));

    const QString messages[] = {checkNodeId(f.nodeId), checkNetId(f.netId), checkChannel(f.channel, in.type),
                                checkUserDef(f.userDef)};
    bool valid = f.powerIndex >= 0 && f.powerIndex <= 255 && f.baudIndex >= 0 && f.baudIndex <= 99;
    for (const QString &m : messages)
        valid = valid && m.isEmpty();
    if (valid) {
        const QByteArray bytes = HexTextToBytes(removeSpaces(built.text));
        FUZZ_CHECK(bytes.size() == 18);
        FUZZ_CHECK(quint8(bytes.at(17)) == frameChecksum(bytes));
        FUZZ_CHECK(BytesToHexText(bytes).trimmed() == built.text.toUpper());
        const ChecksumResult again = checksumTool(built.text);
        FUZZ_CHECK(again.checksum == built.items.last());
        FUZZ_CHECK(again.replaced && again.cmd1 == built.text);
    }

    // The checksum tool on any text; a replaced text ends with the new checksum.
    const ChecksumResult r = checksumTool(in.text);
    FUZZ_CHECK(r.trafficLines.size() == 3 && r.checksum.size() == 2);
    FUZZ_CHECK(!r.replaced || r.cmd1.endsWith(r.checksum));
    return 0;
}
