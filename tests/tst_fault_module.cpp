// A module that misbehaves: answers garbage, answers too late, answers in pieces,
// or floods the line. Whatever it does, the program stays up, its memory stays in
// proportion to what it shows, and the traffic list holds every byte, in order.
#include "kit/ModSim.h"
#include "kit/SimComPort.h"
#include "protocol/HexCodec.h"
#include "serial/QtComPort.h"
#include "support/RealPort.h"
#include "support/WindowFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

const QString kRec = QStringLiteral("█Rec:");

// The received part of every reply line, joined: the bytes as the list shows them.
QString listedBytes(const QStringList &lines, int *replyLines = nullptr, qsizetype *longest = nullptr)
{
    QString all;
    int n = 0;
    qsizetype max = 0;
    for (const QString &l : lines) {
        const qsizetype at = l.indexOf(kRec);
        if (at < 0)
            continue;
        const QString bytes = l.mid(at + kRec.size());
        all += bytes;
        max = qMax(max, bytes.size());
        ++n;
    }
    if (replyLines)
        *replyLines = n;
    if (longest)
        *longest = max;
    return all;
}

// Spaced hex text of a simulator "TX AA BB" line, a blank after every byte.
QString sentBy(const QString &txLine)
{
    return txLine.mid(3) + QLatin1Char(' ');
}

long rssKiB(const char *key = "VmRSS")
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(QByteArray(key).append(':')))
            return line.mid(qstrlen(key) + 1).trimmed().split(' ').first().toLong();
    return 0;
}

} // namespace

class tst_fault_module : public QObject {
    Q_OBJECT
private slots:
    void misbehavingModule_data();
    void misbehavingModule();
    void longBurstIsListedInPieces();
    void tenSecondFlood();
    void floodWithLoggingKeepsTheLogLinear();
};

void tst_fault_module::misbehavingModule_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("timesOut");     // the query times out before the answer
    QTest::addColumn<int>("linesPerReply"); // reply lines each answer gives

    QTest::newRow("garbage") << QStringList{QStringLiteral("--garbage"), QStringLiteral("--seed"), QStringLiteral("5")}
                             << false << 1;
    QTest::newRow("too late") << QStringList{QStringLiteral("--delay"), QStringLiteral("800")} << true << 1;
    // The pause inside the answer is longer than a tick: the list shows two pieces.
    QTest::newRow("in pieces") << QStringList{QStringLiteral("--split"), QStringLiteral("300")} << false << 2;
}

void tst_fault_module::misbehavingModule()
{
    QFETCH(QStringList, args);
    QFETCH(bool, timesOut);
    QFETCH(int, linesPerReply);

    ModSim sim;
    QVERIFY(sim.start(QStringList{QStringLiteral("--type"), QStringLiteral("KV")} + args));
    auto f = openOnRealPort(QStringLiteral("星KV"), sim.pty);
    TF_QD_47A &w = *f->window;
    QVERIFY(w.port().Connected());

    QString sent;
    for (int round = 0; round < 3; ++round) {
        w.btn2->click();
        QVERIFY(!sim.waitLine(QStringLiteral("RX AA 5C")).isEmpty());
        if (timesOut) {
            for (int i = 0; i < 6; ++i)
                f->tick();
            QCOMPARE(w.statusMessage(), QStringLiteral("查询失败，模块没有响应(点击红色问号查看硬件连接示意图)"));
            QVERIFY(w.questVisible());
        }
        for (int piece = 0; piece < linesPerReply; ++piece) {
            const QString tx = sim.waitLine(QStringLiteral("TX "));
            QVERIFY2(!tx.isEmpty(), qPrintable(sim.log()));
            sent += sentBy(tx);
            QVERIFY2(takeReply(*f, int(sentBy(tx).size() / 3)), qPrintable(sim.log()));
        }
        if (timesOut) {
            // Listed and shown, never decoded: the labels stay as the query left them.
            QCOMPARE(w.lb_C->text(), QStringLiteral("RF Power:"));
            QVERIFY(!w.eCmd_2->text().isEmpty());
        } else {
            QCOMPARE(w.statusMessage(), QStringLiteral("查询完成."));
        }
    }
    int replies = 0;
    QCOMPARE(listedBytes(w.trafficLines(), &replies), sent);
    QCOMPARE(replies, 3 * linesPerReply);
    QCOMPARE(w.pubValues().pub_RecCount, int(sent.size() / 3));
    QVERIFY2(f->boxes.isEmpty(), qPrintable(f->boxes.join(QLatin1Char('\n'))));
}

void tst_fault_module::longBurstIsListedInPieces()
{
    // A burst with no pause is taken 1024 bytes at a time, so no reply line grows
    // without end; the rest waits for its pause as usual, and nothing is dropped.
    WindowFixture f(QStringLiteral("星KV"));
    f.show();
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    f.window->btn_OpenPort->click();
    QVERIFY(f.window->port().Connected());
    QByteArray burst(2500, Qt::Uninitialized);
    for (int i = 0; i < burst.size(); ++i)
        burst[i] = char(i * 7 + 3);
    f.port->inject(burst.left(1200));
    QCoreApplication::processEvents();
    f.tick(); // 1200 bytes: one full piece goes, 176 stay
    f.port->inject(burst.mid(1200));
    QCoreApplication::processEvents();
    f.tick(); // 176 + 1300: another full piece, 452 stay
    int replies = 0;
    listedBytes(f.window->trafficLines(), &replies);
    QCOMPARE(replies, 2);
    QCOMPARE(f.window->eCmd_2->text(), BytesToHexText(burst.mid(1024, 1024)));
    f.tick(); // the rest is seen
    f.tick(); // and taken after its pause
    qsizetype longest = 0;
    QCOMPARE(listedBytes(f.window->trafficLines(), &replies, &longest), BytesToHexText(burst));
    QCOMPARE(replies, 3);
    QCOMPARE(longest, qsizetype(3 * 1024));
    QCOMPARE(f.window->eCmd_2->text(), BytesToHexText(burst.mid(2048)));
    QCOMPARE(f.window->pubValues().pub_RecCount, 2500);
    f.tick(); // the taken reply is forgotten, as after any reply
    QVERIFY(f.window->pubValues().pub_RecSuccess.isEmpty());
    QVERIFY(f.boxes.isEmpty());
}

