// Reply decoding of any text for any type: the query decoder never fails, the
// version decoder fails only with its own error text.
#include "FuzzInput.h"
#include "core/AppError.h"
#include "core/Pub.h"
#include "protocol/HexCodec.h"
#include "protocol/ReplyDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Pub pub = pubWithTables();
    const FuzzInput in(data, size);
    // Replies reach the decoders as compact hex text; the raw text is tried as well.
    for (const QString &reply : {in.text, removeSpaces(BytesToHexText(in.raw))}) {
        const QueryReadOut r = decodeQuery(pub, reply, in.type);
        FUZZ_CHECK(r.moduleId.size() <= 4 && r.netId.size() <= 4);
        (void)versionIsText(in.type);
        try {
            (void)decodeVersion(reply, in.type);
        } catch (const AppError &e) {
            FUZZ_CHECK(e.text().endsWith(QStringLiteral("' is not a valid integer value")));
        }
    }
    return 0;
}
