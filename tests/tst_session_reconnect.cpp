// Opening a lost port again: when to try, which outcomes are said, and one attempt
// against the simulated port.
#include "kit/SimComPort.h"
#include "session/Reconnect.h"

#include <QtTest>

#include <cerrno>

namespace {

// One try's outcome by a short name.
ReopenAttempt outcome(const QString &name)
{
    ReopenAttempt a;
    // A successful try returns before the table is used, so its failure and reason keep their
    // initial values.
    if (name == QLatin1String("open")) {
        a.opened = true;
        return a;
    }
    static const QHash<QString, OpenFailureKind> kinds{
        {QStringLiteral("gone"), OpenFailureKind::NotFound},
        {QStringLiteral("busy"), OpenFailureKind::Busy},
        {QStringLiteral("held"), OpenFailureKind::HeldByOther},
        {QStringLiteral("rights"), OpenFailureKind::PermissionDenied},
        {QStringLiteral("other"), OpenFailureKind::Other},
    };
    // value() gives a default kind for a name that is not in the table, without complaint, so a
    // new word in the rows needs an entry above.
    a.failure.kind = kinds.value(name);
    // The reason is worked out from the failure, so the kind has to be set first.
    a.reason = openFailureReason(a.failure);
    return a;
}

// Shortens a verdict to one character, so a whole run of tries can be compared as one string. The
// "?" after the switch matches no row and would make the comparison fail.
QString letter(ReopenVerdict v)
{
    switch (v) {
    case ReopenVerdict::Opened:
        return QStringLiteral("O");
    case ReopenVerdict::Quiet:
        return QStringLiteral("-");
    case ReopenVerdict::Report:
        return QStringLiteral("R");
    }
    return QStringLiteral("?");
}

} // namespace

class tst_session_reconnect : public QObject {
    Q_OBJECT
private slots:
    void verdicts_data();
    void verdicts();
    void pacing_data();
    void pacing();
    void startAfterStopForgetsWhatWasSaid();
    void attempt_data();
    void attempt();
};

// Each row is one run of tries after a loss. The rule behind the rows: a refusal is reported when
// the same reason comes a second time, and then stays quiet until the reason changes or the port
// goes away.
void tst_session_reconnect::verdicts_data()
{
    QTest::addColumn<QString>("tries");    // outcomes, in order
    QTest::addColumn<QString>("verdicts"); // O opened, - quiet, R report
    QTest::newRow("away, then back") << "gone gone gone open"
                                     << "- - - O";
    QTest::newRow("held: said once, on the second try") << "held held held held held open"
                                                        << "- R - - - O";
    QTest::newRow("rights refused for a moment, then open") << "gone rights open"
                                                            << "- - O";
    QTest::newRow("no rights: said once") << "rights rights rights"
                                          << "- R -";
    QTest::newRow("other error: said once") << "other other other"
                                            << "- R -";
    QTest::newRow("busy is never said") << "busy busy busy busy open"
                                        << "- - - - O";
    // Busy neither counts as a refusal nor breaks the run: the second held is still number two and
    // is reported.
    QTest::newRow("busy between two refusals") << "held busy held"
                                               << "- - R";
    // A port that is gone clears both the count and the memory of what was said. Without that the
    // last held would stay quiet as already reported.
    QTest::newRow("away and back held: said again") << "held held gone held held"
                                                    << "- R - - R";
    QTest::newRow("another reason is said too") << "held held rights rights held held"
                                                << "- R - R - R";
    // Each change of reason starts the count at one again, so no reason reaches two here.
    QTest::newRow("refusals that change every try") << "held rights held rights"
                                                    << "- - - -";
}

void tst_session_reconnect::verdicts()
{
    QFETCH(QString, tries);
    QFETCH(QString, verdicts);
    ReconnectPolicy policy;
    policy.start();
    QStringList got;
    for (const QString &t : tries.split(QLatin1Char(' '))) {
        QVERIFY(policy.active());
        got << letter(policy.judge(outcome(t)));
    }
    QCOMPARE(got.join(QLatin1Char(' ')), verdicts);
    // Opening is the one outcome in the rows that ends the trying; after refusals, even reported
    // ones, the policy stays active.
    QCOMPARE(policy.active(), !tries.endsWith(QLatin1String("open")));
}

void tst_session_reconnect::pacing_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<QList<int>>("ticks"); // milliseconds after start
    QTest::addColumn<QList<int>>("due");   // the ticks at which a try is due
    QList<int> everyTick;                  // the 100 ms tick for 2.1 s
    for (int t = 0; t <= 2100; t += 100)
        everyTick << t;
    QTest::newRow("once a second on the 100 ms tick") << quint32(5000) << everyTick << QList<int>{1000, 2000};
    // The tick at 450 reads 0xFFFFFFFF and the one at 500 reads 49. The try is still due at 1000,
    // so the elapsed time has to be an unsigned 32-bit difference, not a comparison of two
    // readings.
    QTest::newRow("across the wrap of the tick count")
        << quint32(0xFFFFFFFFu - 450) << everyTick << QList<int>{1000, 2000};
    // After the late try at 1700 the next is due at 2700. At 2600 only 900 ms have passed; a fixed
    // grid of full seconds would have tried there.
    QTest::newRow("a late tick, then counted from there")
        << quint32(0) << QList<int>{0, 1700, 2600, 2700} << QList<int>{1700, 2700};
    // The bound is inclusive: 999 ms is too early, 1000 ms is due.
    QTest::newRow("first try one interval after the first tick")
        << quint32(300) << QList<int>{0, 999, 1000} << QList<int>{1000};
}

