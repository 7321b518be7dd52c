/*
 * Drives the session logic the way a user and a timer would: the button handlers start operations,
 * bytes are injected into a simulated port, and time moves only when the fake clock is set before
 * M1Timer is called. Received bytes go from the port's OnRxChar through ReceivePath into
 * pub_RecBuffer as hex text. The first tick after a change only records it; a tick that finds the
 * text unchanged takes it as one reply, lists it and lets the pending operation judge it. Starting
 * an operation, receiving and then ticking twice is therefore the basic rhythm, and its effects
 * are read back from the shared Pub and from the panel.
 */
#include "core/AppError.h"
#include "core/Pub.h"
#include "kit/FakeClock.h"
#include "kit/FakeModulePanel.h"
#include "kit/SimComPort.h"
#include "kit/TestSupport.h"
#include "profiles/ModuleTypes.h"
#include "protocol/FrameTable.h"
#include "protocol/HexCodec.h"
#include "session/ModuleSession.h"
#include "session/ReceivePath.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The trailing space belongs to the value: received bytes are kept as two hex digits and a space
// each, and the tests compare the buffer, the traffic line and cmd2 with this text exactly.
const QString kKvQueryReply = QStringLiteral("AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80 ");
const QString kQueryTimeout = QStringLiteral("查询失败，模块没有响应(点击红色问号查看硬件连接示意图)");
const QString kVersionTimeout = QStringLiteral("版本读取失败，模块没有响应(点击红色问号查看硬件连接示意图)");
// A to E show the settings a query reads and F shows the module version, so many tests check the
// two groups apart.
const QList<ReadOut> kAllLabels = {ReadOut::A, ReadOut::B, ReadOut::C, ReadOut::D, ReadOut::E, ReadOut::F};

QByteArray bytesOf(const QString &spacedHex)
{
    return QByteArray::fromHex(removeSpaces(spacedHex).toLatin1());
}

// The program's parts on a simulated port, a fake clock and a panel of plain values.
struct Rig {
    explicit Rig(const QString &type, quint32 start = 1000) : clock(start)
    {
        pub.pub_ModeType = type;
        pub.pub_Debug = true;
        fillDisplayTables(pub);
        port.setAvailablePorts({QStringLiteral("COM5")});
        port.Open();
        // The signal carries only a count of bytes, which is passed on to the receive path. The
        // lambda holds this Rig's address, so the Rig has to stay where it was built.
        QObject::connect(&port, &ComPort::OnRxChar, &port, [this](int n) { rx.cmPort1RxChar(n); });
        // Connects the check box as the window would: setAutoChecked() on the panel ends in the
        // session's own click handler.
        panel.onAutoChanged = [this](bool checked) { session.chk_AutoClick(checked); };
    }

    // One tick of M1, 100 ms after the last one.
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            // The clock moves before the tick runs, so on a Rig started at 1000 the first tick
            // already sees 1100.
            clock.advance(100);
            session.M1Timer();
        }
    }
    // Puts the clock at an exact time, for limits that lie between the 100 ms steps. The value is
    // 32 bits wide and may lie past the wrap to 0.
    void tickAt(quint32 now)
    {
        clock.now = now;
        session.M1Timer();
    }
    // Injected bytes reach the receive path at once unless the port is holding input, whereas a
    // responder's answer waits in the port until deliverPending() is called.
    void receive(const QString &spacedHex) { port.inject(bytesOf(spacedHex)); }
    void setCaptions(const QString &text)
    {
        for (const ReadOut l : kAllLabels)
            panel.captions[l] = text;
    }
    // Drops everything up to the first space of each log line, which is the time. Later spaces
    // stay, so a logged frame such as "AA 5B " keeps its trailing one.
    QStringList logTexts() const
    {
        QStringList out;
        for (const QString &line : pub.pub_LogList)
            out.append(line.section(QLatin1Char(' '), 1));
        return out;
    }
    QList<QByteArray> written() const
    {
        QList<QByteArray> out;
        for (const auto &w : port.writes)
            out.append(w.bytes);
        return out;
    }

    Pub pub;
    SimComPort port;
    FakeClock clock;
    FakeModulePanel panel;
    // The session and the receive path work on the very objects declared above them. Members are
    // built in the order of declaration and destroyed in reverse, so these two must stay last.
    ModuleSession session{pub, port, clock, panel};
    ReceivePath rx{pub, port, session, panel};
};

// A traffic line: a time stamp HH:MM:SS, then the given rest.
bool isStamped(const QString &line, const QString &rest)
{
    // The separators may be any non-digit, so the pattern does not depend on how the time is
    // punctuated. The given rest starts right at the ninth character: " Send:" brings its own
    // space, while "█Rec:" follows the stamp directly.
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d\\D\\d\\d\\D\\d\\d$"));
    return line.size() == 8 + rest.size() && stamp.match(line.left(8)).hasMatch() && line.mid(8) == rest;
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in and reports
// that place; inside a helper, a failure would not end the test itself.
#define QVERIFY_STAMPED(line, rest) QVERIFY2(isStamped((line), (rest)), qPrintable((line)))

using Operation = std::function<void(ModuleSession &)>;

// Lets a data row name the operation, so that one test body can run for several handlers. Any name
// not listed, "send" among them, gives the manual send, so a new operation needs its own branch
// here before a row uses it.
Operation operationNamed(const QString &name)
{
    if (name == QLatin1String("query"))
        return [](ModuleSession &s) { s.btn2Click(); };
    if (name == QLatin1String("version"))
        return [](ModuleSession &s) { s.btn3Click(); };
    if (name == QLatin1String("factory reset"))
        return [](ModuleSession &s) { s.btn6Click(); };
    if (name == QLatin1String("restart"))
        return [](ModuleSession &s) { s.btn_ResetClick(); };
    return [](ModuleSession &s) { s.btn_SandClick(); };
}

} // namespace

