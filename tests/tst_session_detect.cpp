// The search for the line settings a module answers at, against the simulated port
// with a module that hears only one speed and mode, on the fake clock.
#include "kit/FakeClock.h"
#include "kit/FakeModule.h"
#include "kit/SimComPort.h"
#include "profiles/ModuleTypes.h"
#include "session/Detect.h"

#include <QtTest>

// Runs the search for a module's line settings from start to result on simulated hardware and a
// fake clock, so timeouts pass without real waiting. The tests set which speed and mode the fake
// module hears, start the detector, then tick until it stops. On each tick the port's pending
// bytes reach the detector through the receive signal, and a poll lets it move on to the next
// setting or finish. The tests then check the result, the progress text and the state the port is
// left in. The choice of module type from a reply is also tested separately, as a plain function
// with no port or clock.
Q_DECLARE_METATYPE(ModuleDetector::Outcome)

namespace {

// The port, the clock, the module and the search, moved on as the window's tick does.
struct Rig {
    // The port is already open at code 7 (9600) without handshake when a test gets it. Tests that
    // need another starting line, a closed port or refused speeds change that before they call
    // start().
    Rig()
    {
        port.setAvailablePorts({QStringLiteral("COM3")});
        port.setPort(QStringLiteral("COM3"));
        port.setBaudRate(7);
        port.setFlowControl(FlowControl::fcNone);
        port.Open();
        module.install(port);
        // Bytes are read in the signal handler and handed over at once, so poll() has no reading
        // to do. The handler captures this, so a Rig must stay where it was built.
        QObject::connect(&port, &ComPort::OnRxChar, &port,
                         [this](int count) { detector.received(port.ReadStr(count)); });
    }

    // Ticks of 100 ms until the search ends; the number of ticks it took.
    int run(int limit = 1000)
    {
        int ticks = 0;
        // The limit stops a search that never ends from hanging the test. A small limit also
        // leaves a search half done on purpose, so callers that need the end must check the
        // outcome.
        while (detector.running() && ticks < limit) {
            clock.advance(100);
            // Delivery comes before the poll, so an answer due in this tick is seen before the
            // detector judges whether the wait has run out.
            port.deliverPending();
            detector.poll();
            ++ticks;
        }
        return ticks;
    }

    SimComPort port;
    FakeClock clock{5000};
    FakeModule module;
    // Declared after port and clock because it is built from both: members are initialised in
    // declaration order and destroyed in reverse.
    ModuleDetector detector{port, clock};
};

} // namespace

class tst_session_detect : public QObject {
    Q_OBJECT
private slots:
    void order();
    void findsTheOnlySetting_data();
    void findsTheOnlySetting();
    void nothingAnswersRestoresTheLine();
    void echoingLineIsNoModule_data();
    void echoingLineIsNoModule();
    void blockedModeBWritesEndAtOnce_data();
    void blockedModeBWritesEndAtOnce();
    void pulledOutEndsTheSearch();
    void refusedSpeedIsSkipped();
    void typeFromTheReplies_data();
    void typeFromTheReplies();
};

void tst_session_detect::order()
{
    // 9600 first, the speed modules are set up at; each speed in both modes.
    const QList<LineSetting> a = detectOrder(false);
    // Seven speeds times two modes.
    QCOMPARE(a.size(), 14);
    QCOMPARE(a.at(0), (LineSetting{9600, false}));
    QCOMPARE(a.at(1), (LineSetting{9600, true}));
    QCOMPARE(a.at(2), (LineSetting{600, false}));
    QCOMPARE(a.last(), (LineSetting{38400, true}));
    // The argument is the mode tried first: true puts mode B ahead of mode A at 9600.
    QCOMPARE(detectOrder(true).at(0), (LineSetting{9600, true}));
    QCOMPARE(lineSettingOptions({19200, true}), QStringLiteral("--baud 19200 --mode B"));
}

// A row's tries is its place in the search order with mode A first. 19200 mode B is number 12:
// five speeds come before it, giving ten settings, then its own mode A and mode B.
void tst_session_detect::findsTheOnlySetting_data()
{
    QTest::addColumn<int>("baudCode");
    QTest::addColumn<bool>("modeB");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("tries");
    QTest::newRow("9600 mode A, the first") << 7 << false << 9600 << 1;
    QTest::newRow("9600 mode B") << 7 << true << 9600 << 2;
    QTest::newRow("600 mode A") << 3 << false << 600 << 3;
    QTest::newRow("19200 mode B") << 9 << true << 19200 << 12;
    QTest::newRow("38400 mode B, the last") << 10 << true << 38400 << 14;
}

