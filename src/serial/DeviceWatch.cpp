/*
 * Reports serial devices that appear or go away, from udev events where a monitor starts and
 * otherwise by a timer that compares listings. Each timer round passes two cheap filters before
 * sets of names are compared: the gate folder's stamp, then a signature of the listing. The
 * remembered names and signature are the baseline for the next comparison, so devices present at
 * the start are not signalled.
 */
#include "serial/DeviceWatch.h"

#include "platform/DeviceNodes.h"

#include <QHash>
#include <QSocketNotifier>

#include <algorithm>

namespace {

constexpr int kPollMs = 1000;
// A full comparison at least every this many rounds, whatever the gate says.
constexpr int kRoundsWithoutGate = 10;
// Full comparisons after the gate changed: a removed device leaves /dev before it
// leaves /sys/class/tty.
constexpr int kRoundsAfterGate = 3;

} // namespace

SystemDeviceWatch::SystemDeviceWatch(QObject *parent)
    : SerialDeviceWatch(parent), m_folder(DeviceNodes::listFolder()), m_gate(DeviceNodes::gateFolder())
{
    if (!startUdev())
        startPolling(kPollMs);
}

SystemDeviceWatch::SystemDeviceWatch(const QString &pollFolder, const QString &gateFolder, int intervalMs,
                                     QObject *parent)
    : SerialDeviceWatch(parent), m_folder(pollFolder), m_gate(gateFolder)
{
    startPolling(intervalMs);
}

// Defined here, where the udev monitor and notifier types are complete, as their unique_ptr
// members need. The notifier is declared after the monitor and so is destroyed before it.
SystemDeviceWatch::~SystemDeviceWatch() = default;

QList<SerialDeviceInfo> SystemDeviceWatch::devices()
{
    return systemSerialDevices(0);
}

bool SystemDeviceWatch::startUdev()
{
    m_udev = DeviceNodes::UdevMonitor::start();
    if (!m_udev)
        return false;
    m_udevNotifier = std::make_unique<QSocketNotifier>(m_udev->descriptor(), QSocketNotifier::Read);
    connect(m_udevNotifier.get(), &QSocketNotifier::activated, this, &SystemDeviceWatch::onUdevEvent);
    m_mode = Mode::Udev;
    return true;
}

void SystemDeviceWatch::onUdevEvent()
{
    // One event is taken per activation; the notifier fires again while more data waits on the
    // socket.
    const std::optional<DeviceNodes::UdevMonitor::Event> e = m_udev->receive();
    if (!e)
        return;
    if (e->added)
        emit deviceAdded(e->node);
    else
        emit deviceRemoved(e->node);
}

quint64 SystemDeviceWatch::listSignature() const
{
    if (m_folder.isEmpty())
        return quint64(qHash(listNames()));
    return DeviceNodes::entrySignature(m_folder);
}

void SystemDeviceWatch::startPolling(int intervalMs)
{
    m_mode = Mode::Poll;
    // The stamp is read before the listing, so a change to the gate folder during the listing
    // shows up as a new stamp in the next round.
    m_gateStamp = gateStamp();
    m_signature = listSignature();
    m_names = listNames();
    for (const QString &n : std::as_const(m_names)) {
        if (isSerialEntry(n))
            m_serial.insert(n);
    }
    m_timer.setTimerType(Qt::CoarseTimer);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &SystemDeviceWatch::pollRound);
    m_timer.start();
}

int SystemDeviceWatch::pollInterval() const
{
    if (m_mode != Mode::Poll)
        return 0;
    return m_timer.interval();
}

QSet<QString> SystemDeviceWatch::listNames() const
{
    if (!m_folder.isEmpty())
        return DeviceNodes::entryNames(m_folder);
    // No folder of serial lines on this system: the port list itself.
    QSet<QString> names;
    for (const SerialDeviceInfo &i : systemSerialDevices(0))
        names.insert(i.portName);
    return names;
}

bool SystemDeviceWatch::isSerialEntry(const QString &name) const
{
    // Without a folder the names come from the port list, so each counts as serial and is passed
    // on unchanged as its own path.
    return m_folder.isEmpty() || DeviceNodes::isSerialEntry(m_folder, name);
}

QString SystemDeviceWatch::devicePath(const QString &name) const
{
    return m_folder.isEmpty() ? name : DeviceNodes::devicePath(name);
}

qint64 SystemDeviceWatch::gateStamp() const
{
    return DeviceNodes::changeStamp(m_gate);
}

void SystemDeviceWatch::pollRound()
{
    const qint64 stamp = gateStamp();
    if (stamp != m_gateStamp) {
        m_gateStamp = stamp;
        // This round and the next two compare, unless another change restarts the count.
        m_gateRounds = kRoundsAfterGate;
    }
    // Without a gate to look at, every round compares.
    if (stamp >= 0 && m_gateRounds == 0 && ++m_quietRounds < kRoundsWithoutGate)
        return;
    if (m_gateRounds > 0)
        --m_gateRounds;
    m_quietRounds = 0;
    pollNow();
}

void SystemDeviceWatch::pollNow()
{
    // Most rounds find the same entries: a sum over the names tells that without
    // building the set.
    const quint64 signature = listSignature();
    if (signature == m_signature)
        return;
    // The signature is read before the names. An entry appearing between the two is announced now,
    // and the next round finds equal sets; in the opposite order it could stay unnoticed until
    // another change.
    m_signature = signature;
    const QSet<QString> now = listNames();
    if (now == m_names)
        return;
    QStringList added;
    QStringList removed;
    for (const QString &n : now) {
        if (!m_names.contains(n) && isSerialEntry(n)) {
            m_serial.insert(n);
            added << n;
        }
    }
    for (const QString &n : std::as_const(m_names)) {
        // A vanished entry can no longer be examined, so m_serial remembers which names were
        // serial; remove tells whether this one was.
        if (!now.contains(n) && m_serial.remove(n))
            removed << n;
    }
    // The state is updated before the signals, so a handler that calls pollNow does not get the
    // same news again.
    m_names = now;
    // A QSet has no fixed order; sorting makes the order of the signals predictable.
    std::sort(added.begin(), added.end());
    std::sort(removed.begin(), removed.end());
    for (const QString &n : std::as_const(removed))
        emit deviceRemoved(devicePath(n));
    for (const QString &n : std::as_const(added))
        emit deviceAdded(devicePath(n));
}
