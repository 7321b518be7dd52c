#pragma once
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// The operating system's side of watching serial devices come and go: the folder the
// system lists its serial lines in, a cheap look at it, and udev's news where udev
// runs. The device watch of the serial floor builds on these.
namespace DeviceNodes {

// The folder whose entries are the machine's serial lines (Linux: /sys/class/tty,
// macOS: /dev), and a folder whose change time moves whenever the kernel makes or
// removes a device node (/dev). Both empty where the system has none: the watch
// then compares the serial port list itself.
QString listFolder();
QString gateFolder();

// The names in a folder, those starting with a dot left out; readdir alone, no look
// at each entry, so a round costs a few microseconds.
QSet<QString> entryNames(const QString &folder);
// A sum over the same names: most rounds find the same entries, and the sum tells
// that without building the set. 0 for a folder that cannot be read.
quint64 entrySignature(const QString &folder);
// Whether an entry of the list folder is a serial line (on Linux: it has a device
// behind it; on macOS: a cu.* node).
bool isSerialEntry(const QString &folder, const QString &name);
// The device path of an entry ("/dev/ttyUSB0" for "ttyUSB0").
QString devicePath(const QString &name);
// The change time of a folder in nanoseconds, -1 when it cannot be asked.
qint64 changeStamp(const QString &folder);

// News from udev about tty devices, read when its descriptor is readable. Only with
// a running udev daemon (not in containers or minimal systems): start() gives none
// otherwise.
class UdevMonitor {
public:
    static std::unique_ptr<UdevMonitor> start();
    ~UdevMonitor();
    int descriptor() const;

    struct Event {
        bool added = false; // else removed
        QString node;       // "/dev/ttyUSB0"
    };
    // The next event of a serial line; none for other news (virtual terminals, other
    // actions) or when nothing is waiting.
    std::optional<Event> receive();

private:
    UdevMonitor();
    struct Data;
    std::unique_ptr<Data> d;
};

} // namespace DeviceNodes