void tst_session_detect::findsTheOnlySetting()
{
    QFETCH(int, baudCode);
    QFETCH(bool, modeB);
    QFETCH(int, baud);
    QFETCH(int, tries);
    Rig rig;
    rig.module.onlyBaudCode = quint8(baudCode);
    // Mode B is the RTS/CTS handshake and mode A is none, the same mapping the port is checked
    // against at the end.
    rig.module.onlyMode = modeB ? FlowControl::fcHardware : FlowControl::fcNone;
    QStringList progress;
    // Set before start(), because the first progress text is expected as soon as start() returns.
    // value(0) below gives an empty string, not an assertion, if none came.
    rig.detector.setOnProgress([&] { progress << rig.detector.progressText(); });
    rig.detector.start(ModeType::KV, false);
    QVERIFY(rig.detector.running());
    QCOMPARE(progress.value(0), QStringLiteral("自动识别：正在尝试9600bps、模式A（1/14）…"));
    rig.run();

    const ModuleDetector::Result &r = rig.detector.result();
    QCOMPARE(r.outcome, ModuleDetector::Outcome::Found);
    QCOMPARE(r.setting, (LineSetting{baud, modeB}));
    QCOMPARE(r.tries.size(), qsizetype(tries));
    QVERIFY(r.tries.last().answered);
    QCOMPARE(r.queryReply.toHex(' '), QByteArray("aa 5c 00 00 00 00 00 1e 00 04 00 14 00 00 00 12 00 4e"));
    QCOMPARE(r.version, VersionKind::Text);
    QCOMPARE(r.versionText, QStringLiteral("V1.0.."));
    QCOMPARE(r.type.type, ModeType::KV);
    QVERIFY(r.type.toldApart);
    // The line stays at the setting found; each setting was tried with one query.
    QCOMPARE(rig.port.BaudRate(), quint8(baudCode));
    QCOMPARE(rig.port.flowControl(), modeB ? FlowControl::fcHardware : FlowControl::fcNone);
    int queries = 0;
    // The second byte, 0x5C, marks a settings query; other writes are not counted. at(1) needs
    // each write to hold at least two bytes.
    for (const SimComPort::WriteRecord &w : rig.port.writes)
        queries += w.bytes.at(1) == char(0x5C) ? 1 : 0;
    QCOMPARE(queries, tries);
    QCOMPARE(progress.last(),
             QStringLiteral("自动识别完成：%1bps，模式%2，模块类型星KV").arg(baud).arg(modeB ? 'B' : 'A'));
}

void tst_session_detect::nothingAnswersRestoresTheLine()
{
    Rig rig;
    // Differs from the Rig's 9600 without handshake, so the checks at the end can tell a restored
    // line from one left at the Rig's defaults.
    rig.port.setBaudRate(9);
    rig.port.setFlowControl(FlowControl::fcHardware);
    rig.module.onlyBaudCode = 1; // 110 bit/s: never tried
    rig.detector.start(ModeType::KV, true);
    // Each setting takes 7 ticks: one of quiet, then six, as 500 ms is not yet more than 500 and
    // the sixth tick makes 600. Fourteen settings give 98 ticks.
    const int ticks = rig.run();
    QCOMPARE(rig.detector.result().outcome, ModuleDetector::Outcome::NotFound);
    QCOMPARE(rig.detector.result().tries.size(), qsizetype(14));
    QCOMPARE(rig.detector.progressText(), QStringLiteral("自动识别失败：各波特率和USB模式下模块都没有响应"));
    // Back to the line as it was.
    QCOMPARE(rig.port.BaudRate(), quint8(9));
    QCOMPARE(rig.port.flowControl(), FlowControl::fcHardware);
    // Each setting: a tick of quiet, then more than 500 ms without an answer.
    QCOMPARE(ticks, 14 * 7);
}

