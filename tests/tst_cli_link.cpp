// The command line's link on the fake clock: a module on the simulated port answers at
// chosen times, and the link takes only an answer that began in time, throws away what
// comes late, waits for a quiet line before each frame and knows the frame's echo; the
// read-back after a setting waits for a module that restarts.
#include "cli/CliOptions.h"
#include "cli/CliSession.h"
#include "cli/ModuleLink.h"
#include "kit/FakeClock.h"
#include "kit/SimComPort.h"
#include "kit/TimedLine.h"
#include "profiles/ModuleTypes.h"
#include "protocol/FrameTable.h"
#include "protocol/HexCodec.h"
#include "session/Replies.h"

#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(ModuleLink::Outcome)

namespace {

QByteArray frame(quint8 command, quint16 net)
{
    QByteArray f = QByteArray::fromHex("AA5C00000000001E00040014000000120000");
    f[1] = char(command);
    f[4] = char(net >> 8);
    f[5] = char(net);
    f[17] = char(frameChecksum(f));
    return f;
}

const QByteArray kQuery = HexTextToBytes(removeSpaces(fixedFrame(FixedOp::Query, ModeType::KV)));
const QByteArray kVersion = HexTextToBytes(removeSpaces(fixedFrame(FixedOp::Version, ModeType::KV)));

// A port with a module behind it that answers each frame written after a chosen time
// (or never), the clock, and the link over them.
struct Rig {
    Rig()
    {
        port.setAvailablePorts({QStringLiteral("COM3")});
        port.setPort(QStringLiteral("COM3"));
        port.Open();
        port.setResponder([this](const QByteArray &w) {
            written.append(clock.now);
            if (echo)
                line.after(0, w);
            if (answerAfter >= 0)
                line.after(quint32(answerAfter), answer(w));
            return QByteArray();
        });
    }

    // The module's answer to a frame: a query's settings, a setting's confirmation, the
    // version text.
    QByteArray answer(const QByteArray &w) const
    {
        if (w == kVersion)
            return QByteArrayLiteral("V1.0\r\n");
        if (quint8(w.at(1)) == 0x5A)
            return frame(confirmCommand, 0x1234);
        return frame(0x5C, net);
    }

    FakeClock clock{1000};
    SimComPort port;
    TimedLine line{clock, port};
    ModuleLink link{port, clock, line};
    int answerAfter = 0; // ms after the write; -1: never
    bool echo = false;
    quint16 net = 0x5566;
    quint8 confirmCommand = 0x5B;
    QList<quint32> written; // when each frame went out
};

} // namespace

class tst_cli_link : public QObject {
    Q_OBJECT
private slots:
    void answerInTimeOrLate_data();
    void answerInTimeOrLate();
    void lateAnswerIsNotTheNextOnes();
    void quietLineBeforeTheFrame();
    void echoIsNoAnswer();
    void readBackWaitsForARestart_data();
    void readBackWaitsForARestart();
};

void tst_cli_link::answerInTimeOrLate_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<ModuleLink::Outcome>("outcome");
    for (const char *kind : {"query", "setting", "version"}) {
        for (const int delay : {620, 650, 700}) {
            QTest::addRow("%s, %d ms late", kind, delay) << kind << delay << 500 << ModuleLink::Outcome::Late;
            QTest::addRow("%s, %d ms, time-out 1000", kind, delay)
                << kind << delay << 1000 << ModuleLink::Outcome::Answered;
        }
        QTest::addRow("%s, just in time", kind) << kind << 499 << 500 << ModuleLink::Outcome::Answered;
        QTest::addRow("%s, never", kind) << kind << -1 << 500 << ModuleLink::Outcome::Silent;
    }
}

// An answer counts only if it began before the time-out; one that began after it is
// late, thrown away, and said so.
void tst_cli_link::answerInTimeOrLate()
{
    QFETCH(QString, kind);
    QFETCH(int, delay);
    QFETCH(int, timeout);
    QFETCH(ModuleLink::Outcome, outcome);
    Rig r;
    r.answerAfter = delay;
    r.link.setTimeout(timeout);
    ModuleLink::Exchange x;
    if (kind == QLatin1String("query"))
        x = r.link.exchange(kQuery, queryReplyIn);
    else if (kind == QLatin1String("setting"))
        x = r.link.exchange(frame(0x5A, 0x1234), confirmationIn);
    else
        x = r.link.exchange(kVersion, textReplyIn);
    QCOMPARE(x.outcome, outcome);
    QVERIFY(x.written);
    if (outcome == ModuleLink::Outcome::Answered) {
        QVERIFY(!x.reply.isEmpty());
        QCOMPARE(x.replyMs, qint64(delay + 100)); // the reply ends with 100 ms of quiet
    } else {
        QVERIFY(x.reply.isEmpty());
    }
}

