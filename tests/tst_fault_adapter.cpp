// The USB adapter pulled out at the worst moments: while the automatic repeat sends
// every second, and in the middle of a write that cannot complete. The program says
// so once, keeps running, and works again once the adapter is back and reopened.
#include "kit/ModSim.h"
#include "kit/RawPty.h"
#include "serial/QtComPort.h"
#include "support/RealPort.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A raw pseudo-terminal whose far end is the test itself and is never read: a write
// of more than its buffers hold cannot complete.
struct StuckLine : RawPty {
    // Fills the line's buffers from a second opening of its device, so that nothing
    // more the program writes can get through.
    bool fill()
    {
        const int slave = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (slave < 0)
            return false;
        // The driver moves data on between its buffers a moment later, so room can
        // open up again: fill until the line has stayed full for a while.
        const QByteArray block(4096, '\0');
        bool full = false;
        for (int round = 0; round < 1000 && !full; ++round) {
            for (const size_t size : {size_t(4096), size_t(256), size_t(1)}) {
                while (::write(slave, block.constData(), size) > 0) {}
            }
            pollfd p{slave, POLLOUT, 0};
            full = errno == EAGAIN && ::poll(&p, 1, 200) == 0;
        }
        ::close(slave);
        return full;
    }
    // Bytes the program wrote that wait at this end.
    int waiting() const
    {
        int n = 0;
        return ::ioctl(master, FIONREAD, &n) == 0 ? n : -1;
    }
};

// A main window on the real serial component, opened on a stuck line behind a link.
struct StuckAdapter {
    StuckAdapter()
    {
        link = dir.filePath(QStringLiteral("adapter"));
        if (line.master >= 0 && !line.path.isEmpty() && QFile::link(line.path, link))
            f = openOnRealPort(QStringLiteral("星KV"), link);
    }
    QTemporaryDir dir;
    QString link;
    StuckLine line;
    std::unique_ptr<WindowFixture> f;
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
    void longSendRefusedAtOnce();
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

// True once the main thread waits in poll: inside a write that cannot complete, when
// nothing else of the program runs between the click and the write.
static bool mainThreadPolls()
{
    QFile f(QStringLiteral("/proc/self/task/%1/syscall").arg(::getpid()));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const int nr = f.readAll().split(' ').value(0).toInt();
#if defined(SYS_ppoll)
    if (nr == SYS_ppoll)
        return true;
#endif
#if defined(SYS_poll)
    if (nr == SYS_poll)
        return true;
#endif
    return false;
}

void tst_fault_adapter::pulledOutDuringBlockingWrite()
{
    StuckAdapter adapter;
    QVERIFY(adapter.f && adapter.f->window->port().Connected());
    StuckLine &line = adapter.line;
    const QString &link = adapter.link;
    auto &f = adapter.f;
    TF_QD_47A &w = *f->window;

    // The line is full, as when the far end stops reading: the query's 18 bytes
    // cannot go out, and a helper pulls the adapter out while the write waits.
    QVERIFY(line.fill());
    std::atomic<bool> clicking{false};
    std::atomic<bool> pulled{false};
    std::thread helper([&] {
        for (int i = 0; i < 30000 && !pulled; ++i) {
            if (clicking && mainThreadPolls()) {
                line.pullOut();
                pulled = true;
            } else {
                ::poll(nullptr, 0, 1);
            }
        }
    });
    const QStringList before = w.trafficLines();
    const QString cmd1 = w.eCmd_1->text();
    clicking = true;
    w.btn2->click(); // returns once the write has failed
    helper.join();
    QVERIFY(pulled);

    QVERIFY(!w.port().Connected());
    // One loss, one report: the loss, once the click has returned.
    QTRY_COMPARE(f->boxes.size(), 1);
    QVERIFY2(f->boxes.first().contains(QStringLiteral("已断开")), qPrintable(f->boxes.first()));
    // A failed send changes nothing: no traffic line, nothing pending.
    QCOMPARE(w.trafficLines(), before);
    QCOMPARE(w.eCmd_1->text(), cmd1);
    QVERIFY(w.pubValues().pub_Pending.isEmpty());
    QTest::qWait(200); // a second report or a stream of them would show here
    QCOMPARE(f->boxes.size(), 1);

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
    QCOMPARE(f->boxes.size(), 1);
}

void tst_fault_adapter::longSendRefusedAtOnce()
{
    StuckAdapter adapter;
    QVERIFY(adapter.f && adapter.f->window->port().Connected());
    StuckLine &line = adapter.line;
    auto &f = adapter.f;
    TF_QD_47A &w = *f->window;

    // 32,000 hex digits pasted into the command field; the far end reads nothing. A
    // write of 16,000 bytes would hold the window for almost half an hour.
    QApplication::clipboard()->setText(QStringLiteral("A5").repeated(16000));
    w.eCmd_1->setFocus();
    QTest::keySequence(w.eCmd_1, QKeySequence::Paste);
    QCOMPARE(w.eCmd_1->text().size(), 32000);
    const QStringList before = w.trafficLines();
    QTest::mouseClick(w.btn_Sand, Qt::LeftButton);

    QCOMPARE(w.statusMessage(), QStringLiteral("命令过长未发送：16000字节，当前波特率下一次最多发送2400字节"));
    QCOMPARE(line.waiting(), 0); // nothing was written
    QCOMPARE(w.trafficLines(), before);
    QVERIFY(w.pubValues().pub_Pending.isEmpty());
    QVERIFY(f->boxes.isEmpty());

    // What the line carries in time still goes out.
    w.eCmd_1->setText(QStringLiteral("AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80"));
    QTest::mouseClick(w.btn_Sand, Qt::LeftButton);
    QTRY_COMPARE(line.waiting(), 18);
    QVERIFY(f->boxes.isEmpty());
}

QTEST_MAIN(tst_fault_adapter)
#include "tst_fault_adapter.moc"
