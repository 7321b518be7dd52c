// News of serial devices that appear or go away, from the listing the watch falls
// back on where udev cannot tell: a folder of device entries compared each round.
#include "serial/DeviceWatch.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#if defined(Q_OS_UNIX)
#include <sys/time.h>
#endif

class tst_serial_watch : public QObject {
    Q_OBJECT
private slots:
    void pollSeesSerialDevicesComeAndGo();
    void roundsLookWhenDevChanged();
    void systemWatchNeedsNoFastPolling();
};

#if defined(Q_OS_LINUX)
namespace {

// An entry as /sys/class/tty has it; a serial line has a device behind it.
void addEntry(const QDir &root, const QString &name, bool serial)
{
    QVERIFY(root.mkdir(name));
    if (serial)
        QVERIFY(QDir(root.filePath(name)).mkdir(QStringLiteral("device")));
}

} // namespace
#endif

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
    SystemDeviceWatch watch(dir.path(), QString(), 3600 * 1000);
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

void tst_serial_watch::roundsLookWhenDevChanged()
{
#if !defined(Q_OS_LINUX)
    QSKIP("the folder of device entries is Linux's /sys/class/tty");
#else
    QTemporaryDir sys;
    QTemporaryDir dev;
    const QDir root(sys.path());
    // /dev as it was long ago, so that the first change cannot fall into the same
    // tick of a coarse file-system clock.
    const timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
    QCOMPARE(::utimes(QFile::encodeName(dev.path()).constData(), past), 0);
    SystemDeviceWatch watch(sys.path(), dev.path(), 3600 * 1000);
    QSignalSpy added(&watch, &SerialDeviceWatch::deviceAdded);
    QSignalSpy removed(&watch, &SerialDeviceWatch::deviceRemoved);

    // A new entry while /dev stays as it was: seen at the tenth round, not before.
    addEntry(root, QStringLiteral("ttyUSB0"), true);
    for (int i = 0; i < 9; ++i)
        watch.pollRound();
    QCOMPARE(added.count(), 0);
    watch.pollRound();
    QCOMPARE(added.count(), 1);

    // A node made in /dev: the next round looks.
    addEntry(root, QStringLiteral("ttyUSB1"), true);
    QFile node(dev.filePath(QStringLiteral("ttyUSB1")));
    QVERIFY(node.open(QIODevice::WriteOnly));
    node.close();
    watch.pollRound();
    QCOMPARE(added.count(), 2);
    QCOMPARE(added.last().at(0).toString(), QStringLiteral("/dev/ttyUSB1"));

    // The node goes first, its entry a moment later: the rounds after still look.
    QVERIFY(node.remove());
    watch.pollRound();
    QCOMPARE(removed.count(), 0);
    QVERIFY(QDir(root.filePath(QStringLiteral("ttyUSB1"))).removeRecursively());
    watch.pollRound();
    QCOMPARE(removed.count(), 1);
#endif
}

void tst_serial_watch::systemWatchNeedsNoFastPolling()
{
    SystemDeviceWatch watch;
    // udev tells at once where its daemon runs; the fallback notices within a second,
    // inside the two seconds a user waits.
    if (watch.mode() == SystemDeviceWatch::Mode::Poll)
        QCOMPARE(watch.pollInterval(), 1000);
#if defined(YF_HAVE_LIBUDEV)
    const bool udevRuns = QFile::exists(QStringLiteral("/run/udev/control"));
    QCOMPARE(watch.mode() == SystemDeviceWatch::Mode::Udev, udevRuns);
#endif
}

QTEST_GUILESS_MAIN(tst_serial_watch)
#include "tst_serial_watch.moc"