void tst_fault_module::tenSecondFlood()
{
    // The module sends without any pause for 10 s, as fast as the line takes it.
    ModSim sim;
    QVERIFY(
        sim.start({QStringLiteral("--type"), QStringLiteral("KV"), QStringLiteral("--flood"), QStringLiteral("10")}));
    auto f = openOnRealPort(QStringLiteral("星KV"), sim.pty);
    TF_QD_47A &w = *f->window;
    QVERIFY(w.port().Connected());
    w.M1->start(); // the tick runs on its own timer while the line floods
    const long rss0 = rssKiB();
    long peak = rss0;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, this, [&] { peak = qMax(peak, rssKiB()); });
    sampler.start(50);

    w.btn2->click(); // the first frame starts the flood
    // Wait with the event loop running, so the program drains the line meanwhile.
    QString end;
    QElapsedTimer waited;
    waited.start();
    while (end.isEmpty() && waited.elapsed() < 60000) {
        QTest::qWait(50);
        end = sim.waitLine(QStringLiteral("FLOOD end "), 0);
    }
    QVERIFY2(!end.isEmpty(),
             qPrintable(sim.log().right(3000) + QStringLiteral("\nreceived %1").arg(w.pubValues().pub_RecCount)));
    const qint64 flooded = end.mid(10).toLongLong();
    QVERIFY(flooded > 0);
    qInfo("flooded %lld bytes", flooded);
    const Pub &pub = w.pubValues();
    QTRY_VERIFY_WITH_TIMEOUT(pub.pub_RecCount == 18 + flooded && pub.pub_RecBuffer.isEmpty(), 60000);
    sampler.stop();
    peak = qMax(peak, rssKiB());

    int replies = 0;
    qsizetype longest = 0;
    const QString listed = listedBytes(w.trafficLines(), &replies, &longest);
    QCOMPARE(listed.size(), 3 * (18 + flooded));
    QVERIFY(listed.startsWith(QStringLiteral("AA 5C ")));
    QVERIFY2(longest <= 3 * 1024, qPrintable(QString::number(longest)));
    QVERIFY(replies >= flooded / 1024);
    // Memory follows the text the list holds (6 bytes of text a byte received, plus
    // the list's own bookkeeping), with room for the allocator.
    const long growthKiB = peak - rss0;
    qInfo("memory grew %ld KiB", growthKiB);
#if !defined(__SANITIZE_ADDRESS__) // its quarantine holds freed memory on purpose
    QVERIFY2(growthKiB < 32 * 1024 + 40 * flooded / 1024,
             qPrintable(QStringLiteral("grew %1 KiB for %2 bytes").arg(growthKiB).arg(flooded)));
#endif
    QVERIFY(w.port().Connected());
    QVERIFY(f->boxes.isEmpty());
}

void tst_fault_module::floodWithLoggingKeepsTheLogLinear()
{
    // With logging on, each received byte writes a log text that shows the
    // accumulator; a long burst must not make the log grow with its square.
    ModSim sim;
    QVERIFY(sim.start({QStringLiteral("--type"), QStringLiteral("KV"), QStringLiteral("--stdin-control")}));
    auto f = openOnRealPort(QStringLiteral("星KV"), sim.pty, true);
    TF_QD_47A &w = *f->window;
    QVERIFY(w.port().Connected());
    Pub &pub = w.pubValues();
    QVERIFY(pub.pub_Debug);
    const qsizetype log0 = pub.pub_LogList.size();

    QByteArray burst(64 * 1024, Qt::Uninitialized);
    for (int i = 0; i < burst.size(); ++i)
        burst[i] = char((i * 31) ^ (i >> 8));
    sim.proc.write("send " + burst.toHex() + "\n");
    QTRY_COMPARE_WITH_TIMEOUT(pub.pub_RecCount, int(burst.size()), 60000);
    for (int i = 0; i < 4; ++i)
        f->tick();
    QCOMPARE(listedBytes(w.trafficLines()), BytesToHexText(burst));

    qint64 chars = 0;
    qsizetype longest = 0;
    QStringList perByte;
    for (qsizetype i = log0; i < pub.pub_LogList.size(); ++i) {
        const QString &l = pub.pub_LogList.at(i);
        chars += l.size();
        if (l.contains(QStringLiteral(",形成接收命令行:"))) {
            perByte << l;
            longest = qMax(longest, l.size());
        }
    }
    QCOMPARE(perByte.size(), burst.size()); // still one text per byte
    QVERIFY2(longest < 300, qPrintable(QString::number(longest)));
    QVERIFY2(chars < 300 * qint64(burst.size()) + 4 * 3 * qint64(burst.size()), qPrintable(QString::number(chars)));
    // A reply-sized burst is still shown whole.
    QVERIFY(perByte.at(17).endsWith(QStringLiteral(":") + BytesToHexText(burst.left(18))));
    QVERIFY(f->boxes.isEmpty());
}

QTEST_MAIN(tst_fault_module)
#include "tst_fault_module.moc"
