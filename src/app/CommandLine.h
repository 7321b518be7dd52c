#pragma once
#include <QList>
#include <QString>
#include <QStringList>

// The window program's command line. It is read before the application object is
// made, so --help, --version and a wrong option need no display. Qt's own options
// are not offered to users; the few that tests and packagers need (-platform and its
// kin, -display, -session) are handed on to Qt, every other one is refused.
struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    QString type;           // --type: a module type or "-"; empty for the edition's type
    QString error;          // Action::Error: the one line to print (without the program name)
    QList<int> qtArguments; // indexes (into the arguments given) that go on to Qt
};

// args: the arguments after the program name.
CommandLine parseProgramOptions(const QStringList &args);

// The text of --help; program is the name the program was started by.
QString usageText(const QString &program, const QString &startupType, const QString &folder);
