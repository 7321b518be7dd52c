// The USB adapter pulled out at the worst moments: while the automatic repeat sends
// every second, and in the middle of a write that cannot complete. The program says
// so once, keeps running, and works again once the adapter is back and reopened.
#include "support/ModSim.h"
#include "support/RealPort.h"
#include "serial/QtComPort.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#ifdef Q_OS_UNIX

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A raw pseudo-terminal whose far end is the test itself and is never read: a write
// of more than its buffers hold cannot complete.
struct StuckLine {
    StuckLine()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return;
        path = QString::fromLocal8Bit(::ptsname(master));
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        if (slave < 0)
            return;
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
        ::close(slave);
    }
    ~StuckLine() { pullOut(); }
    void pullOut()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    // Bytes the program wrote that wait at this end.
    int waiting() const
    {
        int n = 0;
        return ::ioctl(master, FIONREAD, &n) == 0 ? n : -1;
    }
    int master = -1;
    QString path;
};

int countLines(const QStringList &lines, const QString &part)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); }));
}

} // namespace

class tst_fault_adapter : public QObject {
    Q_OBJECT
private slots:
    void pulledOutDuringAutomaticRepeat();
    void pulledOutDuringBlockingWrite();
};

void tst_fault_adapter::pulledOutDuringAutomaticRepeat()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter"));
    auto sim = std::make_unique<ModSim>();
    QVERIFY(sim->start({QStringLiteral("--link"), link, QStringLiteral("--exit-after"), QStringLiteral("3")}));
    auto f = openOnRealPort(QStringLiteral("星KV"), link);
    TF_QD_47A &w = *f->window;
    QVERIFY(w.port().Connected());
    w.btn4->click(); // a setting frame from the fields
    const QString frame = w.eCmd_1->text();
    w.chk_Auto->click();
    QVERIFY(w.chk_Auto->isChecked());

    // Three repeats are answered; the adapter goes away after the third answer.
    for (int round = 0; round < 3; ++round) {
        f->tick(1001);
        QVERIFY2(!sim->waitLine(QStringLiteral("RX AA 5A")).isEmpty(), qPrintable(sim->log()));
        QVERIFY(takeReply(*f, 18));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!w.port().Connected(), ModSim::kWait);
    QCOMPARE(f->boxes.size(), 1);
    QVERIFY(f->boxes.first().contains(QStringLiteral("已断开")));

    // The next repeat finds the port closed: the repeat stops and says why, without a
    // message box every second; the user can reach the controls.
    for (int i = 0; i < 5; ++i)
        f->tick(1001);
    QCOMPARE(f->boxes.size(), 1);
    QVERIFY(!w.chk_Auto->isChecked());
    QVERIFY(w.btn_Sand->isEnabled());
    const QStringList lines = w.trafficLines();
    QCOMPARE(countLines(lines, QStringLiteral(" Send:") + frame), 3);
    QCOMPARE(countLines(lines, QStringLiteral("█Rec:AA 5B ")), 3);

    // Plugged in again and reopened: the repeat runs and is answered as before.
    sim = std::make_unique<ModSim>();
    QVERIFY(sim->start({QStringLiteral("--link"), link}));
    w.btn_OpenPort->click();
    QVERIFY(w.port().Connected());
    w.chk_Auto->click();
    f->tick(1001);
    QVERIFY(!sim->waitLine(QStringLiteral("RX AA 5A")).isEmpty());
    QVERIFY(takeReply(*f, 18));
    QCOMPARE(countLines(w.trafficLines(), QStringLiteral("█Rec:AA 5B ")), 4);
    QCOMPARE(f->boxes.size(), 1);
}

void tst_fault_adapter::pulledOutDuringBlockingWrite()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter"));
    StuckLine line;
    QVERIFY(line.master >= 0 && !line.path.isEmpty());
    QVERIFY(QFile::link(line.path, link));
    auto f = openOnRealPort(QStringLiteral("星KV"), link);
    TF_QD_47A &w = *f->window;
    QVERIFY(w.port().Connected());

    // 256 KiB to send: far more than the line's buffers, so the write blocks until
    // the adapter is pulled out under it, which a helper does once the first bytes
    // have come through.
    const QString big = QString(QStringLiteral("AA")).repeated(256 * 1024);
    w.eCmd_1->setText(big);
    std::atomic<bool> pulled{false};
    std::thread helper([&] {
        pollfd p{line.master, POLLIN, 0};
        if (::poll(&p, 1, 30000) > 0 && line.waiting() > 0) {
            line.pullOut();
            pulled = true;
        }
    });
    const QStringList before = w.trafficLines();
    w.btn_Sand->click(); // returns once the write has failed
    helper.join();
    QVERIFY(pulled);

    QVERIFY(!w.port().Connected());
    // The loss is reported once, then the send that it broke, with the write's error.
    QCOMPARE(f->boxes.size(), 2);
    QVERIFY(f->boxes.first().contains(QStringLiteral("已断开")));
    QCOMPARE(f->boxes.last(), QStringLiteral("云帆无线|WriteFile function failed (Error: %1)").arg(EIO));
    // A failed send changes nothing: no traffic line, nothing pending.
    QCOMPARE(w.trafficLines(), before);
    QVERIFY(w.pubValues().pub_Pending.isEmpty());
    const qsizetype boxes = f->boxes.size();
    QTest::qWait(200); // a stream of reports would show here
    QCOMPARE(f->boxes.size(), boxes);

    // Plugged in again, now with a module behind it.
    QVERIFY(QFile::remove(link));
    ModSim sim;
    QVERIFY(sim.start({QStringLiteral("--link"), link}));
    w.btn_OpenPort->click();
    QVERIFY(w.port().Connected());
    w.btn2->click();
    QVERIFY(!sim.waitLine(QStringLiteral("RX AA 5C")).isEmpty());
    QVERIFY(takeReply(*f, 18));
    QCOMPARE(w.statusMessage(), QStringLiteral("查询完成."));
    QCOMPARE(f->boxes.size(), boxes);
}

#else

class tst_fault_adapter : public QObject {
    Q_OBJECT
private slots:
    void unsupported() { QSKIP("the module simulator needs POSIX pseudo-terminals"); }
};

#endif

QTEST_MAIN(tst_fault_adapter)
#include "tst_fault_adapter.moc"
