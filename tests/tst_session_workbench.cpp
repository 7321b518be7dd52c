// The workbench below the main window, with no window: where received bytes go (the
// search's or the receive path's), which operation ends another, 发送并核对, the
// reconnection and the order of the tick, against the simulated port and a module on
// it, on the fake clock.
#include "core/AppError.h"
#include "core/Pub.h"
#include "kit/FakeClock.h"
#include "kit/FakeModule.h"
#include "kit/FakeModulePanel.h"
#include "kit/FakePortPanel.h"
#include "kit/SimComPort.h"
#include "profiles/ModuleTypes.h"
#include "protocol/HexCodec.h"
#include "session/ModuleSession.h"
#include "session/Workbench.h"

#include <QtTest>

namespace {

// The window's share of the workbench's panels as plain values.
struct FakeWorkbenchPanel : WorkbenchPanel {
    void selectSpeedItem(const QString &text) override { speed = text; }
    void setFlowModeIndex(int index) override { flowMode = index; }
    void fillBuilderFields(const BuilderFields &fields) override { filled = fields; }
    QString speed;
    int flowMode = -1;
    BuilderFields filled;
};

// The port with a module on COM3, the panels and the workbench, wired as the window
// wires its handlers; ticks of 100 ms as the window's timer gives them.
struct Rig {
    Rig()
    {
        pub.pub_ModeType = ModeType::KV;
        pub.pub_CfgPort = QStringLiteral("COM3");
        port.setAvailablePorts({QStringLiteral("COM3")});
        module.install(port);
        QObject::connect(&port, &ComPort::OnRxChar, &port, [this](int n) { bench.cmPort1RxChar(n); });
        QObject::connect(&port, &ComPort::OnDeviceLost, &port, [this](const QString &r) {
            try {
                bench.cmPort1DeviceLost(r);
            } catch (const AppError &e) {
                errors << e.text();
            }
        });
        modulePanel.onAutoChanged = [this](bool on) { bench.chk_AutoClick(on); };
    }

    void tick()
    {
        clock.advance(100);
        port.deliverPending();
        bench.M1Timer([this](const std::function<void()> &step) {
            try {
                step();
            } catch (const AppError &e) {
                errors << e.text();
            }
        });
    }
    // Ticks until done() or the limit.
    bool tickUntil(const std::function<bool()> &done, int limit = 400)
    {
        for (int i = 0; i < limit && !done(); ++i)
            tick();
        return done();
    }
    // The traffic lines that show bytes received.
    QStringList received() const { return modulePanel.traffic.filter(QStringLiteral("Rec:")); }

    Pub pub;
    SimComPort port;
    FakeClock clock{10000};
    FakeModule module;
    FakePortPanel portPanel;
    FakeModulePanel modulePanel;
    FakeWorkbenchPanel panel;
    Workbench bench{pub, port, clock, portPanel, modulePanel, panel, [] { return QList<SerialDeviceInfo>(); }};
    QStringList errors;
};

} // namespace

class tst_session_workbench : public QObject {
    Q_OBJECT
private slots:
    void searchTakesTheBytesWhileItRuns();
    void userOperationEndsTheSearch_data();
    void userOperationEndsTheSearch();
    void searchVerdictIsListed_data();
    void searchVerdictIsListed();
    void sendAndCheck();
    void lostPortWithoutReconnection();
    void reconnectedPortShowsOpenInTheSameTick();
};

// While the search runs, what the line brings is its own: nothing reaches the receive
// path or the traffic list. Once it found the module, the speed and mode are the
// window's, and its query goes the receive path's way with its outcome said after the
// search's result.
void tst_session_workbench::searchTakesTheBytesWhileItRuns()
{
    Rig r;
    r.module.onlyBaudCode = quint8(9); // 19200 bit/s
    r.bench.btn_OpenPortClick();
    QVERIFY(r.port.Connected());
    r.bench.detectModule();
    QVERIFY(r.bench.detecting());
    QVERIFY(r.tickUntil([&] { return !r.bench.detecting(); }));
    QVERIFY(r.module.heard > 0);
    QCOMPARE(r.pub.pub_RecCount, 0); // not one byte through the receive path
    QCOMPARE(r.panel.speed, QStringLiteral("19200"));
    QCOMPARE(r.panel.flowMode, 0);
    QVERIFY2(r.modulePanel.status.endsWith(QStringLiteral("正在查询…")), qPrintable(r.modulePanel.status));

    QVERIFY(r.tickUntil([&] { return r.pub.pub_Pending.isEmpty() && !r.received().isEmpty(); }));
    r.tick();
    QCOMPARE(r.received().size(), 1);
    QVERIFY2(r.modulePanel.status.endsWith(QStringLiteral("，查询完成.")), qPrintable(r.modulePanel.status));
    // The verdict is listed after the query's lines.
    QVERIFY2(isNoteLine(r.modulePanel.traffic.last(), r.modulePanel.status), qPrintable(r.modulePanel.traffic.last()));
    QCOMPARE(r.modulePanel.traffic.filter(QStringLiteral("★")).size(), 1);
    QVERIFY(r.errors.isEmpty());
}

