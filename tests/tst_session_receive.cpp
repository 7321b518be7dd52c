/*
 * Checks how bytes from a simulated port become hex text in the accumulator, a running total, a
 * panel value and log lines. For each test a fresh set of objects is built, with the port's
 * receive event connected to the handler, so injecting bytes is enough to drive the path. Tests
 * that must choose the reported count themselves use a port of their own without that connection
 * and call the handler directly. A plain byte-by-byte reader serves as the reference for the
 * handler's result. Ring and line-error events are checked to leave the received data alone.
 */
#include "core/DiagLog.h"
#include "core/Pub.h"
#include "kit/FakeClock.h"
#include "kit/FakeModulePanel.h"
#include "kit/SimComPort.h"
#include "protocol/HexCodec.h"
#include "serial/ComPort.h"
#include "session/ModuleSession.h"
#include "session/ReceivePath.h"

#include <QLocale>
#include <QtTest>

class tst_session_receive : public QObject {
    Q_OBJECT
private slots:
    void init();
    void bytesBecomeGroups();
    void splitReplyKeepsOrderAndTotals();
    void takesWhatCountReadsWould_data();
    void takesWhatCountReadsWould();
    void blockReadEqualsByteReads_data();
    void blockReadEqualsByteReads();
    void longBacklogHoldsInput();
    void countKeepsGrowing();
    void ringAndLineError();
    void lineErrorText();

private:
    // The order of the members matters: the session and the receive path work on the objects
    // declared before them, and as later members they are destroyed first.
    std::unique_ptr<Pub> m_pub;
    std::unique_ptr<SimComPort> m_port;
    std::unique_ptr<FakeModulePanel> m_panel;
    // Not rebuilt by init(), so it is one clock for all the tests; none of them advances it.
    FakeClock m_clock;
    std::unique_ptr<ModuleSession> m_session;
    std::unique_ptr<ReceivePath> m_rx;
    // Log lines without their time stamps.
    QStringList logTexts() const
    {
        // Cuts each line after its first blank, where the time stamp ends. The blanks that indent
        // a text come after that one and are kept, which is why the expected lines begin with
        // four.
        QStringList out;
        for (const QString &line : m_pub->pub_LogList)
            out.append(line.section(QLatin1Char(' '), 1));
        return out;
    }
};

// Qt Test calls a slot of this name before each test function and each data row, so counts,
// buffers and logs start empty.
void tst_session_receive::init()
{
    m_pub = std::make_unique<Pub>();
    // Log lines are written only with this on; tests that want no log turn it off again.
    m_pub->pub_Debug = true;
    m_port = std::make_unique<SimComPort>();
    m_port->setAvailablePorts({QStringLiteral("COM5")});
    m_port->Open();
    m_panel = std::make_unique<FakeModulePanel>();
    m_session = std::make_unique<ModuleSession>(*m_pub, *m_port, m_clock, *m_panel);
    m_rx = std::make_unique<ReceivePath>(*m_pub, *m_port, *m_session, *m_panel);
    // The port is the context object, so the connection goes with it when the next init() replaces
    // it. The handler is reached through m_rx at the time of the event, so it may be created
    // before or after this line.
    connect(m_port.get(), &ComPort::OnRxChar, m_port.get(), [this](int n) { m_rx->cmPort1RxChar(n); });
}

// Records what the handler asks of the component's input.
struct HoldingPort : SimComPort {
    void holdInput(bool held) override
    {
        // Notes the request and then passes it on, so the port still behaves as the plain
        // simulated one.
        holds.append(held);
        SimComPort::holdInput(held);
    }
    QList<bool> holds;
};

