/*
 * Passes the arguments after the program name to runCli, whose result becomes the exit code.
 */
#include "cli/CliMain.h"
#include "platform/Console.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    Console::useUtf8Output();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("yunfanrf-cli"));
    return runCli(QCoreApplication::arguments().mid(1));
}
