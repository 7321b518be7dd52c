#include "platform/DeviceNodes.h"

// Windows lists its serial lines through the serial port list alone: no folder to
// look at, no udev. The device watch compares that list instead.
namespace DeviceNodes {

QString listFolder()
{
    return QString();
}
QString gateFolder()
{
    return QString();
}
QSet<QString> entryNames(const QString &)
{
    return {};
}
quint64 entrySignature(const QString &)
{
    return 0;
}
bool isSerialEntry(const QString &, const QString &)
{
    return true;
}
QString devicePath(const QString &name)
{
    return name;
}
qint64 changeStamp(const QString &)
{
    return -1;
}

struct UdevMonitor::Data {};
UdevMonitor::UdevMonitor() : d(std::make_unique<Data>()) {}
UdevMonitor::~UdevMonitor() = default;
std::unique_ptr<UdevMonitor> UdevMonitor::start()
{
    return nullptr;
}
int UdevMonitor::descriptor() const
{
    return -1;
}
std::optional<UdevMonitor::Event> UdevMonitor::receive()
{
    return std::nullopt;
}

} // namespace DeviceNodes