// The receive handler as reading one byte at a time, exactly count times: the
// reference that reading in blocks must match, log texts included.
void readByteByByte(Pub &pub, ComPort &port, int count)
{
    // The total grows by the reported count before anything is read, so it does not depend on how
    // many bytes are really there.
    pub.pub_RecCount += count;
    WriteLog(pub, QStringLiteral("接收到数据量达到：(%1)个").arg(pub.pub_RecCount));
    for (int i = 0; i < count; ++i) {
        // With an empty queue the read gives no bytes and h is empty. The loop still goes on and
        // logs, as the handler must.
        const QString h = BytesToHexText(port.ReadStr(1));
        pub.pub_RecBuffer += h;
        // A reference, so the log line below shows the accumulator with the new byte already in
        // it.
        const QString &acc = pub.pub_RecBuffer;
        // A byte takes three characters, two digits and a blank, so 192 characters are 64 bytes.
        // Up to that length the accumulator is logged whole, beyond it as an ellipsis and the last
        // 64 bytes.
        WriteLog(pub,
                 QStringLiteral("    收到") + h + QStringLiteral(",形成接收命令行:")
                     + (acc.size() <= 192 ? acc : QStringLiteral("…") + acc.right(192)));
    }
}

// One event with three bytes gives one line with the total and then one line for each byte, each
// showing the accumulator as it grew.
void tst_session_receive::bytesBecomeGroups()
{
    m_port->inject(QByteArray::fromHex("AA5D07"));
    QCOMPARE(m_pub->pub_RecBuffer, QStringLiteral("AA 5D 07 "));
    QCOMPARE(m_pub->pub_RecCount, 3);
    QCOMPARE(m_panel->recCountPanel, QStringLiteral("3"));
    QCOMPARE(logTexts(),
             (QStringList{QStringLiteral("接收到数据量达到：(3)个"), QStringLiteral("    收到AA ,形成接收命令行:AA "),
                          QStringLiteral("    收到5D ,形成接收命令行:AA 5D "),
                          QStringLiteral("    收到07 ,形成接收命令行:AA 5D 07 ")}));
}

void tst_session_receive::splitReplyKeepsOrderAndTotals()
{
    const QByteArray reply = QByteArray::fromHex("AA5C33445566001E0004001400000012"
                                                 "0080");
    // The 18-byte reply comes in two events of 10 and 8 bytes. The second must append to the
    // first, and the logged totals run 10, then 18, not 10 and 8.
    m_port->inject(reply.left(10));
    m_port->inject(reply.mid(10));
    QCOMPARE(m_pub->pub_RecBuffer, QStringLiteral("AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80 "));
    QCOMPARE(m_pub->pub_RecCount, 18);
    const QStringList counts = logTexts().filter(QStringLiteral("接收到数据量达到"));
    QCOMPARE(counts,
             (QStringList{QStringLiteral("接收到数据量达到：(10)个"), QStringLiteral("接收到数据量达到：(18)个")}));
}

void tst_session_receive::takesWhatCountReadsWould_data()
{
    QTest::addColumn<QByteArray>("queued");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<QByteArray>("left");
    // Bytes that arrive while the handler runs wait for the next event.
    QTest::newRow("more queued than reported")
        << QByteArray::fromHex("010203") << 2 << "01 02 " << QByteArray::fromHex("03");
    // A read that finds nothing adds nothing, but the count and the log still run.
    QTest::newRow("fewer queued than reported") << QByteArray::fromHex("01") << 2 << "01 " << QByteArray();
}

void tst_session_receive::takesWhatCountReadsWould()
{
    QFETCH(QByteArray, queued);
    QFETCH(int, count);
    QFETCH(QString, buffer);
    QFETCH(QByteArray, left);
    // A separate port whose event is not connected, so the reported count can differ from the
    // number of bytes queued.
    SimComPort port;
    port.setAvailablePorts({QStringLiteral("COM5")});
    port.Open();
    port.inject(queued); // not connected: the bytes only wait in the queue
    ModuleSession session(*m_pub, port, m_clock, *m_panel);
    ReceivePath rx(*m_pub, port, session, *m_panel);
    rx.cmPort1RxChar(count);
    QCOMPARE(m_pub->pub_RecBuffer, buffer);
    QCOMPARE(port.queued(), left);
    // The total follows the report and not the bytes: with one byte queued and two reported it is
    // 2.
    QCOMPARE(m_pub->pub_RecCount, count);
    QCOMPARE(m_panel->recCountPanel, QString::number(count));
    // One line for the total and one for each reported byte, even where a read found nothing: a
    // count of 2 gives 3 lines.
    QCOMPARE(logTexts().size(), 1 + count);
    // Such a read logs no digits between 收到 and the comma, and shows the accumulator unchanged.
    if (queued.size() < count)
        QCOMPARE(logTexts().last(), QStringLiteral("    收到,形成接收命令行:") + buffer);
}

