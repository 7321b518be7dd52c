#include "platform/SerialPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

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
