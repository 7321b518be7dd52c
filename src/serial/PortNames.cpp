/*
 * Maps program-level port names to serial devices and words what was found. resolvePortName is the
 * centre: for a COMn name it counts through the list from orderedSerialDevices, otherwise it
 * builds a device name and looks it up with findDevice. The functions that take a device list and
 * a platform work on their arguments alone, while the one-argument overloads feed them
 * systemSerialDevices and hostPortPlatform. The only changing state kept between calls is that
 * cached list, guarded by a mutex.
 */
#include "serial/PortNames.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

// Accepts ASCII digits only, unlike QChar::isDigit, because comNumber subtracts '0' from the code
// unit and a digit of another script would give a wrong value.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Natural order: runs of digits compare by value, the rest character by character.
int naturalCompare(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a.at(i)) && isAsciiDigit(b.at(j))) {
            qsizetype ie = i;
            qsizetype je = j;
            while (ie < a.size() && isAsciiDigit(a.at(ie)))
                ++ie;
            while (je < b.size() && isAsciiDigit(b.at(je)))
                ++je;
            qsizetype is = i;
            qsizetype js = j;
            // Leading zeros are skipped but the last digit stays, so "000" compares as "0" and not
            // as an empty run.
            while (is + 1 < ie && a.at(is) == QLatin1Char('0'))
                ++is;
            while (js + 1 < je && b.at(js) == QLatin1Char('0'))
                ++js;
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare correctly as text, so no conversion can overflow: 9 against 10 is decided by
            // length 1 < 2, 12 against 15 by text.
            if (ie - is != je - js)
                return ie - is < je - js ? -1 : 1;
            const int c = QStringView(a).mid(is, ie - is).compare(QStringView(b).mid(js, je - js));
            if (c != 0)
                return c;
            // Equal values skip both whole runs, zeros included, so ttyS01 and ttyS1 give 0 here
            // and the caller has to break the tie.
            i = ie;
            j = je;
        } else {
            if (a.at(i) != b.at(j))
                return a.at(i) < b.at(j) ? -1 : 1;
            ++i;
            ++j;
        }
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

// n of "COM" + n (any letter case, n >= 1, digits only); 0 when the name has
// another form. A number too large to count gives the largest index, which no
// device list reaches.
quint64 comNumber(const QString &name)
{
    // "com" and one digit make four characters, so a bare "COM" is not an index name.
    if (name.size() < 4 || !name.startsWith(QLatin1String("com"), Qt::CaseInsensitive))
        return 0;
    quint64 n = 0;
    bool overflow = false;
    for (qsizetype i = 3; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (!isAsciiDigit(c))
            return 0;
        const quint64 digit = quint64(c.unicode() - '0');
        // The test comes before the multiplication because quint64 would wrap silently. The loop
        // runs on after an overflow, so a later non-digit still makes the result 0.
        if (n > (std::numeric_limits<quint64>::max() - digit) / 10)
            overflow = true;
        else
            n = n * 10 + digit;
    }
    if (overflow)
        return std::numeric_limits<quint64>::max();
    return n;
}

// A name such as "serial/by-id/x" is no path by this test, so resolvePortName puts "/dev/" in
// front of it.
bool isPath(const QString &name)
{
    return name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./"))
        || name.startsWith(QLatin1String("../"));
}

std::optional<SerialDeviceInfo> findDevice(const QList<SerialDeviceInfo> &devices, const QString &device,
                                           PortPlatform platform)
{
    for (const SerialDeviceInfo &d : devices) {
        // Windows ports match by name in any letter case; elsewhere the full device path must
        // match exactly.
        if (platform == PortPlatform::Windows) {
            if (d.portName.compare(device, Qt::CaseInsensitive) == 0)
                return d;
        } else if (d.systemLocation == device) {
            return d;
        }
    }
    return std::nullopt;
}

QString hex4(quint16 v)
{
    // Pads to four digits: 0x403 gives "0403".
    return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0'));
}

} // namespace

QString adapterDriverHint()
{
    return QStringLiteral("若模块已插好：请安装USB转串口模块的驱动程序（CH340、CP210x或PL2303），"
                          "装好后在 设备管理器 → 端口(COM和LPT) 中可以看到它的COM口");
}

PortPlatform hostPortPlatform()
{
#if defined(Q_OS_WIN)
    return PortPlatform::Windows;
#elif defined(Q_OS_MACOS)
    return PortPlatform::MacOS;
#else
    return PortPlatform::Linux;
#endif
}

