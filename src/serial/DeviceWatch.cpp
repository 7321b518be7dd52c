#include "serial/DeviceWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSocketNotifier>

#include <algorithm>

#if defined(Q_OS_UNIX)
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#if defined(YF_HAVE_LIBUDEV)
#include <libudev.h>
#endif

namespace {

constexpr int kPollMs = 1000;
// A full comparison at least every this many rounds, whatever the gate says.
constexpr int kRoundsWithoutGate = 10;
// Full comparisons after the gate changed: a removed device leaves /dev before it
// leaves /sys/class/tty.
constexpr int kRoundsAfterGate = 3;

} // namespace

struct SystemDeviceWatch::Udev {
#if defined(YF_HAVE_LIBUDEV)
    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    ~Udev()
    {
        notifier.reset();
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
#endif
};

SystemDeviceWatch::SystemDeviceWatch(QTimer *pacer, QObject *parent) : SerialDeviceWatch(parent)
{
#if defined(Q_OS_LINUX)
    m_folder = QStringLiteral("/sys/class/tty");
    m_gate = QStringLiteral("/dev");
#elif defined(Q_OS_UNIX)
    m_folder = QStringLiteral("/dev");
    m_gate = QStringLiteral("/dev");
#endif
    if (!startUdev())
        startPolling(kPollMs, pacer);
}

SystemDeviceWatch::SystemDeviceWatch(const QString &pollFolder, const QString &gateFolder, int intervalMs,
                                     QObject *parent)
    : SerialDeviceWatch(parent), m_folder(pollFolder), m_gate(gateFolder)
{
    startPolling(intervalMs);
}

SystemDeviceWatch::~SystemDeviceWatch() = default;

QList<SerialDeviceInfo> SystemDeviceWatch::devices()
{
    return systemSerialDevices(0);
}

bool SystemDeviceWatch::startUdev()
{
#if defined(YF_HAVE_LIBUDEV)
    // Without the udev daemon no event would ever come (containers, minimal systems).
    if (::access("/run/udev/control", F_OK) != 0)
        return false;
    auto u = std::make_unique<Udev>();
    u->context = udev_new();
    if (!u->context)
        return false;
    u->monitor = udev_monitor_new_from_netlink(u->context, "udev");
    if (!u->monitor || udev_monitor_filter_add_match_subsystem_devtype(u->monitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(u->monitor) < 0)
        return false;
    const int fd = udev_monitor_get_fd(u->monitor);
    if (fd < 0)
        return false;
    u->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(u->notifier.get(), &QSocketNotifier::activated, this, &SystemDeviceWatch::onUdevEvent);
    m_udev = std::move(u);
    m_mode = Mode::Udev;
    return true;
#else
    return false;
#endif
}

void SystemDeviceWatch::onUdevEvent()
{
#if defined(YF_HAVE_LIBUDEV)
    udev_device *dev = udev_monitor_receive_device(m_udev->monitor);
    if (!dev)
        return;
    const char *action = udev_device_get_action(dev);
    const char *node = udev_device_get_devnode(dev);
    // Virtual terminals have no parent device; serial lines have one (USB, platform).
    const bool serial = node && udev_device_get_parent(dev);
    if (serial && action) {
        const QString path = QString::fromLocal8Bit(node);
        if (qstrcmp(action, "add") == 0)
            emit deviceAdded(path);
        else if (qstrcmp(action, "remove") == 0)
            emit deviceRemoved(path);
    }
    udev_device_unref(dev);
#endif
}

quint64 SystemDeviceWatch::listSignature() const
{
#if defined(Q_OS_UNIX)
    quint64 sum = 0;
    DIR *d = ::opendir(QFile::encodeName(m_folder).constData());
    if (!d)
        return 0;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        sum += 1 + qHash(QByteArrayView(e->d_name), size_t(0x9e3779b9));
    }
    ::closedir(d);
    return sum;
#else
    return quint64(qHash(listNames()));
#endif
}

void SystemDeviceWatch::startPolling(int intervalMs, QTimer *pacer)
{
    m_mode = Mode::Poll;
    m_gateStamp = gateStamp();
    m_signature = listSignature();
    m_names = listNames();
    for (const QString &n : std::as_const(m_names)) {
        if (isSerialEntry(n))
            m_serial.insert(n);
    }
    if (pacer && pacer->interval() > 0) {
        m_pacer = pacer;
        m_pacerEvery = qMax(1, intervalMs / pacer->interval());
        connect(pacer, &QTimer::timeout, this, [this] {
            if (++m_pacerCount >= m_pacerEvery) {
                m_pacerCount = 0;
                pollRound();
            }
        });
        return;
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
    return m_pacer ? m_pacer->interval() * m_pacerEvery : m_timer.interval();
}

QSet<QString> SystemDeviceWatch::listNames() const
{
    QSet<QString> names;
#if defined(Q_OS_UNIX)
    // readdir alone: no look at each entry, so a round costs a few microseconds.
    DIR *d = ::opendir(QFile::encodeName(m_folder).constData());
    if (!d)
        return names;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        names.insert(QString::fromLocal8Bit(e->d_name));
    }
    ::closedir(d);
#else
    for (const SerialDeviceInfo &i : systemSerialDevices(0))
        names.insert(i.portName);
#endif
    return names;
}

bool SystemDeviceWatch::isSerialEntry(const QString &name) const
{
#if defined(Q_OS_LINUX)
    // An entry of /sys/class/tty is a serial line when it has a device behind it.
    return QFileInfo::exists(m_folder + QLatin1Char('/') + name + QStringLiteral("/device"));
#elif defined(Q_OS_UNIX)
    return name.startsWith(QLatin1String("cu."));
#else
    Q_UNUSED(name);
    return true;
#endif
}

QString SystemDeviceWatch::devicePath(const QString &name) const
{
#if defined(Q_OS_UNIX)
    return QStringLiteral("/dev/") + name;
#else
    return name;
#endif
}

qint64 SystemDeviceWatch::gateStamp() const
{
#if defined(Q_OS_UNIX)
    struct stat st {};
    if (m_gate.isEmpty() || ::stat(QFile::encodeName(m_gate).constData(), &st) != 0)
        return -1;
#if defined(Q_OS_MACOS)
    return qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
#else
    return -1;
#endif
}

void SystemDeviceWatch::pollRound()
{
    const qint64 stamp = gateStamp();
    if (stamp != m_gateStamp) {
        m_gateStamp = stamp;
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
        if (!now.contains(n) && m_serial.remove(n))
            removed << n;
    }
    m_names = now;
    std::sort(added.begin(), added.end());
    std::sort(removed.begin(), removed.end());
    for (const QString &n : std::as_const(removed))
        emit deviceRemoved(devicePath(n));
    for (const QString &n : std::as_const(added))
        emit deviceAdded(devicePath(n));
}