void tst_session_detect::pulledOutEndsTheSearch()
{
    Rig rig;
    // Code 10 is 38400, the last speed tried. At 7 ticks a setting, ten ticks only reach the
    // second one, so the search is surely still running when the port goes.
    rig.module.onlyBaudCode = 10;
    rig.detector.start(ModeType::KV, false);
    rig.run(10);
    QVERIFY(rig.detector.running());
    rig.port.pullOut();
    rig.run();
    QCOMPARE(rig.detector.result().outcome, ModuleDetector::Outcome::PortClosed);
    QCOMPARE(rig.detector.progressText(), QStringLiteral("自动识别中止：端口已关闭"));

    // A closed port ends it at once.
    Rig closed;
    // No tick is run here: start() itself must notice the closed port and set the outcome.
    closed.port.Close();
    closed.detector.start(ModeType::KV, false);
    QVERIFY(!closed.detector.running());
    QCOMPARE(closed.detector.result().outcome, ModuleDetector::Outcome::PortClosed);
}

void tst_session_detect::refusedSpeedIsSkipped()
{
    Rig rig;
    // Called after the Rig has set 9600. Setting the code already in force changes nothing on the
    // line, so 9600 still works while a change to another speed fails.
    rig.port.failBaudRateOn(QStringLiteral("COM3"));
    rig.module.onlyBaudCode = 7;
    rig.module.onlyMode = FlowControl::fcHardware;
    rig.detector.start(ModeType::QD_47A, false);
    rig.run();
    // Only 9600 can be set: found there in mode B; every other speed counts as unanswered.
    QCOMPARE(rig.detector.result().outcome, ModuleDetector::Outcome::Found);
    QCOMPARE(rig.detector.result().setting, (LineSetting{9600, true}));

    // A speed that cannot be set is not tried: no query goes out at it.
    Rig none;
    none.port.failBaudRateOn(QStringLiteral("COM3"));
    none.module.onlyBaudCode = 3;
    none.detector.start(ModeType::KV, false);
    none.run();
    QCOMPARE(none.detector.result().outcome, ModuleDetector::Outcome::NotFound);
    // Refused speeds still take their place in the list: 14 tries are recorded although only two
    // queries were written.
    QCOMPARE(none.detector.result().tries.size(), qsizetype(14));
    QCOMPARE(none.port.writes.size(), qsizetype(2)); // the queries at 9600, modes A and B
    // The module listens at 600 only, so the two queries sent at 9600 pass it by.
    QCOMPARE(none.module.heard, 0);
}

void tst_session_detect::echoingLineIsNoModule_data()
{
    QTest::addColumn<bool>("module");
    QTest::newRow("no module behind it") << false;
    QTest::newRow("a module at 19200 behind it") << true;
}

// A line that gives every frame back: its echo of the query reads as an answer holding
// 5566/1E/04/14, and is never taken for one; a module behind it is found all the same.
void tst_session_detect::echoingLineIsNoModule()
{
    QFETCH(bool, module);
    Rig rig;
    rig.module.echo = true;
    rig.module.present = module;
    rig.module.onlyBaudCode = 9;
    rig.detector.start(ModeType::KV, false);
    rig.run();
    const ModuleDetector::Result &r = rig.detector.result();
    QCOMPARE(r.echoed, true);
    if (module) {
        QCOMPARE(r.outcome, ModuleDetector::Outcome::Found);
        QCOMPARE(r.setting, (LineSetting{19200, false}));
        return;
    }
    QCOMPARE(r.outcome, ModuleDetector::Outcome::NotFound);
    QCOMPARE(rig.detector.progressText(), QStringLiteral("自动识别失败：线路回显：收到的是发出的命令，没有模块应答"));
}

void tst_session_detect::blockedModeBWritesEndAtOnce_data()
{
    QTest::addColumn<bool>("module");
    QTest::newRow("a module at 19200 in mode A") << true;
    QTest::newRow("no module") << false;
}

// Mode B on the usual 4-wire hook-up: CTS is not wired and no frame leaves. Each such
// write is given only its time on the line and a little more (not the 2.8 s of an
// ordinary send), the search moves on, and an empty search says why mode B failed.
void tst_session_detect::blockedModeBWritesEndAtOnce()
{
    QFETCH(bool, module);
    Rig rig;
    rig.port.setStallWritesIn(FlowControl::fcHardware);
    rig.module.present = module;
    rig.module.onlyBaudCode = 9;
    rig.module.onlyMode = FlowControl::fcNone;
    rig.detector.start(ModeType::KV, true); // mode B first, as the user had it
    rig.run();
    const ModuleDetector::Result &r = rig.detector.result();
    QVERIFY(!rig.port.stalledWrites.isEmpty());
    for (const qint64 ms : std::as_const(rig.port.stalledWrites))
        QVERIFY2(ms <= 400, qPrintable(QString::number(ms))); // 18 bytes at 600 bit/s: 300 ms on the line
    QCOMPARE(rig.port.writeLimit(), kMaxWriteMs);             // an ordinary send has its whole time again
    if (module) {
        QCOMPARE(r.outcome, ModuleDetector::Outcome::Found);
        QCOMPARE(r.setting, (LineSetting{19200, false}));
        return;
    }
    QCOMPARE(r.outcome, ModuleDetector::Outcome::NotFound);
    QCOMPARE(
        rig.detector.progressText(),
        QStringLiteral("自动识别失败：各波特率和USB模式下模块都没有响应（模式B发送受阻：CTS未连接？请改用模式A）"));
}