// Qt Test runs each private slot, and a slot called X_data fills the table for X, which then runs
// once per row. The pairs are matched by name alone, so renaming one half means renaming the
// other.
class tst_session_module : public QObject {
    Q_OBJECT
private slots:
    void queryRoad_data();
    void queryRoad();
    void versionRoad_data();
    void versionRoad();
    void restartOnlyForKv_data();
    void restartOnlyForKv();
    void versionNotDecimal_data();
    void versionNotDecimal();
    void factoryReset();
    void manualSend_data();
    void manualSend();
    void longSendRefused_data();
    void longSendRefused();
    void failedWriteChangesNothing_data();
    void failedWriteChangesNothing();
    void laterOperationReplacesPending();
    void timeout_data();
    void timeout();
    void replyInTimeoutTick();
    void replyCompletion();
    void lateAndUnaskedReplies();
    void backlogListedOverTicks();
    void autoRepeat_data();
    void autoRepeat();
    void autoRepeatWaits();
    void autoRepeatFailedSend_data();
    void autoRepeatFailedSend();
    void statusClearing_data();
    void statusClearing();
    void portLabel();
    void save();
    void saveToDirectory();
    void builderButtons();
    void fieldCheckHandlers();
};

void tst_session_module::queryRoad_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("captions");
    // Counting bytes from 0, the module ID comes from bytes 2 and 3 (3344), the net ID from 4 and
    // 5 (5566), the power from 7 (1E), the speed from 9 (04) and the channel from 11 (14).
    QTest::newRow("KV") << ModeType::KV << kKvQueryReply
                        << QStringList{"模块ID:3344", "组网ID:5566", "RF Power:1E(20dBm)", "波特率:04(9600bps)",
                                       "RF信道:14(433.92MHz)"};
    // A reply cut off after three bytes is still decoded as far as it goes: the one ID byte is
    // shown, the missing fields stay empty or show the error text, and the query ends as completed
    // all the same.
    QTest::newRow("QD_47A three bytes") << ModeType::QD_47A << "AA 5B 12 "
                                        << QStringList{"模块ID:12", "组网ID:", "RF Power:(12dbm)",
                                                       "波特率:(返回参数错误)", "RF信道:"};
}

// Follows one query from the click to the dropped reply, checking after each step what has changed
// and what has not yet.
void tst_session_module::queryRoad()
{
    QFETCH(QString, type);
    QFETCH(QString, reply);
    QFETCH(QStringList, captions);
    Rig rig(type);
    const QString frame = fixedFrame(FixedOp::Query, type);
    // Answers only the exact query frame, so a wrong frame would leave the rest of the test
    // without a reply.
    rig.port.setResponder(
        [&](const QByteArray &written) { return written == bytesOf(frame) ? bytesOf(reply) : QByteArray(); });
    rig.setCaptions(QStringLiteral("X"));
    rig.panel.cmd2 = QStringLiteral("old");
    rig.panel.questShown = true; // left from an earlier time-out

    rig.session.btn2Click();
    QCOMPARE(rig.written(), QList<QByteArray>{bytesOf(frame)});
    QCOMPARE(rig.panel.cmd1, frame);
    QCOMPARE(rig.panel.cmd2, QString());
    QCOMPARE(rig.panel.traffic.size(), 1);
    QVERIFY_STAMPED(rig.panel.traffic.at(0), QStringLiteral(" Send:") + frame);
    QCOMPARE(rig.pub.pub_Pending, QStringLiteral("QueryBegin"));
    // The moment of sending, here the clock's start of 1000, from which the time-out is counted.
    QCOMPARE(rig.pub.pub_PendingTick, qint64(1000));
    for (const ReadOut l : {ReadOut::A, ReadOut::B, ReadOut::C, ReadOut::D, ReadOut::E})
        QCOMPARE(rig.panel.captions.value(l), rig.panel.hints.value(l));
    // A query puts only the captions A to E back to their hints; the version in F is not its
    // business and keeps the X.
    QCOMPARE(rig.panel.captions.value(ReadOut::F), QStringLiteral("X"));
    QCOMPARE(rig.logTexts(), QStringList{QStringLiteral("★查询当前设置") + frame});

    // Until here the responder's answer has waited in the port, which is why everything above
    // shows the state right after sending.
    QCOMPARE(rig.port.deliverPending(), 1);
    QCOMPARE(rig.pub.pub_RecBuffer, reply);
    rig.tick(); // the accumulator has changed: only recorded
    QCOMPARE(rig.panel.traffic.size(), 1);
    QCOMPARE(rig.pub.pub_Pending, QStringLiteral("QueryBegin"));
    rig.tick(); // unchanged for a whole tick: the reply is complete and decoded
    QCOMPARE(rig.panel.traffic.size(), 2);
    QVERIFY_STAMPED(rig.panel.traffic.at(1), QStringLiteral("█Rec:") + reply);
    QCOMPARE(rig.panel.cmd2, reply);
    QCOMPARE(rig.pub.pub_RecBuffer, QString());
    const QStringList shown = {rig.panel.captions.value(ReadOut::A), rig.panel.captions.value(ReadOut::B),
                               rig.panel.captions.value(ReadOut::C), rig.panel.captions.value(ReadOut::D),
                               rig.panel.captions.value(ReadOut::E)};
    QCOMPARE(shown, captions);
    QCOMPARE(rig.panel.status, QStringLiteral("查询完成."));
    QCOMPARE(rig.pub.pub_Pending, QString());
    QVERIFY(!rig.panel.questShown);
    rig.tick(); // the taken reply is dropped
    QCOMPARE(rig.pub.pub_RecSuccess, QString());
    QCOMPARE(rig.panel.traffic.size(), 2);
}

void tst_session_module::versionRoad_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("version");
    // The KV type answers in characters: 56 31 2E 30 is "V1.0" in ASCII.
    QTest::newRow("KV") << ModeType::KV << "version"
                        << "56 31 2E 30 "
                        << "V1.0";
    // A restart is answered with the version too. The bytes 0D and 0A cannot be printed and show
    // as a dot each, hence "V1.0..".
    QTest::newRow("KV restart") << ModeType::KV << "restart"
                                << "56 31 2E 30 0D 0A "
                                << "V1.0..";
    // The other types answer in numbers: the first byte, a point, then the next two, so 01 02 03
    // becomes 1.23.
    QTest::newRow("QD_47A") << ModeType::QD_47A << "version"
                            << "01 02 03 "
                            << "1.23";
    // A fourth byte plays no part: 02 01 00 AA still reads 2.10.
    QTest::newRow("KVL") << ModeType::KVL << "version"
                         << "02 01 00 AA "
                         << "2.10";
}