QList<SerialDeviceInfo> orderedSerialDevices(QList<SerialDeviceInfo> devices, PortPlatform platform)
{
    if (platform == PortPlatform::MacOS) {
        // Collects the names behind "cu." first, so that a "tty." node is dropped only when its
        // twin is listed. With cu.usb1 present tty.usb1 goes; a tty.usb2 without a twin stays and
        // keeps its number.
        QSet<QString> callOut;
        for (const SerialDeviceInfo &d : std::as_const(devices)) {
            if (d.portName.startsWith(QLatin1String("cu.")))
                callOut.insert(d.portName.mid(3));
        }
        devices.erase(std::remove_if(devices.begin(), devices.end(),
                                     [&](const SerialDeviceInfo &d) {
                                         return d.portName.startsWith(QLatin1String("tty."))
                                             && callOut.contains(d.portName.mid(4));
                                     }),
                      devices.end());
    }
    std::stable_sort(devices.begin(), devices.end(), [](const SerialDeviceInfo &a, const SerialDeviceInfo &b) {
        // A vendor id is the mark of a USB adapter here, and this key outranks the names: ttyUSB0
        // comes before ttyS0 although "S" sorts before "U".
        const bool usbA = a.vendorId.has_value();
        const bool usbB = b.vendorId.has_value();
        if (usbA != usbB)
            return usbA;
        if (const int c = naturalCompare(a.systemLocation, b.systemLocation))
            return c < 0;
        if (const int c = naturalCompare(a.portName, b.portName))
            return c < 0;
        // Names that differ only in leading zeros (ttyS1, ttyS01) still get one order,
        // whatever order the platform listed them in.
        if (a.systemLocation != b.systemLocation)
            return a.systemLocation < b.systemLocation;
        return a.portName < b.portName;
    });
    return devices;
}

PortTarget resolvePortName(const QString &name, const QList<SerialDeviceInfo> &devices, PortPlatform platform)
{
    PortTarget t;
    if (name.isEmpty())
        return t;
    if (platform == PortPlatform::Windows) {
        t.device = name;
        t.info = findDevice(devices, name, platform);
        return t;
    }
    t.comIndex = comNumber(name);
    // COM0 has index 0 and so falls through to the device-name branch, which gives /dev/COM0.
    if (t.comIndex > 0) {
        const QList<SerialDeviceInfo> ordered = orderedSerialDevices(devices, platform);
        // The bound is checked as quint64 before the index is narrowed to qsizetype, so the huge
        // value comNumber gives on overflow ends here too. With three devices COM3 takes element
        // 2, while COM4 keeps its comIndex but gets no device.
        if (t.comIndex <= quint64(ordered.size())) {
            t.info = ordered.at(qsizetype(t.comIndex - 1));
            t.device = t.info->systemLocation;
        }
        return t;
    }
    t.device = isPath(name) ? name : QStringLiteral("/dev/") + name;
    t.info = findDevice(devices, t.device, platform);
    return t;
}

QString serialOpenName(const QString &device, PortPlatform platform)
{
    // An empty name must stay empty, since a prefix alone would look like a device; a slash of
    // either kind means the name already has a prefix or path.
    if (platform != PortPlatform::Windows || device.isEmpty() || device.contains(QLatin1Char('\\'))
        || device.contains(QLatin1Char('/')))
        return device;
    return QStringLiteral("\\\\.\\") + device;
}

QString deviceShortName(const QString &devicePath)
{
    static const QString dev = QStringLiteral("/dev/");
    if (devicePath.startsWith(dev)) {
        const QString rest = devicePath.mid(dev.size());
        // Pseudo-terminals are known by their folder too ("pts/3"); other subfolders
        // (serial/by-id/...) are links whose own file name is the useful part.
        if (!rest.contains(QLatin1Char('/')) || rest.startsWith(QLatin1String("pts/")))
            return rest;
    }
    // A name without any slash is returned whole.
    const qsizetype slash = devicePath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? devicePath : devicePath.mid(slash + 1);
}

QString usbIdText(const SerialDeviceInfo &info)
{
    if (!info.vendorId)
        return QString();
    QString s = hex4(*info.vendorId);
    if (info.productId)
        s += QLatin1Char(':') + hex4(*info.productId);
    return s;
}

