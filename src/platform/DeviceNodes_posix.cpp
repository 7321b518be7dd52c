/*
 * Finds the serial devices present and notices changes, through directory reads, file times and,
 * where built with libudev, udev events. The folder functions keep no state, so a caller has to
 * compare successive stamps, sums or name sets itself. UdevMonitor keeps its libudev handles in
 * Data: start() hands out an object only once the monitor is fully set up, and descriptor() and
 * receive() rely on that.
 */
#include "platform/DeviceNodes.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(YF_HAVE_LIBUDEV)
#include <libudev.h>
#endif

namespace DeviceNodes {

QString listFolder()
{
#if defined(Q_OS_LINUX)
    return QStringLiteral("/sys/class/tty");
#else
    return QStringLiteral("/dev");
#endif
}

QString gateFolder()
{
    return QStringLiteral("/dev");
}

QSet<QString> entryNames(const QString &folder)
{
    QSet<QString> names;
    // An unreadable folder gives the same empty set as an empty one.
    DIR *d = ::opendir(QFile::encodeName(folder).constData());
    if (!d)
        return names;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        names.insert(QString::fromLocal8Bit(e->d_name));
    }
    ::closedir(d);
    return names;
}

quint64 entrySignature(const QString &folder)
{
    quint64 sum = 0;
    DIR *d = ::opendir(QFile::encodeName(folder).constData());
    if (!d)
        return 0;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        // Adding makes the result independent of the order readdir gives, and the 1 lets a name
        // whose hash is 0 count too. The sum may wrap around, and equal sums do not prove equal
        // sets.
        sum += 1 + qHash(QByteArrayView(e->d_name), size_t(0x9e3779b9));
    }
    ::closedir(d);
    return sum;
}

bool isSerialEntry(const QString &folder, const QString &name)
{
#if defined(Q_OS_LINUX)
    return QFileInfo::exists(folder + QLatin1Char('/') + name + QStringLiteral("/device"));
#else
    Q_UNUSED(folder);
    return name.startsWith(QLatin1String("cu."));
#endif
}

QString devicePath(const QString &name)
{
    return QStringLiteral("/dev/") + name;
}

qint64 changeStamp(const QString &folder)
{
    struct stat st {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
#if defined(Q_OS_MACOS)
    return qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    // Widening before the multiplication keeps a 32-bit time_t from overflowing: 2 s and 5 ns give
    // 2000000005.
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
}

struct UdevMonitor::Data {
#if defined(YF_HAVE_LIBUDEV)
    udev *context = nullptr;
    udev_monitor *monitor = nullptr;
    // Either pointer is null when start() gave up early; the monitor goes before the context it
    // was made from.
    ~Data()
    {
        if (monitor)
            udev_monitor_unref(monitor);
        if (context)
            udev_unref(context);
    }
#endif
};

UdevMonitor::UdevMonitor() : d(std::make_unique<Data>()) {}
UdevMonitor::~UdevMonitor() = default;

std::unique_ptr<UdevMonitor> UdevMonitor::start()
{
#if defined(YF_HAVE_LIBUDEV)
    // Without the udev daemon no event would ever come (containers, minimal systems).
    if (::access("/run/udev/control", F_OK) != 0)
        return nullptr;
    std::unique_ptr<UdevMonitor> m(new UdevMonitor);
    m->d->context = udev_new();
    if (!m->d->context)
        return nullptr;
    m->d->monitor = udev_monitor_new_from_netlink(m->d->context, "udev");
    // Each early return destroys m and with it the handles already made. The tty filter goes in
    // before receiving is enabled, so other subsystems' events do not queue up.
    if (!m->d->monitor || udev_monitor_filter_add_match_subsystem_devtype(m->d->monitor, "tty", nullptr) < 0
        || udev_monitor_enable_receiving(m->d->monitor) < 0 || udev_monitor_get_fd(m->d->monitor) < 0)
        return nullptr;
    return m;
#else
    return nullptr;
#endif
}

int UdevMonitor::descriptor() const
{
#if defined(YF_HAVE_LIBUDEV)
    return udev_monitor_get_fd(d->monitor);
#else
    return -1;
#endif
}

std::optional<UdevMonitor::Event> UdevMonitor::receive()
{
#if defined(YF_HAVE_LIBUDEV)
    udev_device *dev = udev_monitor_receive_device(d->monitor);
    if (!dev)
        return std::nullopt;
    std::optional<Event> event;
    const char *action = udev_device_get_action(dev);
    const char *node = udev_device_get_devnode(dev);
    // Virtual terminals have no parent device; serial lines have one (USB, platform).
    if (node && action && udev_device_get_parent(dev)) {
        if (qstrcmp(action, "add") == 0)
            event = Event{true, QString::fromLocal8Bit(node)};
        else if (qstrcmp(action, "remove") == 0)
            event = Event{false, QString::fromLocal8Bit(node)};
    }
    // The action and node strings belong to dev, so event must hold its own copy before this
    // release.
    udev_device_unref(dev);
    return event;
#else
    return std::nullopt;
#endif
}

} // namespace DeviceNodes
