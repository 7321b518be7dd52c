#pragma once
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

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

// Whether Qt would find no display to show the window on, where the windows go to an
// X or Wayland server (Linux and the other Unix systems but macOS): neither DISPLAY nor
// WAYLAND_DISPLAY is set, and no platform that does without them is chosen (-platform,
// QT_QPA_PLATFORM; xcb needs DISPLAY or -display). Qt itself would abort with advice to
// reinstall the program. args and cl: the arguments and what parseProgramOptions made of them.
bool lacksDisplay(const QStringList &args, const CommandLine &cl, const QProcessEnvironment &env);

// What the program says then, before it exits with 1.
QString noDisplayText();

// The X display the windows can only go to, where they go to an X or Wayland server:
// xcb is the one platform Qt will try (chosen, or Qt's default when WAYLAND_DISPLAY is
// not set), and this is where it connects (-display, else DISPLAY; empty when neither
// names one). Nothing when another platform may take the windows.
std::optional<QString> onlyXDisplay(const QStringList &args, const CommandLine &cl, const QProcessEnvironment &env);

// What the program says, before it exits with 1, when that display cannot be opened
// (no server there, or one that lets nobody in): Qt itself would abort.
QString cannotOpenDisplayText(const QString &display);

// The text of --help; program is the name the program was started by.
QString usageText(const QString &program, const QString &startupType, const QString &folder);
