#pragma once
#include <QByteArray>
#include <QString>
#include <QtTest>

#include <cstring>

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

// The main of a test program that starts itself again as a child: given childFlag and
// one argument it runs child(argument) in an application of type App, else the tests
// of Test.
template <typename App, typename Test>
int testMainWithChild(int argc, char **argv, const char *childFlag, int (*child)(const char *argument))
{
    App app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], childFlag) == 0)
        return child(argv[2]);
    Test test;
    return QTest::qExec(&test, argc, argv);
}
