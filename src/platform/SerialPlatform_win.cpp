#include "platform/SerialPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include <windows.h>
// windows.h first: the device-installation headers build on it.
#include <devguid.h>
#include <setupapi.h>

namespace {

class SystemLineCounters : public LineCounters {
public:
    Result read(qintptr handle, LineCounterValues &out) override
    {
        // Windows and macOS: Qt Serial Port reports neither ring nor line errors and
        // the counters are not reachable beside it, so these events stay unreported.
        Q_UNUSED(handle);
        Q_UNUSED(out);
        return Result::Unsupported;
    }
};

} // namespace

std::unique_ptr<LineCounters> createSystemLineCounters()
{
    return std::make_unique<SystemLineCounters>();
}

qint64 driverOutputQueueBytes(qintptr handle)
{
    Q_UNUSED(handle);
    return -1;
}

bool deviceHungUp(qintptr handle)
{
    Q_UNUSED(handle);
    return false;
}

int errorNumberTimedOut()
{
    return 121; // ERROR_SEM_TIMEOUT
}

int errorNumberNoDevice()
{
    return 2; // ERROR_FILE_NOT_FOUND
}

int errorNumberBusy()
{
    return 5; // ERROR_ACCESS_DENIED, what Windows gives for a port in use
}

int errorNumberIo()
{
    return 31; // ERROR_GEN_FAILURE
}

QString serialLockFilePath(const QString &device)
{
    Q_UNUSED(device);
    return QString();
}

LockFileRead readLockFile(const QString &path, qint64 maxBytes)
{
    LockFileRead r;
    Q_UNUSED(path);
    Q_UNUSED(maxBytes);
    return r;
}

bool processIsRunning(qint64 pid)
{
    Q_UNUSED(pid);
    return false;
}

QString processName(qint64 pid)
{
    Q_UNUSED(pid);
    return QString();
}

QList<qint64> processesUsingDevice(const QString &device)
{
    Q_UNUSED(device);
    return {};
}

DeviceGroup deviceGroup(const QString &device)
{
    DeviceGroup g;
    Q_UNUSED(device);
    return g;
}

namespace {

// A device's registry property as text (REG_SZ, or the first string of a REG_MULTI_SZ).
QString deviceProperty(HDEVINFO set, SP_DEVINFO_DATA *info, DWORD property)
{
    DWORD type = 0, size = 0;
    SetupDiGetDeviceRegistryPropertyW(set, info, property, &type, nullptr, 0, &size);
    if (size == 0 || (type != REG_SZ && type != REG_MULTI_SZ))
        return QString();
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, 0);
    if (!SetupDiGetDeviceRegistryPropertyW(set, info, property, &type, reinterpret_cast<BYTE *>(buffer.data()), size,
                                           nullptr))
        return QString();
    return QString::fromWCharArray(buffer.data());
}

// "VID_1A86" in a hardware id ("USB\VID_1A86&PID_7523&REV_0264"), as a number.
std::optional<quint16> idAfter(const QString &hardwareId, const QString &key)
{
    const int at = int(hardwareId.indexOf(key, 0, Qt::CaseInsensitive));
    if (at < 0)
        return std::nullopt;
    bool ok = false;
    const quint16 v = quint16(hardwareId.mid(at + key.size(), 4).toUShort(&ok, 16));
    return ok ? std::optional<quint16>(v) : std::nullopt;
}

// The devices of the class Ports (COM and LPT) that are present, by port name:
// friendly name ("USB-SERIAL CH340 (COM5)"), maker, USB ids and serial number.
QList<ListedSerialPort> setupApiPorts()
{
    QList<ListedSerialPort> ports;
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE)
        return ports;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof(info);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE)
            continue;
        wchar_t name[64] = {};
        DWORD bytes = sizeof(name) - sizeof(wchar_t), type = 0;
        const bool named =
            RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE *>(name), &bytes) == ERROR_SUCCESS
            && type == REG_SZ;
        RegCloseKey(key);
        if (!named)
            continue;
        ListedSerialPort p;
        p.portName = QString::fromWCharArray(name);
        if (!p.portName.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
            continue; // a printer port
        p.description = deviceProperty(set, &info, SPDRP_FRIENDLYNAME);
        if (p.description.isEmpty())
            p.description = deviceProperty(set, &info, SPDRP_DEVICEDESC);
        p.manufacturer = deviceProperty(set, &info, SPDRP_MFG);
        const QString hardwareId = deviceProperty(set, &info, SPDRP_HARDWAREID);
        p.vendorId = idAfter(hardwareId, QStringLiteral("VID_"));
        p.productId = idAfter(hardwareId, QStringLiteral("PID_"));
        // A USB device's instance id ends in its serial number unless Windows made
        // one up (those hold '&').
        wchar_t instance[512] = {};
        if (SetupDiGetDeviceInstanceIdW(set, &info, instance, 511, nullptr)) {
            const QString last = QString::fromWCharArray(instance).section(QLatin1Char('\\'), -1);
            if (p.vendorId && !last.contains(QLatin1Char('&')))
                p.serialNumber = last;
        }
        ports.append(p);
    }
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}

// The ports of the registry's HARDWARE\\DEVICEMAP\\SERIALCOMM.
QList<ListedSerialPort> registryPorts()
{
    QList<ListedSerialPort> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE, &key)
        != ERROR_SUCCESS)
        return ports; // no serial port at all: the key exists only once a driver made one
    DWORD count = 0, longestName = 0, longestData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName, &longestData,
                         nullptr, nullptr)
        == ERROR_SUCCESS) {
        std::vector<wchar_t> name(longestName + 1);
        std::vector<BYTE> data(longestData + sizeof(wchar_t));
        for (DWORD i = 0; i < count; ++i) {
            DWORD nameChars = DWORD(name.size());
            DWORD dataBytes = DWORD(data.size() - sizeof(wchar_t));
            DWORD type = 0;
            if (RegEnumValueW(key, i, name.data(), &nameChars, nullptr, &type, data.data(), &dataBytes) != ERROR_SUCCESS
                || type != REG_SZ)
                continue;
            // A REG_SZ value need not end in a null; the data is taken by its length.
            QString port = QString::fromWCharArray(reinterpret_cast<const wchar_t *>(data.data()),
                                                   qsizetype(dataBytes / sizeof(wchar_t)));
            while (port.endsWith(QChar(0)))
                port.chop(1);
            if (port.isEmpty())
                continue;
            ListedSerialPort p;
            p.portName = port;
            ports.append(p);
        }
    }
    RegCloseKey(key);
    return ports;
}

} // namespace

QList<ListedSerialPort> listedSerialPorts()
{
    const QList<ListedSerialPort> known = setupApiPorts();
    QList<ListedSerialPort> ports = registryPorts();
    // The registry's list is the one drivers keep; the device list adds its names.
    for (ListedSerialPort &p : ports) {
        for (const ListedSerialPort &k : known) {
            if (k.portName.compare(p.portName, Qt::CaseInsensitive) == 0) {
                p = k;
                break;
            }
        }
    }
    // A present device the registry does not list yet is still offered.
    for (const ListedSerialPort &k : known) {
        const bool listed = std::any_of(ports.cbegin(), ports.cend(), [&](const ListedSerialPort &p) {
            return p.portName.compare(k.portName, Qt::CaseInsensitive) == 0;
        });
        if (!listed)
            ports.append(k);
    }
    return ports;
}