void tst_session_workbench::searchVerdictIsListed_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("listed"); // the line's text after the time stamp and ★
    QTest::newRow("nothing found") << "none"
                                   << "自动识别失败：各波特率和USB模式下模块都没有响应";
    QTest::newRow("found, its query cut short by another") << "cut"
                                                           << "自动识别完成：19200bps，模式A，模块类型星KV";
    QTest::newRow("cancelled by another") << "cancel" << QString();
}

// The search's verdict stays in the list: where nothing was found, and where its query
// was cut short by another operation (the result without the query's outcome). A search
// the user ended has no verdict.
void tst_session_workbench::searchVerdictIsListed()
{
    QFETCH(QString, ending);
    QFETCH(QString, listed);
    Rig r;
    r.module.onlyBaudCode = ending == QLatin1String("none") ? quint8(1) : quint8(9);
    r.bench.btn_OpenPortClick();
    r.bench.detectModule();
    if (ending == QLatin1String("cancel")) {
        r.tick();
        QVERIFY(r.bench.detecting());
    } else {
        QVERIFY(r.tickUntil([&] { return !r.bench.detecting(); }));
    }
    if (ending != QLatin1String("none"))
        r.bench.btn3Click();
    const QStringList notes = r.modulePanel.traffic.filter(QStringLiteral("★"));
    if (listed.isEmpty()) {
        QVERIFY2(notes.isEmpty(), qPrintable(notes.join(QLatin1Char('\n'))));
        return;
    }
    QCOMPARE(notes.size(), 1);
    QVERIFY2(isNoteLine(notes.first(), listed), qPrintable(notes.first()));
    if (ending == QLatin1String("cut")) {
        // Before the version read that ended it; nothing more is said of it.
        QVERIFY(r.modulePanel.traffic.last().contains(QStringLiteral(" Send:")));
        QVERIFY(r.tickUntil([&] { return r.pub.pub_Pending.isEmpty(); }));
        r.tick();
        QCOMPARE(r.modulePanel.traffic.filter(QStringLiteral("★")).size(), 1);
    }
}

void tst_session_workbench::userOperationEndsTheSearch_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("query") << "btn2";
    QTest::newRow("version") << "btn3";
    QTest::newRow("send") << "send";
    QTest::newRow("open port") << "open";
}

// Any operation the user starts ends the search at once, and the bytes that come then
// are the receive path's.
void tst_session_workbench::userOperationEndsTheSearch()
{
    QFETCH(QString, operation);
    Rig r;
    r.module.onlyBaudCode = quint8(9);
    r.bench.btn_OpenPortClick();
    r.bench.detectModule();
    r.tick();
    QVERIFY(r.bench.detecting());
    r.module.onlyBaudCode.reset(); // the module hears the line as it is now
    r.modulePanel.cmd1 = QStringLiteral("AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 06");
    if (operation == QLatin1String("btn2"))
        r.bench.btn2Click();
    else if (operation == QLatin1String("btn3"))
        r.bench.btn3Click();
    else if (operation == QLatin1String("send"))
        r.bench.btn_SandClick();
    else
        r.bench.btn_OpenPortClick();
    QVERIFY(!r.bench.detecting());
    if (operation == QLatin1String("open"))
        r.bench.btn2Click();
    QVERIFY(r.tickUntil([&] { return !r.received().isEmpty(); }, 20));
    QVERIFY(r.pub.pub_RecCount > 0);
}