// A module 650 ms late whose setting is confirmed by a 5C frame (as a query's answer
// would read): neither its late confirmation nor its late query answer is ever taken for
// the next frame's.
void tst_cli_link::lateAnswerIsNotTheNextOnes()
{
    Rig r;
    r.answerAfter = 650;
    r.confirmCommand = 0x5C;
    const ModuleLink::Exchange set = r.link.exchange(frame(0x5A, 0x1234), confirmationIn);
    QCOMPARE(set.outcome, ModuleLink::Outcome::Late);
    const ModuleLink::Exchange back = r.link.exchange(kQuery, queryReplyIn);
    QCOMPARE(back.outcome, ModuleLink::Outcome::Late);
    // Answering in time again, the module's own answer is taken.
    r.answerAfter = 20;
    r.net = 0x0009;
    const ModuleLink::Exchange next = r.link.exchange(kQuery, queryReplyIn);
    QCOMPARE(next.outcome, ModuleLink::Outcome::Answered);
    QCOMPARE(next.reply, frame(0x5C, 0x0009));
}

// A frame goes out at once on a line that has been quiet for 100 ms (a port just opened,
// an answer that ended with its quiet); bytes still coming when it is due (another
// program's late answer) are dropped, and it waits until the line has been quiet for
// 100 ms.
void tst_cli_link::quietLineBeforeTheFrame()
{
    Rig r;
    const quint32 opened = r.clock.now;
    QCOMPARE(r.link.exchange(kQuery, queryReplyIn).outcome, ModuleLink::Outcome::Answered);
    QCOMPARE(r.written.last() - opened, quint32(0));
    const quint32 answered = r.clock.now;
    QCOMPARE(r.link.exchange(kQuery, queryReplyIn).outcome, ModuleLink::Outcome::Answered);
    QCOMPARE(r.written.last() - answered, quint32(0));

    // An answer nobody here asked for, and more bytes, the last 5 ms before the frame.
    const quint32 start = r.clock.now;
    r.line.after(30, frame(0x5C, 0x7777));
    r.line.after(90, QByteArray(5, '\x55'));
    while (r.clock.now - start < 95)
        r.line.waitUpTo(int(95 - (r.clock.now - start)));
    const ModuleLink::Exchange x = r.link.exchange(kQuery, queryReplyIn);
    QCOMPARE(x.outcome, ModuleLink::Outcome::Answered);
    QCOMPARE(x.reply, frame(0x5C, 0x5566));
    QCOMPARE(r.written.last() - start, quint32(90 + 100));
}

// The frame coming back at once is the line's echo: with no module behind it the
// exchange says so, with one the module's answer is taken.
void tst_cli_link::echoIsNoAnswer()
{
    Rig r;
    r.echo = true;
    r.answerAfter = -1;
    QCOMPARE(r.link.exchange(kQuery, queryReplyIn).outcome, ModuleLink::Outcome::Echo);
    r.answerAfter = 40;
    const ModuleLink::Exchange x = r.link.exchange(kQuery, queryReplyIn);
    QCOMPARE(x.outcome, ModuleLink::Outcome::Answered);
    QVERIFY(x.echoed);
    QCOMPARE(x.reply, frame(0x5C, 0x5566));
}

void tst_cli_link::readBackWaitsForARestart_data()
{
    QTest::addColumn<int>("settle");
    QTest::addColumn<ModuleLink::Outcome>("outcome");
    QTest::addColumn<int>("queries");
    QTest::newRow("the settle by default") << 3000 << ModuleLink::Outcome::Answered << 3;
    QTest::newRow("a settle too short") << 1500 << ModuleLink::Outcome::Silent << 2;
    QTest::newRow("no settle") << 0 << ModuleLink::Outcome::Silent << 1;
}

// A module deaf for 1.5 s after its setting (it restarts): the read-back asks again
// while it is silent, within the settle time.
void tst_cli_link::readBackWaitsForARestart()
{
    QFETCH(int, settle);
    QFETCH(ModuleLink::Outcome, outcome);
    QFETCH(int, queries);
    CliOptions o;
    o.port = QStringLiteral("COM3");
    o.type = ModeType::KV;
    o.settleMs = settle;
    FakeClock clock(1000);
    auto owned = std::make_unique<SimComPort>();
    SimComPort &port = *owned;
    TimedLine line(clock, port);
    port.setAvailablePorts({QStringLiteral("COM3")});
    port.setPort(QStringLiteral("COM3"));
    port.Open();
    const quint32 deafUntil = clock.now + 1500;
    int asked = 0;
    port.setResponder([&](const QByteArray &w) {
        if (w == kQuery) {
            ++asked;
            if (qint32(clock.now - deafUntil) >= 0)
                line.after(20, frame(0x5C, 0x1234));
        }
        return QByteArray();
    });
    PortSession session(o, std::move(owned), clock, line);
    const ModuleLink::Exchange x = session.readBack();
    QCOMPARE(x.outcome, outcome);
    QCOMPARE(asked, queries);
}

QTEST_GUILESS_MAIN(tst_cli_link)
#include "tst_cli_link.moc"