void tst_session_module::versionRoad()
{
    QFETCH(QString, type);
    QFETCH(QString, operation);
    QFETCH(QString, reply);
    QFETCH(QString, version);
    Rig rig(type);
    rig.setCaptions(QStringLiteral("X"));
    operationNamed(operation)(rig.session);
    // A restart differs from a version read only in its frame; the pending name, the caption and
    // the log text are the same.
    const QString frame = fixedFrame(operation == QLatin1String("restart") ? FixedOp::Restart : FixedOp::Version, type);
    QCOMPARE(rig.written(), QList<QByteArray>{bytesOf(frame)});
    QCOMPARE(rig.pub.pub_Pending, QStringLiteral("VerBegin"));
    QCOMPARE(rig.panel.captions.value(ReadOut::F), QStringLiteral("模块版本号："));
    QCOMPARE(rig.panel.captions.value(ReadOut::A), QStringLiteral("X"));
    QCOMPARE(rig.logTexts(), QStringList{QStringLiteral("★读取版本") + frame});

    rig.receive(reply);
    // One tick records the changed buffer, the second finds it unchanged and decodes it.
    rig.tick(2);
    QStringList rest = {QStringLiteral(" Send:") + frame, QStringLiteral("█Rec:") + reply};
    // Only the KV type gets an extra traffic line with the decoded text, since its reply is made
    // of characters.
    if (type == ModeType::KV)
        rest.append(QStringLiteral("□Rec:") + version);
    QCOMPARE(rig.panel.traffic.size(), rest.size());
    for (int i = 0; i < rest.size(); ++i)
        QVERIFY_STAMPED(rig.panel.traffic.at(i), rest.at(i));
    QCOMPARE(rig.panel.captions.value(ReadOut::F), QStringLiteral("模块版本号：") + version);
    QCOMPARE(rig.panel.status, QStringLiteral("读取模块版本完成."));
    QCOMPARE(rig.pub.pub_Pending, QString());
    QCOMPARE(rig.panel.captions.value(ReadOut::A), QStringLiteral("X"));
}

void tst_session_module::restartOnlyForKv_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("QD_47A") << ModeType::QD_47A;
    QTest::newRow("KVL") << ModeType::KVL;
}

void tst_session_module::restartOnlyForKv()
{
    QFETCH(QString, type);
    Rig rig(type);
    // With the port closed a write would throw "Port Not Open", so the absence of an error shows
    // that the handler returns before it reaches the port.
    rig.port.Close(); // nothing is even tried
    rig.setCaptions(QStringLiteral("X"));
    rig.panel.cmd1 = QStringLiteral("AA");
    rig.session.btn_ResetClick();
    QVERIFY(rig.port.writes.isEmpty());
    QVERIFY(rig.panel.traffic.isEmpty());
    QCOMPARE(rig.panel.cmd1, QStringLiteral("AA"));
    QCOMPARE(rig.pub.pub_Pending, QString());
    QCOMPARE(rig.panel.captions.value(ReadOut::F), QStringLiteral("X"));
    QVERIFY(rig.pub.pub_LogList.isEmpty());
}

void tst_session_module::versionNotDecimal_data()
{
    QTest::addColumn<int>("ticksBeforeReply");
    QTest::addColumn<QString>("then");
    QTest::newRow("then a good reply") << 0 << "good reply";
    QTest::newRow("then silence") << 0 << "silence";
    // The read starts at 1000 and four ticks lead to 1400. The bad reply is recorded at 1500 and
    // decoded at 1600, where 600 ms have passed and the time-out is due as well.
    QTest::newRow("time-out in the failing tick") << 4 << "silence";
}

// A QD_47A version byte has to read as a decimal number. 0A does not, so decoding throws out of
// M1Timer; the test then checks that the session is left in a state from which later ticks carry
// on.
void tst_session_module::versionNotDecimal()
{
    QFETCH(int, ticksBeforeReply);
    QFETCH(QString, then);
    Rig rig(ModeType::QD_47A);
    rig.session.btn3Click(); // at 1000
    rig.tick(ticksBeforeReply);
    rig.receive(QStringLiteral("01 0A 03 "));
    rig.tick();
    // Works out whether the coming tick lies past the limit: 1500 + 100 - 1000 = 600 in the last
    // row, but only 1100 + 100 - 1000 = 200 in the others.
    const bool timedOutThere = rig.clock.now + 100 - 1000 > 500;
    rig.clock.advance(100);
    try {
        rig.session.M1Timer();
        QFAIL("no conversion error");
    } catch (const AppError &e) {
        QCOMPARE(e.text(), QStringLiteral("'0A' is not a valid integer value"));
    }
    QCOMPARE(rig.panel.captions.value(ReadOut::F), QStringLiteral("模块版本号："));
    QVERIFY(!rig.panel.statusHistory.contains(QStringLiteral("读取模块版本完成.")));
    // The error does not swallow the time-out: if it is due in the same tick, the question mark
    // appears and the operation ends. Otherwise the read stays pending and can still succeed.
    QCOMPARE(rig.panel.questShown, timedOutThere);
    QCOMPARE(rig.pub.pub_Pending, timedOutThere ? QString() : QStringLiteral("VerBegin"));

    // Later ticks go on normally; the bad reply is never offered again.
    if (then == QLatin1String("good reply")) {
        // The failing tick ran at 1200, so this one is at 1300 and the good reply is taken at
        // 1500. That is exactly 500 ms after the start and still in time.
        rig.tick();
        rig.receive(QStringLiteral("01 02 03 "));
        rig.tick(2);
        QCOMPARE(rig.panel.captions.value(ReadOut::F), QStringLiteral("模块版本号：1.23"));
        QCOMPARE(rig.panel.status, QStringLiteral("读取模块版本完成."));
        QCOMPARE(rig.pub.pub_Pending, QString());
    } else {
        // Steps up to the first tick past 500 ms, with the mark hidden until then. In the last row
        // the clock already stands at 1600 and the loop does not run.
        while (rig.clock.now - 1000 <= 500) {
            QVERIFY(!rig.panel.questShown);
            rig.tick();
        }
        // Three ticks more, so that the count below proves the message is given once and not again
        // in each tick.
        rig.tick(3);
        QCOMPARE(rig.panel.status, kVersionTimeout);
        QVERIFY(rig.panel.questShown);
        QCOMPARE(rig.pub.pub_Pending, QString());
        QCOMPARE(rig.panel.statusHistory.count(kVersionTimeout), 1);
    }
}