void tst_session_receive::blockReadEqualsByteReads_data()
{
    QTest::addColumn<int>("before"); // bytes already in the accumulator
    QTest::addColumn<int>("queued");
    QTest::addColumn<QList<int>>("counts"); // one event each
    QTest::newRow("one reply") << 0 << 18 << QList<int>{18};
    QTest::newRow("reply in two events") << 0 << 18 << QList<int>{10, 8};
    // Three of the six reads find nothing. The total still becomes 6, while the accumulator holds
    // 5 + 3 bytes.
    QTest::newRow("more reported than queued") << 5 << 3 << QList<int>{6};
    // 35 of the 40 bytes are reported, so 5 must stay in both queues.
    QTest::newRow("fewer reported than queued") << 0 << 40 << QList<int>{25, 10};
    // The log shows the whole accumulator up to 64 bytes, then its last 64.
    QTest::newRow("across the 64-byte echo") << 60 << 30 << QList<int>{30};
    // The three counts add up to 5000, so the queue is emptied by events of very different sizes.
    QTest::newRow("long burst") << 0 << 5000 << QList<int>{1024, 3000, 976};
}

// Runs the handler and the reference side by side on equal ports and compares all they leave
// behind.
void tst_session_receive::blockReadEqualsByteReads()
{
    QFETCH(int, before);
    QFETCH(int, queued);
    QFETCH(QList<int>, counts);
    // 37 is odd, so the values do not repeat within 256 bytes in a row, and a lost or swapped byte
    // shows up in the comparison.
    QByteArray bytes(queued, Qt::Uninitialized);
    for (int i = 0; i < queued; ++i)
        bytes[i] = char(i * 37 + 11);
    // 60 bytes make 180 characters. In the row across the echo limit the fourth new byte reaches
    // 192, still shown whole, and the fifth is the first to be cut.
    const QString start = BytesToHexText(QByteArray(before, '\x5A'));

    // Both settings are run because the data must come out the same whether or not the handler has
    // log texts to build.
    for (const bool logging : {true, false}) {
        Pub byBlock, byByte;
        byBlock.pub_Debug = byByte.pub_Debug = logging;
        byBlock.pub_RecBuffer = byByte.pub_RecBuffer = start;
        SimComPort blockPort, bytePort;
        // Neither port is connected to a handler, so injecting only fills the queues with the same
        // bytes.
        for (SimComPort *p : {&blockPort, &bytePort}) {
            p->setAvailablePorts({QStringLiteral("COM5")});
            p->Open();
            p->inject(bytes);
        }
        FakeModulePanel panel;
        ModuleSession session(byBlock, blockPort, m_clock, panel);
        ReceivePath rx(byBlock, blockPort, session, panel);
        for (const int count : counts) {
            rx.cmPort1RxChar(count);
            readByteByByte(byByte, bytePort, count);
        }
        QCOMPARE(byBlock.pub_RecBuffer, byByte.pub_RecBuffer);
        QCOMPARE(byBlock.pub_RecCount, byByte.pub_RecCount);
        QCOMPARE(blockPort.queued(), bytePort.queued());
        // The lengths must agree first, since the loop below uses the reference's length to index
        // both lists.
        QCOMPARE(byBlock.pub_LogList.size(), byByte.pub_LogList.size());
        for (qsizetype i = 0; i < byByte.pub_LogList.size(); ++i) // without the time stamps
            QCOMPARE(byBlock.pub_LogList.at(i).section(QLatin1Char(' '), 1),
                     byByte.pub_LogList.at(i).section(QLatin1Char(' '), 1));
        QCOMPARE(panel.recCountPanel, QString::number(byByte.pub_RecCount));
    }
}

