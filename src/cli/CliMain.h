#pragma once
#include <QStringList>

// yunfanrf-cli: parses the arguments (without the program name), runs the command
// and returns the exit code (CliExit). Needs a QCoreApplication.
int runCli(const QStringList &arguments);
