#pragma once
#include "platform/SerialPlatform.h"
#include "serial/PortNames.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// Why a port could not be opened, in terms a user can act on, and the texts that say
// so. Everything here is pure: the serial component gathers the facts from the
// system (error number, lock file, owning group), these functions only judge and word.

enum class OpenFailureKind {
    None,             // the last open worked
    NotFound,         // nothing stands behind the name, or the device is gone
    PermissionDenied, // the user may not open the device
    HeldByOther,      // another program holds it (a lock file, or an exclusive open)
    Busy,             // the device is busy for a moment
    Other,            // anything else; the system's text says what
};

// The most a lock file holds: the text forms take a line or three, the binary form
// four bytes.
constexpr qint64 kLockFileMaxBytes = 4096;

// A lock file that is not one: anything but a regular file (a FIFO, a device, a
// directory, a symbolic link to anything), or a file too big for a lock. Reading it
// could wait, or take memory, for ever; it refuses the open unread. A missing entry
// is no anomaly.
enum class LockFileAnomaly { None, NotRegular, TooBig };
LockFileAnomaly lockFileAnomaly(FileEntryType type, qint64 size);

// What a serial lock file ("LCK..ttyUSB0") holds. Programs write the process id of
// the holder as decimal text: alone ("      1234\n", the UUCP form), followed by
// their name on the same line ("1234 minicom user"), or followed by the program
// name and host on lines of their own (Qt's form). Some old programs write it as a
// 4-byte number in the machine's byte order (the binary form).
struct LockFileContent {
    enum class Form { Empty, Garbage, Pid };
    Form form = Form::Empty;
    qint64 pid = 0;
    QString program; // as the file names it; may be empty
};
LockFileContent parseLockFile(const QByteArray &bytes);

// A lock file judged against the processes that run: a process id that no longer
// runs, or that now belongs to another program than the file names, is stale; a
// file without a process id is invalid. Only a live holder is named as holder.
// NotRegular and TooBig: the lock file is abnormal (LockFileAnomaly) and was not read.
struct LockHolder {
    enum class State { Unknown, Held, Stale, Invalid, Unreadable, NotRegular, TooBig };
    State state = State::Unknown; // Unknown: no lock file was read
    qint64 pid = 0;
    QString program;
};
// isRunning(pid) tells whether a process with that id exists; processName(pid) its
// program name as the system has it (may be empty when it cannot tell).
LockHolder judgeLockFile(const LockFileContent &content, const std::function<bool(qint64)> &isRunning,
                         const std::function<QString(qint64)> &processName);

// Everything known about one failed open.
struct OpenFailure {
    OpenFailureKind kind = OpenFailureKind::None;
    int errorNumber = 0;
    QString systemText;          // the system's own text ("Permission denied")
    QString device;              // the device tried; empty when nothing stands behind the name
    QString lockFile;            // the lock file that refused the open, when there is one
    LockHolder holder;           // what that lock file says
    QString group;               // permission denied: the group that may use the device
    bool groupNotActive = false; // the user is in that group, but this login does not have it yet
};

// The platform's error number (and whether a lock file refused) → the kind.
OpenFailureKind classifyOpenError(int errorNumber, bool lockFileRefused, PortPlatform platform);

// The short reason shown in brackets after a status text and in the log, e.g. "权限不足".
QString openFailureReason(const OpenFailure &failure);

// The hint of the port label after a failed attempt: what failed, why, and what to do.
QString openFailureHint(const QString &name, const OpenFailure &failure);

// What the user does about a lack of rights: for one or more devices refused for it,
// the group, the command that adds the user to it and the new login it needs.
QString permissionAdvice(const QList<OpenFailure> &failures);

// Whether another program holds the port (a live lock-file holder, or an exclusive
// open), as opposed to a lock file left behind or of another kind.
bool heldByOtherProgram(const OpenFailure &failure);

// What the user does about ports that other programs hold: close each holder, named
// with its process id where known, and click 打开端口 again, e.g.
// "关闭minicom（进程号1234）后重新【打开端口】". Empty when none of them is held.
QString heldAction(const QList<OpenFailure> &failures);

// The message box for such ports: which device each program holds, then heldAction.
// Empty when none of them is held.
QString heldAdvice(const QList<OpenFailure> &failures);
