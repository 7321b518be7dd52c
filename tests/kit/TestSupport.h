#pragma once
#include <QByteArray>
#include <QString>

// Path of a fixture file in tests/data.
inline QString testData(const QString &name)
{
    return QStringLiteral(YF_TEST_DATA "/") + name;
}

#ifdef YF_MODSIM
// Path of the module simulator built with the tests (not on Windows: it runs on a
// pseudo-terminal).
inline QString modsimPath()
{
    return QStringLiteral(YF_MODSIM);
}
#endif

// The whole content of a file; empty when it cannot be read.
QByteArray readFileBytes(const QString &path);

// Writes data as the whole file; false when that fails.
bool writeFileBytes(const QString &path, const QByteArray &data);
