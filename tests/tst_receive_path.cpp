/*
 * Feeds bytes, a ring and a line error through a simulated port into ReceivePath and checks what
 * comes out: hex text and a running count in Pub, the count on the panel, and log lines. init()
 * builds fresh objects and wires the port's receive event to the handler, so injecting bytes
 * drives the whole path. The results are checked straight after the injection with no event loop,
 * so the tests rely on the handler having run by then. One test calls the handler directly to
 * report a count that differs from what is queued.
 */
#include "serial/ComPort.h"
#include "support/FakeModulePanel.h"
#include "core/Pub.h"
#include "protocol/ReceivePath.h"
#include "serial/SimComPort.h"

#include <QLocale>
#include <QtTest>


class tst_receive_path : public QObject {
    Q_OBJECT
private slots:
    void init();
    void bytesBecomeGroups();
    void splitReplyKeepsOrderAndTotals();
    void readsExactlyCountTimes_data();
    void readsExactlyCountTimes();
    void countKeepsGrowing();
    void ringAndLineError();
    void lineErrorText();

private:
    std::unique_ptr<Pub> m_pub;
    std::unique_ptr<SimComPort> m_port;
    std::unique_ptr<FakeModulePanel> m_panel;
    // Declared last, so on destruction it goes before the three objects it was built on.
    std::unique_ptr<ReceivePath> m_rx;
    // Log lines without their time stamps.
    QStringList logTexts() const
    {
        QStringList out;
        // Cuts up to the first space only, so the four spaces that indent the per-byte lines
        // survive and must appear in the expected texts.
        for (const QString &line : m_pub->pub_LogList)
            out.append(line.section(QLatin1Char(' '), 1));
        return out;
    }
};

void tst_receive_path::init()
{
    // Qt Test calls init() before every test function and every data row, so counts, buffer and
    // log start afresh each time.
    m_pub = std::make_unique<Pub>();
    // The log checks depend on this flag; countKeepsGrowing() turns it off and expects no lines.
    m_pub->pub_Debug = true;
    m_port = std::make_unique<SimComPort>();
    m_port->setAvailablePorts({QStringLiteral("COM5")});
    m_port->Open();
    m_panel = std::make_unique<FakeModulePanel>();
    m_rx = std::make_unique<ReceivePath>(*m_pub, *m_port, *m_panel);
    connect(m_port.get(), &ComPort::OnRxChar, m_port.get(), [this](int n) { m_rx->cmPort1RxChar(n); });
}

// Counts the reads the handler makes.
struct CountingPort : SimComPort {
    // Counts the call even when the queue is empty, then passes it on so bytes leave the queue as
    // usual.
    QByteArray ReadStr(int count) override
    {
        ++reads;
        return SimComPort::ReadStr(count);
    }
    int reads = 0;
};

void tst_receive_path::bytesBecomeGroups()
{
    m_port->inject(QByteArray::fromHex("AA5D07"));
    // Each byte adds two upper-case hex digits and a space, so three bytes give nine characters,
    // the last one a space.
    QCOMPARE(m_pub->pub_RecBuffer, QStringLiteral("AA 5D 07 "));
    QCOMPARE(m_pub->pub_RecCount, 3);
    QCOMPARE(m_panel->recCountPanel, QStringLiteral("3"));
    // The total is logged once, before the bytes; then each byte logs itself and the buffer as it
    // stands after adding it.
    QCOMPARE(logTexts(), (QStringList{QStringLiteral("接收到数据量达到：(3)个"),
                                      QStringLiteral("    收到AA ,形成接收命令行:AA "),
                                      QStringLiteral("    收到5D ,形成接收命令行:AA 5D "),
                                      QStringLiteral("    收到07 ,形成接收命令行:AA 5D 07 ")}));
}

void tst_receive_path::splitReplyKeepsOrderAndTotals()
{
    const QByteArray reply = QByteArray::fromHex("AA5C33445566001E0004001400000012" "0080");
    // The 18 bytes are cut after the tenth, so the second event brings 8.
    m_port->inject(reply.left(10));
    m_port->inject(reply.mid(10));
    QCOMPARE(m_pub->pub_RecBuffer, QStringLiteral("AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80 "));
    QCOMPARE(m_pub->pub_RecCount, 18);
    const QStringList counts = logTexts().filter(QStringLiteral("接收到数据量达到"));
    // Each event logs the running total, 10 and then 10 + 8 = 18, not its own size.
    QCOMPARE(counts, (QStringList{QStringLiteral("接收到数据量达到：(10)个"), QStringLiteral("接收到数据量达到：(18)个")}));
}

