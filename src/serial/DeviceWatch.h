#pragma once
#include "serial/PortNames.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;
namespace DeviceNodes {
class UdevMonitor;
}

// The machine's serial devices and the news of one appearing or going away
// (an adapter plugged in or pulled out). Signals come on the thread that owns the
// watch, from its event loop.
class SerialDeviceWatch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialDeviceWatch() override = default;

    // The devices as the platform lists them now.
    virtual QList<SerialDeviceInfo> devices() = 0;

signals:
    void deviceAdded(const QString &device); // "/dev/ttyUSB0"
    void deviceRemoved(const QString &device);
};

// The watch on this machine. On Linux with a running udev it listens to udev's
// events for the tty subsystem on a socket notifier and costs nothing while
// nothing happens. Elsewhere, or without udev, it compares a cheap listing once a
// second: the names in /sys/class/tty on Linux, the cu.* nodes in /dev on macOS,
// Qt's port list on Windows, on a coarse timer of its own. A round first looks at the
// time stamp of /dev, which changes whenever the kernel makes or removes a device
// node, and compares the listing only then (and in the rounds right after, and every
// tenth round in any case).
class SystemDeviceWatch : public SerialDeviceWatch {
    Q_OBJECT
public:
    // Which way news arrive.
    enum class Mode { Udev, Poll };

    explicit SystemDeviceWatch(QObject *parent = nullptr);
    // A watch that only polls a folder of device entries, looked at when the gate
    // folder changes (tests: a fake /sys/class/tty and /dev).
    SystemDeviceWatch(const QString &pollFolder, const QString &gateFolder, int intervalMs, QObject *parent = nullptr);
    ~SystemDeviceWatch() override;

    QList<SerialDeviceInfo> devices() override;
    Mode mode() const { return m_mode; }
    // Milliseconds between two comparisons of the listing.
    int pollInterval() const;

    // One round as the timer runs it: pollNow() when the gate says so.
    void pollRound();
    // One comparison of the listing with the previous one.
    void pollNow();

private:
    bool startUdev();
    void startPolling(int intervalMs);
    QSet<QString> listNames() const;
    quint64 listSignature() const;
    qint64 gateStamp() const;
    bool isSerialEntry(const QString &name) const;
    QString devicePath(const QString &name) const;
    void onUdevEvent();

    Mode m_mode = Mode::Poll;
    QString m_folder;
    QString m_gate; // a folder whose change hints at new devices
    qint64 m_gateStamp = -1;
    int m_gateRounds = 0;  // full comparisons still due after the gate changed
    int m_quietRounds = 0; // rounds since the last full comparison
    QTimer m_timer;
    quint64 m_signature = 0;
    QSet<QString> m_names;  // entries seen at the last poll
    QSet<QString> m_serial; // those of them that are serial devices
    std::unique_ptr<DeviceNodes::UdevMonitor> m_udev;
    std::unique_ptr<QSocketNotifier> m_udevNotifier;
};