// A factory reset waits for no answer. It clears all six captions, F included, and a reply that
// comes later is listed and copied to cmd2 but never decoded, even though it would make a valid
// query reply.
void tst_session_module::factoryReset()
{
    Rig rig(ModeType::KV);
    rig.setCaptions(QStringLiteral("X"));
    rig.session.btn6Click();
    const QString frame = fixedFrame(FixedOp::FactoryReset, ModeType::KV);
    QCOMPARE(rig.written(), QList<QByteArray>{bytesOf(frame)});
    for (const ReadOut l : kAllLabels)
        QCOMPARE(rig.panel.captions.value(l), rig.panel.hints.value(l));
    QCOMPARE(rig.logTexts(), QStringList{QStringLiteral("★恢复出厂设置") + frame});
    rig.tick(); // ends at the first tick, answer or not
    QCOMPARE(rig.panel.status, QStringLiteral("恢复出厂设置发出，请查看返回信息"));
    QCOMPARE(rig.pub.pub_Pending, QString());

    rig.receive(kKvQueryReply);
    rig.tick(3);
    QCOMPARE(rig.panel.traffic.size(), 2);
    QVERIFY_STAMPED(rig.panel.traffic.at(1), QStringLiteral("█Rec:") + kKvQueryReply);
    QCOMPARE(rig.panel.cmd2, kKvQueryReply);
    for (const ReadOut l : kAllLabels)
        QCOMPARE(rig.panel.captions.value(l), rig.panel.hints.value(l));
    QCOMPARE(rig.panel.status, QStringLiteral("恢复出厂设置发出，请查看返回信息"));
}

void tst_session_module::manualSend_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("spaces in odd places") << " A A5C 3 344 5566 00" << QByteArray::fromHex("AA5C3344556600");
    // Goes out as typed: no checksum byte is added to complete the frame.
    QTest::newRow("17 bytes") << "AA5C00000000000000000000000000 1200"
                              << QByteArray::fromHex("AA5C000000000000000000000000001200");
    // This row and the next fit the rule 16 * high + low, with -1 for a digit that is missing or
    // not hex. A lone C gives 12 * 16 - 1 = 191 = BF, a lone 1 gives 16 - 1 = 0F, and ZZ gives -16
    // - 1 = -17 = EF.
    QTest::newRow("odd length") << "AB C" << QByteArray::fromHex("ABBF");
    QTest::newRow("not hex") << "ZZ1" << QByteArray::fromHex("EF0F");
    // An empty field writes no bytes, yet the send is listed, logged and made pending like any
    // other.
    QTest::newRow("empty") << "" << QByteArray();
}

void tst_session_module::manualSend()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    Rig rig(ModeType::KV);
    rig.setCaptions(QStringLiteral("X"));
    rig.panel.cmd1 = text;
    rig.panel.cmd2 = QStringLiteral("old");
    rig.session.btn_SandClick();
    QCOMPARE(rig.written(), bytes.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{bytes});
    // The field, the traffic line and the log keep the text as it was typed; only the bytes
    // written are normalised.
    QCOMPARE(rig.panel.cmd1, text);
    QCOMPARE(rig.panel.cmd2, QString());
    QCOMPARE(rig.panel.traffic.size(), 1);
    QVERIFY_STAMPED(rig.panel.traffic.at(0), QStringLiteral(" Send:") + text);
    QCOMPARE(rig.pub.pub_Pending, QStringLiteral("SendCmdBegin"));
    QCOMPARE(rig.panel.captions.value(ReadOut::A), QStringLiteral("X"));
    QCOMPARE(rig.logTexts(), QStringList{QStringLiteral("★手动发送命令：") + text});
    rig.tick();
    QCOMPARE(rig.panel.status, QStringLiteral("自定义设置发出，请查看返回信息"));
    QCOMPARE(rig.pub.pub_Pending, QString());
}

void tst_session_module::longSendRefused_data()
{
    QTest::addColumn<quint8>("speed");
    QTest::addColumn<int>("limit"); // what the line carries in 2.5 s, 18 to 4096 bytes
    // At ten bits a byte, 600 bit/s carry 60 bytes a second, so 150 in 2.5 s. 38400 bit/s would
    // allow 9600 and is cut to 4096, and 110 bit/s gives 27.5, rounded down to 27.
    QTest::newRow("600 bit/s") << quint8(3) << 150;
    QTest::newRow("9600 bit/s") << quint8(7) << 2400;
    QTest::newRow("38400 bit/s") << quint8(10) << 4096;
    QTest::newRow("110 bit/s: still a frame") << quint8(1) << 27;
}

// A send longer than the line carries before the write gives up is refused at once:
// nothing is written, listed or made pending. One byte less goes out.
void tst_session_module::longSendRefused()
{
    QFETCH(quint8, speed);
    QFETCH(int, limit);
    Rig rig(ModeType::KV);
    rig.pub.pub_Debug = true;
    rig.port.setBaudRate(speed);
    rig.panel.cmd1 = QStringLiteral("A5 ").repeated(limit + 1);
    rig.session.btn_SandClick();
    const QString message =
        QStringLiteral("命令过长未发送：%1字节，当前波特率下一次最多发送%2字节").arg(limit + 1).arg(limit);
    QCOMPARE(rig.panel.status, message);
    QCOMPARE(rig.written(), QList<QByteArray>());
    QVERIFY(rig.panel.traffic.isEmpty());
    QCOMPARE(rig.pub.pub_Pending, QString());
    QCOMPARE(rig.logTexts(), QStringList{message});

    rig.panel.cmd1 = QStringLiteral("A5 ").repeated(limit);
    rig.session.btn_SandClick();
    QCOMPARE(rig.written(), QList<QByteArray>{QByteArray(limit, '\xA5')});
    QCOMPARE(rig.pub.pub_Pending, QStringLiteral("SendCmdBegin"));
}

void tst_session_module::failedWriteChangesNothing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("error");
    for (const char *op : {"query", "version", "factory reset", "restart", "send"}) {
        QTest::addRow("%s, port closed", op) << QString::fromLatin1(op) << true << "Port Not Open";
        QTest::addRow("%s, write fails", op)
            << QString::fromLatin1(op) << false << "WriteFile function failed (Error: 5)";
    }
}