// The rows follow one rule: a single candidate wins even over the user's type, several keep the
// user's type if it is among them, and otherwise the type is empty. Candidates are compared as a
// list, so their order counts.
void tst_session_detect::typeFromTheReplies_data()
{
    QTest::addColumn<QString>("reply"); // the query answer, compact hex
    QTest::addColumn<int>("version");   // VersionKind
    QTest::addColumn<QString>("userType");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("type");

    // The same bytes the fake module answers with in findsTheOnlySetting. The space is taken out
    // before decoding.
    const QString kvDefaults = QStringLiteral("AA5C00000000001E000400140000001200 4E");
    const QString qdDefaults = QStringLiteral("AA5C000000000000000400640000001200 80");
    // Version kinds pass through the table as int and are cast back in the test.
    const int none = int(VersionKind::None);
    const int text = int(VersionKind::Text);
    const int numbers = int(VersionKind::Numbers);
    QTest::newRow("text version: 星KV") << kvDefaults << text << ModeType::QD_47A << QStringList{ModeType::KV}
                                        << ModeType::KV;
    QTest::newRow("numbers: QD_47A or 星KVL, the user's kept")
        << qdDefaults << numbers << ModeType::KVL << QStringList{ModeType::QD_47A, ModeType::KVL} << ModeType::KVL;
    // Two candidates remain and the user's type is neither, so no type is picked.
    QTest::newRow("numbers, the user's 星KV ruled out")
        << qdDefaults << numbers << ModeType::KV << QStringList{ModeType::QD_47A, ModeType::KVL} << QString();
    QTest::newRow("numbers, power 10: only QD_47A")
        << QStringLiteral("AA5C000000000A0004006400000012000000") << numbers << ModeType::KVL
        << QStringList{ModeType::QD_47A} << ModeType::QD_47A;
    QTest::newRow("numbers, air rate 2400: not 星KVL")
        << QStringLiteral("AA5C00000000000000020010000000120000") << numbers << ModeType::KVL
        << QStringList{ModeType::QD_47A} << ModeType::QD_47A;
    QTest::newRow("no version, channel 0x65: QD_47A")
        << QStringLiteral("AA5C00000000000000040065000000120000") << none << ModeType::KV
        << QStringList{ModeType::QD_47A} << ModeType::QD_47A;
    QTest::newRow("no version, power 20: 星KV") << QStringLiteral("AA5C00000000001400040014000000120000") << none
                                                << ModeType::QD_47A << QStringList{ModeType::KV} << ModeType::KV;
    QTest::newRow("no version, fits all: the user's")
        << QStringLiteral("AA5C00000000000000040014000000120000") << none << ModeType::KV
        << QStringList{ModeType::QD_47A, ModeType::KVL, ModeType::KV} << ModeType::KV;
    // With no candidate left the type is empty, even though the user named one.
    QTest::newRow("fits none") << QStringLiteral("AA5C00000000002000040014000000120000") << text << ModeType::KV
                               << QStringList{} << QString();
}

void tst_session_detect::typeFromTheReplies()
{
    QFETCH(QString, reply);
    QFETCH(int, version);
    QFETCH(QString, userType);
    QFETCH(QStringList, candidates);
    QFETCH(QString, type);
    const TypeGuess g =
        guessModuleType(QByteArray::fromHex(reply.remove(QLatin1Char(' ')).toLatin1()), VersionKind(version), userType);
    QCOMPARE(g.candidates, candidates);
    QCOMPARE(g.type, type);
    // True for exactly one candidate: an empty list counts as not told apart, just as two or three
    // do.
    QCOMPARE(g.toldApart, candidates.size() == 1);
}

QTEST_GUILESS_MAIN(tst_session_detect)
#include "tst_session_detect.moc"
