#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

// Platform calls of the serial layer that Qt Serial Port does not offer. Only this
// header's implementation file touches the operating system.

// The driver's interrupt counters of a serial line.
struct LineCounterValues {
    quint32 ring = 0;
    quint32 frame = 0;
    quint32 overrun = 0;
    quint32 parity = 0;
    quint32 brk = 0;
};

// Reads the counters of an open port. On Linux this is TIOCGICOUNT; a driver that
// keeps no counters (pseudo-terminals) answers Unsupported, and the caller then
// stops asking. Elsewhere every read answers Unsupported: ring and line errors are
// not reported there.
class LineCounters {
public:
    enum class Result { Ok, Unsupported, Failed };
    virtual ~LineCounters() = default;
    virtual Result read(qintptr handle, LineCounterValues &out) = 0;
};

std::unique_ptr<LineCounters> createSystemLineCounters();

// Bytes still waiting in the driver's output queue of an open port, or -1 when the
// platform cannot tell (then a write counts as done once the driver has the bytes).
qint64 driverOutputQueueBytes(qintptr handle);

// True when the device behind an open port has hung up (adapter pulled out, other
// side of a pseudo-terminal closed). Always false where this cannot be asked.
bool deviceHungUp(qintptr handle);

// Error numbers used where the system gives none.
int errorNumberTimedOut(); // a write that did not complete in time
int errorNumberNoDevice(); // nothing stands behind the name
int errorNumberBusy();     // the port is held by another program
int errorNumberIo();       // any other failure

// --- facts about a failed open (Unix; elsewhere each answers "nothing known")

// The lock file Qt Serial Port keeps for a device ("/var/lock/LCK..ttyUSB0"), when one
// exists in any of the folders Qt looks in, in Qt's order; empty otherwise. An entry
// of any kind counts, a link that leads nowhere too.
QString serialLockFilePath(const QString &device);

// What a path names, the link itself where it is a symbolic link.
enum class FileEntryType { Missing, Regular, Directory, Fifo, CharDevice, BlockDevice, SymbolicLink, Socket, Other };

// A lock file, looked at and read without ever blocking: a link is not followed and
// nothing but a regular file is opened, so a FIFO, a device or a link to one is never
// waited on. bytes holds the content of a regular file of at most maxBytes, and
// nothing of a bigger one (size says how big). unreadable: the regular file could not
// be opened or read (one of another user, for instance).
struct LockFileRead {
    FileEntryType type = FileEntryType::Missing;
    qint64 size = 0;
    QByteArray bytes;
    bool unreadable = false;
};
LockFileRead readLockFile(const QString &path, qint64 maxBytes);

// True when a process with this id exists (also one of another user).
bool processIsRunning(qint64 pid);
// The program name the system has for a process ("minicom"), empty when unknown.
QString processName(qint64 pid);

// The processes other than this one that have the device open, found by its device
// number among their open files (Linux: /proc/<pid>/fd; only the processes this user
// may look into). Empty where the system cannot tell.
QList<qint64> processesUsingDevice(const QString &device);

// The group whose members may read and write the device, and whether the user is
// listed in it without this login having it yet (a new login is needed). Empty
// group when the device has none that grants both, or cannot be looked at.
struct DeviceGroup {
    QString name;
    bool notActive = false;
};
DeviceGroup deviceGroup(const QString &device);

// A stable name of a device: a symbolic link such as /dev/serial/by-id/usb-...,
// with the device it points to (links followed).
struct SerialLink {
    QString link;
    QString target;
};
// The links in a folder (default /dev/serial/by-id), sorted by name; none when the
// folder does not exist.
QList<SerialLink> serialDeviceLinks(const QString &folder = QStringLiteral("/dev/serial/by-id"));
