#pragma once
#include <QString>

// The fixed operations of the read group.
enum class FixedOp { Query, Version, FactoryReset, Restart };

// Spaced hex text of the fixed frame of an operation for a module type; empty where
// the type has no such frame (Restart for QD_47A and 星KVL, any value that is not a
// module type).
QString fixedFrame(FixedOp op, const QString &modeType);
