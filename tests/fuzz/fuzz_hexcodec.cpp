// The hex codec never fails and keeps its round trips, whatever text it is given.
#include "FuzzInput.h"
#include "protocol/HexCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput in(data, size);

    (void)HexToInt(in.text);
    (void)HexPairToByte(in.raw);
    (void)HexPairToByte(in.text);
    (void)ByteToHex(in.raw.isEmpty() ? 0 : int(in.raw.at(0)) * 977);
    (void)halfRoundedToEven(int(in.raw.size()) - 7);
    (void)frameChecksum(in.raw);

    const QString compact = removeSpaces(in.text);
    FUZZ_CHECK(!compact.contains(QLatin1Char(' ')));
    const QByteArray bytes = HexTextToBytes(compact);
    FUZZ_CHECK(bytes.size() <= compact.size());
    (void)HexTextToAscii(in.text);

    // Bytes to text and back give the same bytes; the text has three characters a byte.
    const QString spaced = BytesToHexText(in.raw);
    FUZZ_CHECK(spaced.size() == 3 * in.raw.size());
    FUZZ_CHECK(HexTextToBytes(removeSpaces(spaced)) == in.raw);
    FUZZ_CHECK(HexTextToAscii(spaced).size() == in.raw.size());
    FUZZ_CHECK(HexToInt(spaced.left(2)) == (in.raw.isEmpty() ? 0 : quint8(in.raw.at(0))));
    return 0;
}