// The write comes before any change to the panel or to Pub. An error leaving the handler therefore
// finds the fields, captions, traffic, log and the operation pending before just as they were.
void tst_session_module::failedWriteChangesNothing()
{
    QFETCH(QString, operation);
    QFETCH(bool, closed);
    QFETCH(QString, error);
    Rig rig(ModeType::KV);
    if (closed)
        rig.port.Close();
    else
        rig.port.setFailWrites(true);
    rig.setCaptions(QStringLiteral("X"));
    rig.panel.cmd1 = QStringLiteral("AA 01");
    rig.panel.cmd2 = QStringLiteral("old");
    rig.panel.traffic = {QStringLiteral("earlier")};
    // An earlier query with a recognisable tick of 7, while the clock stands at 5000, so that a
    // handler overwriting either value would be noticed. No tick runs here, since it would time
    // that query out.
    rig.pub.pub_Pending = QStringLiteral("QueryBegin");
    rig.pub.pub_PendingTick = 7;
    rig.clock.now = 5000;
    try {
        operationNamed(operation)(rig.session);
        QFAIL("the write error did not propagate");
    } catch (const ComPortError &e) {
        QCOMPARE(e.text(), error);
    }
    QCOMPARE(rig.panel.cmd1, QStringLiteral("AA 01"));
    QCOMPARE(rig.panel.cmd2, QStringLiteral("old"));
    QCOMPARE(rig.panel.traffic, QStringList{QStringLiteral("earlier")});
    QCOMPARE(rig.pub.pub_Pending, QStringLiteral("QueryBegin"));
    QCOMPARE(rig.pub.pub_PendingTick, qint64(7));
    for (const ReadOut l : kAllLabels)
        QCOMPARE(rig.panel.captions.value(l), QStringLiteral("X"));
    QVERIFY(rig.pub.pub_LogList.isEmpty());
}

// Only one operation can be pending. Starting another overwrites both its name and its tick, so
// the time-out counts anew from 1050 and the first operation gets neither a result nor a time-out
// message.
void tst_session_module::laterOperationReplacesPending()
{
    Rig rig(ModeType::KV);
    rig.session.btn2Click(); // at 1000
    rig.clock.advance(50);
    rig.session.btn3Click();
    QCOMPARE(rig.pub.pub_Pending, QStringLiteral("VerBegin"));
    QCOMPARE(rig.pub.pub_PendingTick, qint64(1050));
    rig.receive(kKvQueryReply);
    rig.tick(2);
    // The query is no longer evaluated: its reply is read as the version.
    QCOMPARE(rig.panel.captions.value(ReadOut::C), QStringLiteral("RF Power:"));
    // Only the beginning is compared, because the query reply read as characters gives no sensible
    // version.
    QVERIFY(rig.panel.captions.value(ReadOut::F).startsWith(QStringLiteral("模块版本号：")));
    QCOMPARE(rig.panel.status, QStringLiteral("读取模块版本完成."));
}

void tst_session_module::timeout_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<QString>("message");
    QTest::newRow("query") << "query" << quint32(1000) << kQueryTimeout;
    QTest::newRow("version") << "version" << quint32(1000) << kVersionTimeout;
    QTest::newRow("restart") << "restart" << quint32(1000) << kVersionTimeout;
    // The tick count wraps to 0 between the start and the time-out.
    QTest::newRow("query across the wrap") << "query" << quint32(0xFFFFFF00) << kQueryTimeout;
    // The clock is at its last value before 0, so the limit falls at 499. The elapsed time has to
    // be taken modulo 2^32; a plain difference of the two values would be hugely negative.
    QTest::newRow("version across the wrap") << "version" << quint32(0xFFFFFFFF) << kVersionTimeout;
}

// The limit is exclusive: an operation is still pending at 500 ms and given up at 501. The sums
// with start are unsigned 32-bit and wrap as the clock does: 0xFFFFFF00 + 500 is 244.
void tst_session_module::timeout()
{
    QFETCH(QString, operation);
    QFETCH(quint32, start);
    QFETCH(QString, message);
    Rig rig(ModeType::KV, start);
    rig.setCaptions(QStringLiteral("X"));
    operationNamed(operation)(rig.session);
    const QString pending = rig.pub.pub_Pending;
    const auto captionsNow = rig.panel.captions;

    rig.tickAt(start + 500); // exactly 500 ms: not yet
    QCOMPARE(rig.pub.pub_Pending, pending);
    QVERIFY(!rig.panel.questShown);
    rig.tickAt(start + 501);
    QCOMPARE(rig.pub.pub_Pending, QString());
    QCOMPARE(rig.panel.status, message);
    QVERIFY(rig.panel.questShown);
    // The time-out puts the version caption back even after a query, which had left it at X. A to
    // E stay as the operation set them.
    QCOMPARE(rig.panel.captions.value(ReadOut::F), QStringLiteral("模块版本号："));
    for (const ReadOut l : {ReadOut::A, ReadOut::B, ReadOut::C, ReadOut::D, ReadOut::E})
        QCOMPARE(rig.panel.captions.value(l), captionsNow.value(l));

    // The question mark shakes 192 -> 194 -> 196 -> 192, one step a tick.
    QCOMPARE(rig.panel.questX, 192);
    QList<int> lefts;
    for (int i = 0; i < 4; ++i) {
        rig.tick();
        lefts.append(rig.panel.questX);
    }
    QCOMPARE(lefts, (QList<int>{194, 196, 192, 194}));
    // Hidden, it stays where it is.
    rig.panel.questShown = false;
    rig.tick();
    QCOMPARE(rig.panel.questX, 194);
}

// When the reply is taken in the very tick that passes the limit, the reply wins: the result is
// shown, the status reports success and the question mark is hidden.
void tst_session_module::replyInTimeoutTick()
{
    Rig rig(ModeType::KV);
    rig.panel.questShown = true;
    rig.session.btn2Click(); // at 1000
    rig.tickAt(1450);
    rig.receive(kKvQueryReply);
    // Exactly 500 ms after the start, so this tick records the reply without timing out.
    rig.tickAt(1500); // recorded
    rig.tickAt(1600); // time-out reached and the reply taken in the same tick
    QCOMPARE(rig.panel.status, QStringLiteral("查询完成."));
    QVERIFY(!rig.panel.questShown);
    QCOMPARE(rig.panel.captions.value(ReadOut::C), QStringLiteral("RF Power:1E(20dBm)"));
    QCOMPARE(rig.pub.pub_Pending, QString());
}

