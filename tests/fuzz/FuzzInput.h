#pragma once
// Turns fuzzer bytes into the texts the program handles: the first byte picks how
// the rest is read (Latin-1, UTF-8 or the GBK code page) and which module type is in
// force, so one corpus reaches every decoding path.
#include "core/Pub.h"
#include "core/TextFile.h"
#include "profiles/ModuleTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

struct FuzzInput {
    FuzzInput(const uint8_t *data, size_t size)
    {
        const uint8_t selector = size > 0 ? data[0] : 0;
        raw = QByteArray(reinterpret_cast<const char *>(data) + (size > 0 ? 1 : 0), qsizetype(size > 0 ? size - 1 : 0));
        switch (selector % 3) {
        case 0:
            text = QString::fromLatin1(raw);
            break;
        case 1:
            text = QString::fromUtf8(raw);
            break;
        default:
            text = fromGbk(raw);
            break;
        }
        static const QString types[] = {ModeType::QD_47A, ModeType::KVL, ModeType::KV, ModeType::None,
                                        QStringLiteral("星kv")};
        type = types[(selector / 3) % 5];
    }
    QByteArray raw;
    QString text;
    QString type;
};

// A broken invariant: stop with a crash the fuzzer records.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            std::abort();                                                                                              \
    } while (0)

// Program-wide values with the display tables filled, as after start-up.
inline Pub pubWithTables()
{
    Pub p;
    fillDisplayTables(p);
    return p;
}