// The log is off here, since it would take a line for each of more than a million bytes.
void tst_session_receive::longBacklogHoldsInput()
{
    // Bytes that wait to be listed beyond 1 MiB ask the component to hold input;
    // nothing received is dropped meanwhile.
    m_pub->pub_Debug = false;
    HoldingPort port;
    port.setAvailablePorts({QStringLiteral("COM5")});
    port.Open();
    ModuleSession session(*m_pub, port, m_clock, *m_panel);
    ReceivePath rx(*m_pub, port, session, *m_panel);
    // One byte short of 1 MiB. The handler must not have called holdInput at all by then, not even
    // with false.
    port.inject(QByteArray(1024 * 1024 - 1, '\x33'));
    rx.cmPort1RxChar(1024 * 1024 - 1);
    QVERIFY(port.holds.isEmpty());
    // Two more bytes make 1 MiB + 1, the first total tried beyond the limit, and the hold is asked
    // for exactly once.
    port.inject(QByteArray(2, '\x44'));
    rx.cmPort1RxChar(2);
    QCOMPARE(port.holds, QList<bool>{true});
    // Three characters for each of the 1 MiB + 1 bytes: the two that set off the hold are kept as
    // well.
    QCOMPARE(m_pub->pub_RecBuffer.size(), qsizetype(3 * (1024 * 1024 + 1)));
    QVERIFY(m_pub->pub_RecBuffer.endsWith(QStringLiteral("33 44 44 ")));
}

void tst_session_receive::countKeepsGrowing()
{
    m_pub->pub_Debug = false;
    m_port->inject(QByteArray(5, '\x11'));
    // The tick takes the reply and empties the accumulator; the count stays.
    m_pub->pub_RecBuffer.clear();
    // After the clearing, the accumulator holds only these two bytes, while the total goes on from
    // 5 to 7.
    m_port->inject(QByteArray(2, '\x22'));
    QCOMPARE(m_pub->pub_RecCount, 7);
    QCOMPARE(m_panel->recCountPanel, QStringLiteral("7"));
    QCOMPARE(m_pub->pub_RecBuffer, QStringLiteral("22 22 "));
    QVERIFY(m_pub->pub_LogList.isEmpty());
}

void tst_session_receive::ringAndLineError()
{
    // Sets up a half-received reply by hand, so that the checks at the end can show that neither
    // event touches it.
    m_pub->pub_RecBuffer = QStringLiteral("AA ");
    m_pub->pub_RecCount = 1;
    // init() connects only the receive event, so the two events tested here are connected in the
    // test.
    connect(m_port.get(), &ComPort::OnRing, m_port.get(), [this] { m_rx->cmPort1Ring(); });
    connect(m_port.get(), &ComPort::OnError, m_port.get(), [this](int e) { m_rx->cmPort1Error(e); });
    m_port->injectRing();
    // Two error flags in one event give a single line in the traffic list.
    m_port->injectLineError(ceFrame | ceOverrun);
    QCOMPARE(m_panel->traffic.size(), 2);
    QCOMPARE(m_panel->traffic.at(0), QStringLiteral("Ring"));
    QVERIFY(m_panel->traffic.at(1).startsWith(QStringLiteral("Error:")));
    QCOMPARE(m_pub->pub_RecBuffer, QStringLiteral("AA "));
    QCOMPARE(m_pub->pub_RecCount, 1);
    // The count panel and the status bar must stay untouched, as both events belong in the traffic
    // list alone.
    QVERIFY(m_panel->recCountPanel.isEmpty());
    QVERIFY(m_panel->statusHistory.isEmpty());
}

void tst_session_receive::lineErrorText()
{
    // A fixed time in which 05 appears only as the seconds, so finding it shows that the long
    // format was used.
    const QDateTime when(QDate(2024, 3, 9), QTime(14, 7, 5));
    const QString line = lineErrorLine(when);
    // The date is formatted with the system locale, as in the line itself, so the test does not
    // depend on the machine's language.
    const QString date = QLocale::system().toString(when.date(), QLocale::ShortFormat);
    QVERIFY2(line.startsWith(QStringLiteral("Error:") + date + QLatin1Char(' ')), qPrintable(line));
    // The long time carries the seconds, and no time-zone name.
    QVERIFY2(line.endsWith(QStringLiteral("05")) || line.contains(QStringLiteral("05 ")), qPrintable(line));
    QVERIFY2(!line.contains(when.timeZoneAbbreviation()), qPrintable(line));
}

// No window is needed, as the panels are fakes with plain values.
QTEST_GUILESS_MAIN(tst_session_receive)
#include "tst_session_receive.moc"