// The protocol is not consulted for the end of a reply: silence for a whole tick is the only sign.
// This works for replies of any length but splits one that pauses.
void tst_session_module::replyCompletion()
{
    Rig rig(ModeType::KV);
    rig.session.btn3Click();
    // Bytes that keep arriving between ticks are held until they stop.
    rig.receive(QStringLiteral("56 31 "));
    rig.tick();
    rig.receive(QStringLiteral("2E 30 "));
    rig.tick();
    QCOMPARE(rig.panel.traffic.size(), 1);
    rig.tick();
    // The sent frame, the reply as hex and, for this type, the reply as characters.
    QCOMPARE(rig.panel.traffic.size(), 3);
    QVERIFY_STAMPED(rig.panel.traffic.at(1), QStringLiteral("█Rec:56 31 2E 30 "));
    QCOMPARE(rig.panel.captions.value(ReadOut::F), QStringLiteral("模块版本号：V1.0"));

    // A pause of a whole tick inside a burst splits it into two replies.
    rig.session.btn3Click();
    rig.receive(QStringLiteral("56 32 "));
    rig.tick(2);
    rig.receive(QStringLiteral("2E 31 "));
    rig.tick(2);
    // The first part alone counts as the version and ends the read. The rest arrives with nothing
    // pending, so it is listed and put in cmd2 but leaves the caption at V2.
    QCOMPARE(rig.panel.captions.value(ReadOut::F), QStringLiteral("模块版本号：V2"));
    QVERIFY_STAMPED(rig.panel.traffic.last(), QStringLiteral("█Rec:2E 31 "));
    QCOMPARE(rig.panel.cmd2, QStringLiteral("2E 31 "));
}

void tst_session_module::lateAndUnaskedReplies()
{
    Rig rig(ModeType::KV);
    rig.session.btn2Click();
    // The sixth tick is at 1600, the first one past the 500 ms.
    rig.tick(6);
    QCOMPARE(rig.panel.status, kQueryTimeout);
    rig.receive(kKvQueryReply);
    rig.tick(3);
    QVERIFY_STAMPED(rig.panel.traffic.last(), QStringLiteral("█Rec:") + kKvQueryReply);
    QCOMPARE(rig.panel.cmd2, kKvQueryReply);
    // The late reply is listed, but the caption keeps its hint and the time-out message and the
    // mark stay, because the query was already given up.
    QCOMPARE(rig.panel.captions.value(ReadOut::C), QStringLiteral("RF Power:"));
    QCOMPARE(rig.panel.status, kQueryTimeout);
    QVERIFY(rig.panel.questShown);

    // With nothing pending: shown, logged and dropped.
    Rig idle(ModeType::KV);
    idle.receive(QStringLiteral("AA 5B "));
    // Cleared after the bytes have come in, so that only what the ticks log is left to compare:
    // the taken reply emptied, filled and emptied again.
    idle.pub.pub_LogList.clear();
    idle.tick(4);
    QCOMPARE(idle.logTexts(),
             (QStringList{QStringLiteral("pub_RecSuccess置空"), QStringLiteral("pub_RecSuccess获值AA 5B "),
                          QStringLiteral("pub_RecSuccess置空")}));
    QCOMPARE(idle.panel.traffic.size(), 1);
    QCOMPARE(idle.panel.cmd2, QStringLiteral("AA 5B "));
    QVERIFY(idle.panel.statusHistory.isEmpty());
}

void tst_session_module::backlogListedOverTicks()
{
    // A flood faster than the list: every 1024 bytes become a line of their own, in
    // order, at most 256 of them a tick; beyond 1 MiB waiting the component holds
    // input until the tick has listed enough, and nothing is dropped.
    Rig rig(ModeType::KV);
    rig.pub.pub_Debug = false;
    // 1536 full lines and one of 300 bytes make 1537. At 256 lines a tick that needs at least
    // seven ticks, well inside the loop's bound of 20.
    QByteArray sent(1536 * 1024 + 300, Qt::Uninitialized);
    for (qsizetype i = 0; i < sent.size(); ++i)
        sent[i] = char(i * 13 + (i >> 10));
    rig.port.inject(sent.left(1200 * 1024));
    QVERIFY(rig.port.inputHeld());
    rig.port.inject(sent.mid(1200 * 1024)); // waits in the queue
    // The first 1200 KiB are taken whole although they pass the 1 MiB mark, at three characters a
    // byte. Input is held only from then on, so the second part stays out of the buffer.
    QCOMPARE(rig.pub.pub_RecBuffer.size(), qsizetype(3 * 1200 * 1024));
    qsizetype lines = 0;
    bool releasedOnce = false;
    // Ends when both the buffer and the port's queue are empty. The bound keeps a hold that is
    // never released from looping forever; the checks below then fail.
    for (int tick = 0; tick < 20 && rig.pub.pub_RecBuffer.size() + rig.port.queued().size() > 0; ++tick) {
        rig.tick();
        QVERIFY(rig.panel.traffic.size() - lines <= 256);
        lines = rig.panel.traffic.size();
        releasedOnce = releasedOnce || !rig.port.inputHeld();
    }
    QVERIFY(releasedOnce);
    QVERIFY(rig.port.queued().isEmpty());
    QString listed;
    for (int i = 0; i < rig.panel.traffic.size(); ++i) {
        const QString &line = rig.panel.traffic.at(i);
        QVERIFY(line.mid(8, 5) == QStringLiteral("█Rec:"));
        // Eight characters of time and five of "█Rec:" come before the hex text.
        const QString hex = line.mid(13);
        QCOMPARE(hex.size(), i + 1 < rig.panel.traffic.size() ? qsizetype(3 * 1024) : qsizetype(3 * 300));
        listed += hex;
    }
    QCOMPARE(listed, BytesToHexText(sent));
    // cmd2 shows the last piece listed, not the whole flood.
    QCOMPARE(rig.panel.cmd2, BytesToHexText(sent.right(300)));
}

void tst_session_module::autoRepeat_data()
{
    QTest::addColumn<quint32>("start");
    QTest::newRow("plain") << quint32(1000);
    // The clock wraps 1501 ms after the start, between the first send at 1100 and the second at
    // 2200.
    QTest::newRow("across the wrap") << quint32(0xFFFFFFFFu - 1500);
}

