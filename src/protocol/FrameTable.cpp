#include "protocol/FrameTable.h"

#include "profiles/ModuleTypes.h"

QString fixedFrame(FixedOp op, const QString &modeType)
{
    // QD_47A and 星KVL share their frames; 星KV frames carry the same filler in bytes
    // 3 to 17 and differ only in the command byte and the checksum.
    if (modeType == ModeType::QD_47A || modeType == ModeType::KVL) {
        switch (op) {
        case FixedOp::Query:
            return QStringLiteral("AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00 18");
        case FixedOp::Version:
            return QStringLiteral("AA 5D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 07");
        case FixedOp::FactoryReset:
            return QStringLiteral("AA 5A 00 00 00 00 00 00 00 04 00 64 00 00 00 12 00 7E");
        case FixedOp::Restart:
            return QString();
        }
    }
    if (modeType == ModeType::KV) {
        switch (op) {
        case FixedOp::Query:
            return QStringLiteral("AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80");
        case FixedOp::Version:
            return QStringLiteral("AA 59 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 7D");
        case FixedOp::FactoryReset:
            return QStringLiteral("AA 57 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 7B");
        case FixedOp::Restart:
            return QStringLiteral("AA 56 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 7A");
        }
    }
    return QString();
}
