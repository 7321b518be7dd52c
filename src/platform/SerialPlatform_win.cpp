#include "platform/SerialPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

#include <windows.h>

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

DeviceGroup deviceGroup(const QString &device)
{
    DeviceGroup g;
    Q_UNUSED(device);
    return g;
}

QList<ListedSerialPort> listedSerialPorts()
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
