// The frame explanation of any text for any type: it never fails, and a whole frame
// is always explained as 18 bytes.
#include "FuzzInput.h"
#include "core/Pub.h"
#include "protocol/CmdExplain.h"
#include "protocol/HexCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Pub pub = pubWithTables();
    const FuzzInput in(data, size);
    const CmdExplanation e = explainCommand(in.text, in.type, pub);
    if (e.outcome == CmdExplanation::Outcome::Frame)
        FUZZ_CHECK(e.byteTexts.size() == 18 && e.byteHints.size() == 18);
    // The raw bytes as a frame text, spaced as the program shows frames.
    const CmdExplanation f = explainCommand(BytesToHexText(in.raw.left(18)), in.type, pub);
    FUZZ_CHECK((f.outcome == CmdExplanation::Outcome::Frame) == (in.raw.size() >= 18));
    (void)decimalOrMinusOne(in.text);
    return 0;
}