void tst_session_module::autoRepeat()
{
    QFETCH(quint32, start);
    Rig rig(ModeType::KV, start);
    QList<quint32> sentAfter;
    // The responder serves as a recorder here: it notes the time of each write and returns
    // nothing, so no reply ever arrives.
    rig.port.setResponder([&](const QByteArray &) {
        sentAfter.append(rig.clock.now - start);
        return QByteArray();
    });
    rig.panel.cmd1 = fixedFrame(FixedOp::Query, ModeType::KV);
    rig.panel.setAutoChecked(true);
    QVERIFY(!rig.panel.sendEnabled);
    QCOMPARE(rig.pub.pub_AutoTick, qint64(start));
    rig.tick(35);
    // A repeat needs more than 1000 ms since the last one. The tick at exactly 1000 does not send,
    // the one at 1100 does, and counting starts again from there.
    QCOMPARE(sentAfter, (QList<quint32>{1100, 2200, 3300}));
    QCOMPARE(rig.panel.traffic.size(), 3);
    for (const QString &line : rig.panel.traffic)
        QVERIFY_STAMPED(line, QStringLiteral(" Send:") + rig.panel.cmd1);
    QCOMPARE(rig.logTexts().count(QStringLiteral("★手动发送命令：") + rig.panel.cmd1), 3);
    QCOMPARE(rig.pub.pub_Pending, QString());

    rig.panel.setAutoChecked(false);
    QVERIFY(rig.panel.sendEnabled);
    rig.tick(20);
    QCOMPARE(sentAfter.size(), 3);
}

void tst_session_module::autoRepeatWaits()
{
    Rig rig(ModeType::KV);
    QList<quint32> sentAt;
    rig.port.setResponder([&](const QByteArray &) {
        sentAt.append(rig.clock.now);
        return QByteArray();
    });
    rig.panel.cmd1 = QStringLiteral("AA 5E");
    rig.panel.setAutoChecked(true); // at 1000
    rig.tickAt(1900);
    rig.session.btn3Click(); // also puts the version frame into the command field
    // The version frame went through the responder too; it is removed so that only repeats are
    // counted.
    sentAt.clear();
    rig.tickAt(2000);
    rig.tickAt(2100); // 1100 ms since checking, but a version read is pending
    rig.receive(QStringLiteral("56 31 "));
    rig.tickAt(2200);
    QVERIFY(sentAt.isEmpty());
    rig.tickAt(2300); // the read ends in this tick, the repeat follows at once
    QCOMPARE(sentAt, QList<quint32>{2300});

    // None while the question mark is shown.
    rig.tickAt(2400);
    rig.panel.questShown = true;
    // The next repeat would be due at 3400, but the shown mark holds it back. The waiting time
    // still counts, so the first tick after the mark is hidden sends at once.
    for (quint32 t = 2500; t <= 6000; t += 100)
        rig.tickAt(t);
    QCOMPARE(sentAt.size(), 1);
    rig.panel.questShown = false;
    rig.tickAt(6100);
    QCOMPARE(sentAt, (QList<quint32>{2300, 6100}));
}

void tst_session_module::autoRepeatFailedSend_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("error");
    QTest::newRow("port closed") << "closed"
                                 << "Port Not Open";
    QTest::newRow("adapter pulled out") << "pulled out"
                                        << "Port Not Open";
    QTest::newRow("write fails") << "write"
                                 << "WriteFile function failed (Error: 5)";
}

// A repeat fails inside a timer tick, where no caller could handle the error. The session reports
// it as a status, switches the box off and leaves the send button usable.
void tst_session_module::autoRepeatFailedSend()
{
    QFETCH(QString, failure);
    QFETCH(QString, error);
    Rig rig(ModeType::KV);
    rig.panel.cmd1 = fixedFrame(FixedOp::Query, ModeType::KV);
    rig.panel.setAutoChecked(true);
    if (failure == QLatin1String("closed"))
        rig.port.Close();
    else if (failure == QLatin1String("pulled out"))
        rig.port.pullOut();
    else
        rig.port.setFailWrites(true);

    // Four seconds would be time for three attempts. The message appearing once shows that the
    // first failure ended the repeat; an error thrown by a tick would end the test here.
    for (int i = 0; i < 40; ++i)
        rig.tick(); // no error leaves the tick
    const QString stopped = QStringLiteral("自动发送已停止：") + error;
    QCOMPARE(rig.panel.statusHistory.count(stopped), 1);
    QVERIFY(!rig.panel.autoOn);
    QVERIFY(rig.panel.sendEnabled);
    QVERIFY(rig.port.writes.isEmpty());
    QVERIFY(rig.panel.traffic.isEmpty());
    QCOMPARE(rig.pub.pub_Pending, QString());
    QVERIFY(rig.logTexts().contains(stopped));

    // Once the port works again, checking the box repeats again.
    if (failure == QLatin1String("write"))
        rig.port.setFailWrites(false);
    else
        rig.port.Open();
    rig.panel.setAutoChecked(true);
    // 1100 ms, just enough for one repeat.
    rig.tick(11);
    QCOMPARE(rig.port.writes.size(), 1);
}

void tst_session_module::statusClearing_data()
{
    QTest::addColumn<int>("setAgainBeforeTick");
    QTest::addColumn<QString>("againText");
    QTest::addColumn<int>("clearedAtTick");
    // A message goes at the 21st tick that sees it: set before tick 1, it is cleared at tick 21.
    // Set again at tick 10 with the same text, the count runs on; a different text starts it anew,
    // so it goes at 10 + 20 = 30.
    QTest::newRow("alone") << 0 << "" << 21;
    QTest::newRow("same text again") << 10 << "查询完成." << 21;
    QTest::newRow("other text") << 10 << "读取模块版本完成." << 30;
}

void tst_session_module::statusClearing()
{
    QFETCH(int, setAgainBeforeTick);
    QFETCH(QString, againText);
    QFETCH(int, clearedAtTick);
    Rig rig(ModeType::KV);
    rig.panel.setStatusMessage(QStringLiteral("查询完成."));
    int clearedAt = 0;
    // The ticks start at 1, so a row with 0 never sets the message again. Going on to 45 also
    // shows that a cleared text does not return.
    for (int i = 1; i <= 45; ++i) {
        if (i == setAgainBeforeTick)
            rig.panel.setStatusMessage(againText);
        rig.tick();
        if (clearedAt == 0 && rig.panel.status.isEmpty())
            clearedAt = i;
    }
    QCOMPARE(clearedAt, clearedAtTick);
    QVERIFY(rig.panel.status.isEmpty());
}