// 发送并核对 on the workbench: the setting goes out, the query follows, and the verdict
// is said once the tick has evaluated the read-back.
void tst_session_workbench::sendAndCheck()
{
    Rig r;
    r.bench.btn_OpenPortClick();
    QByteArray frame = QByteArray::fromHex("AA5A00001234000A0004000500000012000000");
    frame.truncate(18);
    frame[17] = char(frameChecksum(frame));
    r.modulePanel.cmd1 = BytesToHexText(frame).trimmed();
    r.bench.sendAndCheck();
    QVERIFY(r.tickUntil([&] { return r.modulePanel.status.startsWith(QStringLiteral("设置已核对")); }));
    QCOMPARE(r.modulePanel.status, QStringLiteral("设置已核对：一致"));
    QCOMPARE(r.module.settings, frame);
    QCOMPARE(r.received().size(), 2); // the confirmation and the query's answer
    // The verdict is a line of the list of its own, after the query's answer.
    QVERIFY2(isNoteLine(r.modulePanel.traffic.last(), QStringLiteral("设置已核对：一致")),
             qPrintable(r.modulePanel.traffic.last()));
    QVERIFY(r.modulePanel.traffic.at(r.modulePanel.traffic.size() - 2).contains(QStringLiteral("Rec:AA 5C")));
    // The setting frame is back in the command field, and the check runs again.
    QCOMPARE(r.modulePanel.cmd1, BytesToHexText(frame).trimmed());
    r.module.settings.clear();
    r.bench.sendAndCheck();
    QVERIFY(r.tickUntil([&] { return r.modulePanel.traffic.filter(QStringLiteral("★")).size() == 2; }));
    QCOMPARE(r.modulePanel.status, QStringLiteral("设置已核对：一致"));
    QCOMPARE(r.module.settings, frame);
    QCOMPARE(r.received().size(), 4);
    QCOMPARE(r.modulePanel.cmd1, BytesToHexText(frame).trimmed());
}

// The adapter pulled out without the automatic reconnection: said in the status bar
// and by an error for the user's box; nothing tries to open it again.
void tst_session_workbench::lostPortWithoutReconnection()
{
    Rig r;
    r.bench.btn_OpenPortClick();
    r.port.removeAvailablePort(QStringLiteral("COM3"));
    r.port.pullOut(QStringLiteral("device removed"));
    QCOMPARE(r.modulePanel.status, QStringLiteral("端口COM3已断开"));
    QCOMPARE(r.errors.size(), 1);
    QVERIFY(r.errors.first().startsWith(QStringLiteral("端口COM3已断开，请检查USB转串口模块后重新【打开端口】")));
    QVERIFY(!r.bench.portCanClose());
    const qsizetype attempts = r.port.openAttempts.size();
    r.port.addAvailablePort(QStringLiteral("COM3"));
    for (int i = 0; i < 30; ++i)
        r.tick();
    QCOMPARE(r.port.openAttempts.size(), attempts);
}

// With the automatic reconnection the loss stops the automatic repeat and is waited
// out; the try comes first in the tick, so the tick that reopens the port already
// shows it open, and the repeat stays off.
void tst_session_workbench::reconnectedPortShowsOpenInTheSameTick()
{
    Rig r;
    r.bench.applyAutoReconnect(true);
    r.bench.btn_OpenPortClick();
    r.modulePanel.cmd1 = QStringLiteral("AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 06");
    r.modulePanel.setAutoChecked(true);
    r.port.removeAvailablePort(QStringLiteral("COM3"));
    r.port.pullOut(QStringLiteral("device removed"));
    QVERIFY(r.errors.isEmpty());
    QVERIFY(!r.modulePanel.autoOn);
    QCOMPARE(r.modulePanel.status, QStringLiteral("端口COM3已断开，等待重新连接"));
    QVERIFY(r.bench.portCanClose());
    r.tick();
    QCOMPARE(r.modulePanel.portLabel, QStringLiteral("端口未打开"));

    r.port.addAvailablePort(QStringLiteral("COM3"));
    for (int i = 0; i < 30 && !r.port.Connected(); ++i) {
        r.tick();
        if (r.port.Connected())
            QCOMPARE(r.modulePanel.portLabel, QStringLiteral("COM3 已经打开"));
    }
    QVERIFY(r.port.Connected());
    QVERIFY(!r.modulePanel.autoOn);
    QVERIFY(r.errors.isEmpty());
}

QTEST_GUILESS_MAIN(tst_session_workbench)
#include "tst_session_workbench.moc"