void tst_session_reconnect::pacing()
{
    QFETCH(quint32, start);
    QFETCH(QList<int>, ticks);
    QFETCH(QList<int>, due);
    ReconnectPolicy policy;
    QVERIFY(!policy.takeDue(start)); // not trying: never due
    // start() is given no time, so the first takeDue() after it sets the point from which the
    // interval counts.
    policy.start();
    QList<int> got;
    for (const int t : ticks) {
        // A true answer also starts the next interval, so it is asked once per tick.
        if (policy.takeDue(start + quint32(t)))
            got << t;
    }
    QCOMPARE(got, due);
    policy.stop();
    // Five seconds is far more than the interval, so only stop() can explain the refusal.
    QVERIFY(!policy.takeDue(start + quint32(ticks.last()) + 5000));
}

void tst_session_reconnect::startAfterStopForgetsWhatWasSaid()
{
    ReconnectPolicy policy;
    policy.start();
    // The first refusal is quiet and just prepares the second one, whose report is checked next.
    policy.judge(outcome(QStringLiteral("held")));
    QCOMPARE(policy.judge(outcome(QStringLiteral("held"))), ReopenVerdict::Report);
    // Here the Opened verdict ends the trying; stop() is not called.
    QCOMPARE(policy.judge(outcome(QStringLiteral("open"))), ReopenVerdict::Opened);
    QVERIFY(!policy.active());
    // A later loss: the same refusal is news again.
    policy.start();
    QCOMPARE(policy.judge(outcome(QStringLiteral("held"))), ReopenVerdict::Quiet);
    QCOMPARE(policy.judge(outcome(QStringLiteral("held"))), ReopenVerdict::Report);
}

void tst_session_reconnect::attempt_data()
{
    QTest::addColumn<QString>("machine"); // what stands behind the name
    QTest::addColumn<bool>("opened");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("back") << "available" << true << int(OpenFailureKind::None) << QString();
    QTest::newRow("still away") << "missing" << false << int(OpenFailureKind::NotFound) << "设备不存在";
    QTest::newRow("held by another program")
        << "held" << false << int(OpenFailureKind::HeldByOther) << "被其他程序占用";
    QTest::newRow("no rights") << "refused" << false << int(OpenFailureKind::PermissionDenied) << "权限不足";
    // The expected text takes the system's own wording for EIO, so the row does not depend on how
    // a platform or language puts it.
    QTest::newRow("input/output error") << "eio" << false << int(OpenFailureKind::Other)
                                        << QStringLiteral("打开失败：") + qt_error_string(EIO);
}

void tst_session_reconnect::attempt()
{
    QFETCH(QString, machine);
    QFETCH(bool, opened);
    QFETCH(int, kind);
    QFETCH(QString, reason);
    const QString name = QStringLiteral("/dev/ttyUSB0");
    SimComPort port;
    // A "missing" port is simply not added, so the name is unknown to the simulated machine. The
    // other rows add it and then put one obstacle in the way, or none for "available".
    if (machine != QLatin1String("missing"))
        port.addAvailablePort(name);
    if (machine == QLatin1String("held"))
        port.holdPort(name);
    if (machine == QLatin1String("refused"))
        port.refusePort(name, EACCES);
    if (machine == QLatin1String("eio"))
        port.setOpenGate([](const QString &) { return EIO; });

    // The component as a loss leaves it: the name, speed and mode that were in use.
    port.setPort(name);
    port.setBaudRate(10);
    port.setFlowControl(FlowControl::fcHardware);
    // The target has to be taken before the settings are changed below, as it is what the attempt
    // restores.
    const ReopenTarget target = ReopenTarget::of(port);
    QCOMPARE(target.port, name);
    QCOMPARE(target.speed, quint8(10));
    QCOMPARE(target.flow, FlowControl::fcHardware);
    // Meanwhile something else was set; the attempt puts back what was lost.
    port.setPort(QStringLiteral("COM5"));
    port.setBaudRate(7);
    port.setFlowControl(FlowControl::fcNone);

    const ReopenAttempt a = reopenPort(port, target);
    QCOMPARE(a.opened, opened);
    QCOMPARE(port.Connected(), opened);
    QCOMPARE(int(a.failure.kind), kind);
    QCOMPARE(a.reason, reason);
    // Checked before last() is used, which needs a list that is not empty.
    QVERIFY(!port.openAttempts.isEmpty());
    // The record shows what was set at the moment of opening, also in the rows where opening
    // fails. Name, speed and flow control must therefore be put back before the port is opened,
    // not after.
    QCOMPARE(port.openAttempts.last().port, name);
    QCOMPARE(port.openAttempts.last().baudRate, quint8(10));
    QCOMPARE(port.openAttempts.last().flow, FlowControl::fcHardware);
}

// The port is simulated, so neither a serial device nor a window system is needed.
QTEST_GUILESS_MAIN(tst_session_reconnect)
#include "tst_session_reconnect.moc"
