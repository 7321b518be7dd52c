// The settings-file reader on any file content: it never fails other than by saying
// where, for each type; what it accepts is written again and read back the same.
#include "FuzzInput.h"
#include "core/Pub.h"
#include "profiles/ModuleTypes.h"
#include "session/Preset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const Pub pub = [] {
        Pub p;
        fillDisplayTables(p);
        return p;
    }();
    const QByteArray content(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &type : {QString(), ModeType::QD_47A, ModeType::KVL, ModeType::KV}) {
        int line = -1;
        QString problem;
        const std::optional<Preset> p = readPreset(pub, content, type, &line, &problem);
        if (!p) {
            FUZZ_CHECK(!problem.isEmpty() && line >= 0);
            continue;
        }
        FUZZ_CHECK(type.isEmpty() || p->type == type);
        const std::optional<Preset> back = readPreset(pub, presetFileBytes(pub, *p), p->type, &line, &problem);
        FUZZ_CHECK(back && back->setWords() == p->setWords());
    }
    return 0;
}