QString adapterLabel(const SerialDeviceInfo &info)
{
    struct Chip {
        quint16 vid;
        quint16 pid;
        const char *name;
    };
    // The USB-serial chips most adapters are built on.
    static const Chip chips[] = {
        {0x1a86, 0x7523, "CH340"},  {0x1a86, 0x5523, "CH341"},  {0x1a86, 0x7522, "CH340"},  {0x1a86, 0x55d4, "CH9102"},
        {0x1a86, 0x55d3, "CH343"},  {0x10c4, 0xea60, "CP210x"}, {0x10c4, 0xea70, "CP2105"}, {0x10c4, 0xea71, "CP2108"},
        {0x0403, 0x6001, "FT232R"}, {0x0403, 0x6015, "FT231X"}, {0x0403, 0x6010, "FT2232"}, {0x0403, 0x6014, "FT232H"},
        {0x067b, 0x2303, "PL2303"}, {0x067b, 0x23a3, "PL2303"}, {0x067b, 0x23c3, "PL2303"},
    };
    // Both ids must be known for a chip match; a device with the vendor id alone gets its
    // description.
    if (info.vendorId && info.productId) {
        for (const Chip &c : chips) {
            if (c.vid == *info.vendorId && c.pid == *info.productId)
                return QString::fromLatin1(c.name);
        }
    }
    return info.description.trimmed();
}

QString portToolTip(const QString &name, const QList<SerialDeviceInfo> &devices, PortPlatform platform,
                    const QString &linkTarget)
{
    PortTarget t = resolvePortName(name, devices, platform);
    // Info is looked up again for the link's target, since the list may know the device only by
    // its real path. An empty device is left alone, so that a target cannot stand in for a name
    // that resolved to nothing.
    if (!linkTarget.isEmpty() && linkTarget != t.device && !t.device.isEmpty()) {
        t.device = linkTarget;
        t.info = findDevice(devices, linkTarget, platform);
    }
    if (t.device.isEmpty()) {
        if (t.comIndex > 0) {
            // Counts the ordered list, not the raw one, so on macOS the number shown equals the
            // highest COMn that resolves.
            const qsizetype count = orderedSerialDevices(devices, platform).size();
            return QStringLiteral("端口 %1 没有对应的串口设备（本机共找到 %2 个串口设备）").arg(name).arg(count);
        }
        return QStringLiteral("没有端口名称");
    }
    QStringList lines;
    // Both values go into one arg call, which fills the markers in a single pass, so a "%2" inside
    // the name is not replaced.
    lines << QStringLiteral("端口 %1 → 设备 %2").arg(name, t.device);
    // The device may still exist: a pseudo-terminal path, for example, need not be in the list of
    // serial ports.
    if (!t.info) {
        lines << (platform == PortPlatform::Windows ? QStringLiteral("（本机串口列表中没有此端口）")
                                                    : QStringLiteral("（本机串口列表中没有此设备）"));
        return lines.join(QLatin1Char('\n'));
    }
    if (!t.info->description.isEmpty())
        lines << QStringLiteral("描述：") + t.info->description;
    if (!t.info->manufacturer.isEmpty())
        lines << QStringLiteral("制造商：") + t.info->manufacturer;
    if (t.info->vendorId)
        lines << QStringLiteral("USB：") + usbIdText(*t.info);
    if (!t.info->serialNumber.isEmpty())
        lines << QStringLiteral("序列号：") + t.info->serialNumber;
    return lines.join(QLatin1Char('\n'));
}

QList<SerialDeviceInfo> systemSerialDevices(int maxAgeMs)
{
    // Ports are opened on several threads at once (a series on several adapters).
    static QMutex guard;
    // The lock is held through the listing, so threads that arrive meanwhile wait and then reuse
    // the new list instead of starting their own.
    const QMutexLocker lock(&guard);
    static QList<SerialDeviceInfo> cached;
    static QElapsedTimer age;
    // The timer is invalid until the first listing. An empty list is reused like any other, and a
    // maxAgeMs of 0 forces a new listing.
    if (age.isValid() && age.elapsed() < maxAgeMs)
        return cached;
    cached = listSystemSerialDevices();
    // Started after the listing, so the time spent on it does not count towards the age.
    age.start();
    return cached;
}

PortTarget resolvePortName(const QString &name)
{
    return resolvePortName(name, systemSerialDevices(), hostPortPlatform());
}

QString portToolTip(const QString &name)
{
    const QList<SerialDeviceInfo> devices = systemSerialDevices();
    const PortPlatform platform = hostPortPlatform();
    QString target;
    if (platform != PortPlatform::Windows) {
        const QString device = resolvePortName(name, devices, platform).device;
        // canonicalFilePath would take an empty name no further, and it gives an empty string for
        // a path that does not exist; the target then stays empty and the tooltip describes the
        // unfollowed device.
        if (!device.isEmpty())
            target = QFileInfo(device).canonicalFilePath();
    }
    return portToolTip(name, devices, platform, target);
}