void tst_session_module::portLabel()
{
    Rig rig(ModeType::KV);
    rig.tick();
    QCOMPARE(rig.panel.portLabel, QStringLiteral("COM5 已经打开"));
    rig.port.Close();
    rig.tick();
    QCOMPARE(rig.panel.portLabel, QStringLiteral("端口未打开"));
}

void tst_session_module::save()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Rig rig(ModeType::KV);
    rig.pub.pub_AppPath = dir.path() + QLatin1Char('/');
    // Sent, received, checksum and free lines with Chinese text, and an empty one at the end, to
    // cover what the list can hold.
    rig.panel.traffic = {QStringLiteral("09:15:02 Send:AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80"),
                         QStringLiteral("09:15:02█Rec:56 31 2E 30 "),
                         QStringLiteral("09:15:02□Rec:V1.0"),
                         QStringLiteral("总和280"),
                         QStringLiteral("用户备注：收发正常"),
                         QStringLiteral("Ring"),
                         QString()};
    rig.session.btn5Click();
    const QString path = dir.path() + QStringLiteral("/DataSave.txt");
    QCOMPARE(rig.panel.status, QStringLiteral("数据已经保存在：") + path);
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QFile expected(testData(QStringLiteral("traffic_saved.txt")));
    QVERIFY(expected.open(QIODevice::ReadOnly));
    // Compared byte by byte, so the encoding and the line ends count as well as the text.
    QCOMPARE(saved.readAll(), expected.readAll());
    // The same QFile is opened again below, which fails while it is still open; on Windows an open
    // handle could also get in the way of the second save.
    saved.close();

    // A second save replaces the file with the list as it stands now.
    rig.panel.traffic = {QStringLiteral("Ring")};
    rig.session.btn5Click();
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Each line ends with CR and LF, the last one included, whatever the platform.
    QCOMPARE(saved.readAll(), QByteArray("Ring\r\n"));
}

void tst_session_module::saveToDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A directory under the file's name makes the save fail whatever rights the user has, which a
    // write-protected folder would not do for root.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("DataSave.txt")));
    Rig rig(ModeType::KV);
    rig.pub.pub_AppPath = dir.path() + QLatin1Char('/');
    rig.panel.traffic = {QStringLiteral("Ring")};
    rig.panel.setStatusMessage(QStringLiteral("before"));
    try {
        rig.session.btn5Click();
        QFAIL("saving onto a directory did not fail");
    } catch (const AppError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("DataSave.txt")), qPrintable(e.text()));
    }
    // The success message is set only after the file is written, so a failed save leaves the
    // status alone.
    QCOMPARE(rig.panel.status, QStringLiteral("before"));
    QVERIFY(QFileInfo(dir.path() + QStringLiteral("/DataSave.txt")).isDir());
}

void tst_session_module::builderButtons()
{
    Rig rig(ModeType::QD_47A);
    rig.port.Close(); // both work without an open port
    rig.panel.cmd2 = QStringLiteral("old");
    rig.session.btn4Click();
    // The last byte is the sum of the others modulo 256: AA + 5A + 04 + 22 + 12 is 170 + 90 + 4 +
    // 34 + 18 = 316, and 316 - 256 = 60 = 3C.
    const QString frame = QStringLiteral("AA 5A 00 00 00 00 00 00 00 04 00 22 00 00 00 12 00 3C");
    QCOMPARE(rig.panel.cmd1, frame);
    QCOMPARE(rig.panel.cmd2, QString());
    QCOMPARE(rig.pub.pub_CmdField, frame.split(QLatin1Char(' ')));
    QCOMPARE(rig.logTexts(), (QStringList{QStringLiteral("★准备生成命令字"), QStringLiteral("★生成命令字：") + frame}));

    // The old last byte FF is left out of the sum and replaced: 170 + 92 + 18 = 280, the remainder
    // by 256 is 24, and that is 18 in hex.
    rig.panel.cmd1 = QStringLiteral("AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00 FF");
    rig.panel.cmd2 = QStringLiteral("old");
    rig.session.btn7Click();
    QCOMPARE(rig.panel.traffic,
             (QStringList{QStringLiteral("总和280"), QStringLiteral("余数24"), QStringLiteral("校验码:18")}));
    QCOMPARE(rig.panel.cmd1, QStringLiteral("AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00 18"));
    QCOMPARE(rig.panel.cmd2, QString());
    QCOMPARE(rig.panel.status, QStringLiteral("校验码已经生成,已经替换入发出命令字."));
    QCOMPARE(rig.logTexts().last(), QStringLiteral("★生成校验码"));
    QVERIFY(rig.port.writes.isEmpty());
}

// The handlers check what is in the fields and only report: a wrong entry sets the status and
// stays in the field as typed, while a good one leaves the last message standing.
void tst_session_module::fieldCheckHandlers()
{
    Rig rig(ModeType::KV);
    rig.panel.setStatusMessage(QStringLiteral("before"));
    rig.session.edt_NodeIDExit();
    rig.session.edt_NetIDClick();
    rig.session.edt_XDExit();
    rig.session.edt_UserDefExit();
    QCOMPARE(rig.panel.status, QStringLiteral("before")); // nothing wrong, nothing said

    // The field is hexadecimal: 29 is 41, one above the highest channel of the KV type.
    rig.panel.fields.channel = QStringLiteral("29");
    rig.session.edt_XDExit();
    QCOMPARE(rig.panel.status, QStringLiteral("输入错误，(星KV)模块【通讯信道】范围应该是0~40之间"));
    rig.panel.fields.netId = QStringLiteral("123");
    rig.session.edt_NetIDClick();
    QCOMPARE(rig.panel.status, QStringLiteral("输入错误，【网络ID项】必须是四位的16进制"));
    QCOMPARE(rig.panel.fields.netId, QStringLiteral("123"));

    // The same channel is within the range of QD_47A, so the limit depends on the module type and
    // no message is given.
    Rig qd(ModeType::QD_47A);
    qd.panel.fields.channel = QStringLiteral("29");
    qd.session.edt_XDExit();
    QVERIFY(qd.panel.statusHistory.isEmpty());
}

// The panel is made of plain values and no window is opened, so a QCoreApplication is enough. The
// moc file has to be included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_GUILESS_MAIN(tst_session_module)
#include "tst_session_module.moc"
