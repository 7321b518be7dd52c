#pragma once
#include <QString>

// Path of a fixture file in tests/data.
inline QString testData(const QString &name)
{
    return QStringLiteral(YF_TEST_DATA "/") + name;
}

// Path of the module simulator built with the tests.
inline QString modsimPath()
{
    return QStringLiteral(YF_MODSIM);
}
