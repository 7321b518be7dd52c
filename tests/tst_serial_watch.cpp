// News of serial devices that appear or go away, from the listing the watch falls
// back on where udev cannot tell: a folder of device entries compared each round.
#include "serial/DeviceWatch.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class tst_serial_watch : public QObject {
    Q_OBJECT
private slots:
    void pollSeesSerialDevicesComeAndGo();
    void systemWatchNeedsNoFastPolling();
};

namespace {

// An entry as /sys/class/tty has it; a serial line has a device behind it.
void addEntry(const QDir &root, const QString &name, bool serial)
{
    QVERIFY(root.mkdir(name));
    if (serial)
        QVERIFY(QDir(root.filePath(name)).mkdir(QStringLiteral("device")));
}

} // namespace

void tst_serial_watch::pollSeesSerialDevicesComeAndGo()
{
#if !defined(Q_OS_LINUX)
    QSKIP("the folder of device entries is Linux's /sys/class/tty");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    addEntry(root, QStringLiteral("tty0"), false);
    addEntry(root, QStringLiteral("ttyS0"), true);
    // A long interval: the test drives the rounds itself.
    SystemDeviceWatch watch(dir.path(), 3600 * 1000);
    QCOMPARE(watch.mode(), SystemDeviceWatch::Mode::Poll);
    QSignalSpy added(&watch, &SerialDeviceWatch::deviceAdded);
    QSignalSpy removed(&watch, &SerialDeviceWatch::deviceRemoved);

    watch.pollNow(); // nothing changed
    QCOMPARE(added.count() + removed.count(), 0);

    addEntry(root, QStringLiteral("ttyUSB0"), true);
    addEntry(root, QStringLiteral("ttyACM0"), true);
    addEntry(root, QStringLiteral("tty63"), false); // a virtual terminal is no news
    watch.pollNow();
    QCOMPARE(added.count(), 2);
    QCOMPARE(added.at(0).at(0).toString(), QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(added.at(1).at(0).toString(), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(removed.count(), 0);

    QVERIFY(QDir(root.filePath(QStringLiteral("ttyUSB0"))).removeRecursively());
    QVERIFY(QDir(root.filePath(QStringLiteral("tty63"))).removeRecursively());
    watch.pollNow();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), QStringLiteral("/dev/ttyUSB0"));

    // Plugged in again: news again.
    addEntry(root, QStringLiteral("ttyUSB0"), true);
    watch.pollNow();
    QCOMPARE(added.count(), 3);
    QCOMPARE(added.last().at(0).toString(), QStringLiteral("/dev/ttyUSB0"));
#endif
}

void tst_serial_watch::systemWatchNeedsNoFastPolling()
{
    SystemDeviceWatch watch;
    // udev tells at once where its daemon runs; the fallback notices within a second,
    // inside the two seconds a user waits, without waking the program more often.
    if (watch.mode() == SystemDeviceWatch::Mode::Poll)
        QCOMPARE(watch.pollInterval(), 1000);
#if defined(YF_HAVE_LIBUDEV)
    const bool udevRuns = QFile::exists(QStringLiteral("/run/udev/control"));
    QCOMPARE(watch.mode() == SystemDeviceWatch::Mode::Udev, udevRuns);
#endif
}

QTEST_GUILESS_MAIN(tst_serial_watch)
#include "tst_serial_watch.moc"
