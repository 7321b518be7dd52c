#pragma once
#include "serial/PortNames.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>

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
    void deviceAdded(const QString &device);   // "/dev/ttyUSB0"
    void deviceRemoved(const QString &device);
};

// The watch on this machine. On Linux with a running udev it listens to udev's
// events for the tty subsystem on a socket notifier and costs nothing while
// nothing happens. Elsewhere, or without udev, it compares a cheap listing once a
// second: the names in /sys/class/tty on Linux, the cu.* nodes in /dev on macOS,
// Qt's port list on Windows.
class SystemDeviceWatch : public SerialDeviceWatch {
    Q_OBJECT
public:
    // Which way news arrive.
    enum class Mode { Udev, Poll };

    explicit SystemDeviceWatch(QObject *parent = nullptr);
    // A watch that only polls a folder of device entries (tests: a fake /sys/class/tty).
    SystemDeviceWatch(const QString &pollFolder, int intervalMs, QObject *parent = nullptr);
    ~SystemDeviceWatch() override;

    QList<SerialDeviceInfo> devices() override;
    Mode mode() const { return m_mode; }
    int pollInterval() const { return m_timer.interval(); }

    // One comparison of the listing with the previous one; the timer calls it.
    void pollNow();

private:
    bool startUdev();
    void startPolling(int intervalMs);
    QSet<QString> listNames() const;
    quint64 listSignature() const;
    bool isSerialEntry(const QString &name) const;
    QString devicePath(const QString &name) const;
    void onUdevEvent();

    Mode m_mode = Mode::Poll;
    QString m_folder;
    QTimer m_timer;
    quint64 m_signature = 0;
    QSet<QString> m_names;   // entries seen at the last poll
    QSet<QString> m_serial;  // those of them that are serial devices
    struct Udev;
    std::unique_ptr<Udev> m_udev;
};