void tst_receive_path::readsExactlyCountTimes_data()
{
    QTest::addColumn<QByteArray>("queued");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("buffer");
    QTest::addColumn<QByteArray>("left");
    // Bytes that arrive while the handler runs wait for the next event.
    QTest::newRow("more queued than reported") << QByteArray::fromHex("010203") << 2 << "01 02 " << QByteArray::fromHex("03");
    // A read that finds nothing adds nothing, but the count and the log still run.
    QTest::newRow("fewer queued than reported") << QByteArray::fromHex("01") << 2 << "01 " << QByteArray();
}

void tst_receive_path::readsExactlyCountTimes()
{
    QFETCH(QByteArray, queued);
    QFETCH(int, count);
    QFETCH(QString, buffer);
    QFETCH(QByteArray, left);
    // A separate port is used because the one from init() is wired to m_rx, which would take the
    // bytes at once.
    CountingPort port;
    port.setAvailablePorts({QStringLiteral("COM5")});
    port.Open();
    port.inject(queued); // not connected: the bytes only wait in the queue
    ReceivePath rx(*m_pub, port, *m_panel);
    rx.cmPort1RxChar(count);
    QCOMPARE(port.reads, count);
    QCOMPARE(m_pub->pub_RecBuffer, buffer);
    QCOMPARE(port.queued(), left);
    // The count grows by the number reported, not by the bytes read: one byte queued with 2
    // reported still gives 2.
    QCOMPARE(m_pub->pub_RecCount, count);
    QCOMPARE(m_panel->recCountPanel, QString::number(count));
    QCOMPARE(logTexts().size(), 1 + count);
    // An empty read leaves nothing between the verb and the comma, and the buffer is repeated
    // unchanged.
    if (queued.size() < count)
        QCOMPARE(logTexts().last(), QStringLiteral("    收到,形成接收命令行:") + buffer);
}

void tst_receive_path::countKeepsGrowing()
{
    m_pub->pub_Debug = false;
    m_port->inject(QByteArray(5, '\x11'));
    // The tick takes the reply and empties the accumulator; the count stays.
    m_pub->pub_RecBuffer.clear();
    // 5 + 2 = 7 in the count, while the buffer holds just the two bytes that came after it was
    // cleared.
    m_port->inject(QByteArray(2, '\x22'));
    QCOMPARE(m_pub->pub_RecCount, 7);
    QCOMPARE(m_panel->recCountPanel, QStringLiteral("7"));
    QCOMPARE(m_pub->pub_RecBuffer, QStringLiteral("22 22 "));
    QVERIFY(m_pub->pub_LogList.isEmpty());
}

void tst_receive_path::ringAndLineError()
{
    // Starting values that are not empty or zero, so a handler that resets or extends them is
    // noticed.
    m_pub->pub_RecBuffer = QStringLiteral("AA ");
    m_pub->pub_RecCount = 1;
    connect(m_port.get(), &ComPort::OnRing, m_port.get(), [this] { m_rx->cmPort1Ring(); });
    connect(m_port.get(), &ComPort::OnError, m_port.get(), [this](int e) { m_rx->cmPort1Error(e); });
    m_port->injectRing();
    // Two error flags in one event must give one traffic line, which with the ring makes two.
    m_port->injectLineError(ceFrame | ceOverrun);
    QCOMPARE(m_panel->traffic.size(), 2);
    QCOMPARE(m_panel->traffic.at(0), QStringLiteral("Ring"));
    QVERIFY(m_panel->traffic.at(1).startsWith(QStringLiteral("Error:")));
    QCOMPARE(m_pub->pub_RecBuffer, QStringLiteral("AA "));
    QCOMPARE(m_pub->pub_RecCount, 1);
    QVERIFY(m_panel->recCountPanel.isEmpty());
    QVERIFY(m_panel->statusHistory.isEmpty());
}

void tst_receive_path::lineErrorText()
{
    // Only the seconds are 05, so finding that text proves they are shown. A 12-hour locale puts a
    // space and a day-half marker after them.
    const QDateTime when(QDate(2024, 3, 9), QTime(14, 7, 5));
    const QString line = lineErrorLine(when);
    const QString date = QLocale::system().toString(when.date(), QLocale::ShortFormat);
    QVERIFY2(line.startsWith(QStringLiteral("Error:") + date + QLatin1Char(' ')), qPrintable(line));
    // The long time carries the seconds, and no time-zone name.
    QVERIFY2(line.endsWith(QStringLiteral("05")) || line.contains(QStringLiteral("05 ")), qPrintable(line));
    QVERIFY2(!line.contains(when.timeZoneAbbreviation()), qPrintable(line));
}

QTEST_GUILESS_MAIN(tst_receive_path)
#include "tst_receive_path.moc"
