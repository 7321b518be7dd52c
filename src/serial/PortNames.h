#pragma once
#include <QList>
#include <QString>

#include <optional>

// How program-level port names ("COM3", "com3", a configured "ttyUSB0" or
// "/dev/ttyUSB0") reach the serial devices of the machine.
//
// On Windows a name is the device name itself and passes through unchanged.
// On Linux and macOS a path or a bare device name is used as the device
// ("/dev/" + name), and "COM" + n (any letter case, n >= 1, decimal digits only)
// stands for the n-th serial device of the platform's list, counted from 1 in a
// stable order: USB adapters first (those with a USB vendor id), then the others,
// each group sorted by system location in natural order (ttyUSB2 before ttyUSB10).
// That way discovery over COM1..COM20 finds a plugged-in adapter.

// One serial device as the platform lists it.
struct SerialDeviceInfo {
    QString portName;       // "ttyUSB0", "cu.usbserial-1410", "COM3"
    QString systemLocation; // "/dev/ttyUSB0", "\\\\.\\COM3"
    QString description;
    QString manufacturer;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    QString serialNumber;
};

enum class PortPlatform { Windows, Linux, MacOS };

// The platform this program was built for.
PortPlatform hostPortPlatform();

// What to do on Windows when no COM port is there at all: the adapter's driver, and
// where Windows shows the port it made.
QString adapterDriverHint();

// What stands behind a program-level port name.
struct PortTarget {
    // The device to open; empty when nothing stands behind the name (a COMn name
    // with fewer than n devices, or an empty name). Opening such a name fails like
    // a missing device.
    QString device;
    // n of a "COM" + n name on Linux/macOS; 0 for every other name.
    quint64 comIndex = 0;
    // The listed device behind the name, when the list knows it.
    std::optional<SerialDeviceInfo> info;
};

// The devices in the order COMn counts them. On macOS each device is listed once,
// by its call-out node (cu.*); its dial-in twin (tty.*) is dropped.
QList<SerialDeviceInfo> orderedSerialDevices(QList<SerialDeviceInfo> devices, PortPlatform platform);

// The pure mapping: devices is the platform's list in any order.
PortTarget resolvePortName(const QString &name, const QList<SerialDeviceInfo> &devices, PortPlatform platform);

// The name to hand Qt Serial Port for a device. Windows opens COM10 and above only
// in the "\\.\COM10" form, and Qt adds that prefix only to names that start with
// capital "COM" ("com10", as discovery and many configuration files spell it, would
// fail), so every bare Windows device name gets the prefix here; a name that already
// has a prefix or a path, and every device on other platforms, passes as it is.
QString serialOpenName(const QString &device, PortPlatform platform);

// The device's own name as users know it from the system: "ttyUSB0" for
// /dev/ttyUSB0, "pts/3" for /dev/pts/3, the file name for other paths. Give it the
// path with symbolic links followed, so a /dev/serial/by-id/ link gives "ttyUSB0".
QString deviceShortName(const QString &devicePath);

// The USB vendor:product of a device as four hex digits each ("1a86:7523"; the
// vendor alone when the product is not known); empty for a device without them.
QString usbIdText(const SerialDeviceInfo &info);

// A short label for an adapter: its chip when the USB vendor:product is a common
// USB-serial chip ("CH340", "CP210x", "FT232R", "PL2303"), else its description.
QString adapterLabel(const SerialDeviceInfo &info);

// Tooltip text for a name: the device behind it (path, description, manufacturer,
// USB vendor:product, serial number), or a clear note that nothing stands behind it.
// linkTarget is where the device path leads when it is a symbolic link (a
// /dev/serial/by-id/ name): that device is the one described.
QString portToolTip(const QString &name, const QList<SerialDeviceInfo> &devices, PortPlatform platform,
                    const QString &linkTarget = QString());

// The machine's serial devices. Listing takes some tens of milliseconds, so a list
// younger than maxAgeMs is reused: the twenty attempts of one discovery then cost one
// listing and all count the same devices.
QList<SerialDeviceInfo> systemSerialDevices(int maxAgeMs = 2000);
// One listing, never reused: QSerialPortInfo on Linux and macOS, the system's list of
// serial ports on Windows (SerialPlatform.h).
QList<SerialDeviceInfo> listSystemSerialDevices();

// The same on this machine's list.
PortTarget resolvePortName(const QString &name);
QString portToolTip(const QString &name);
