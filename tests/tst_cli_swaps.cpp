// A series meets every module put on the adapter, however it is swapped: taken off in
// the middle of its round, put on again, pulled out with the adapter, answering only
// some frames, or restarting after its setting. The real programs against the module
// simulator on pseudo-terminals; the simulator's triggers take a module off at a
// chosen frame.
#include "kit/CliProcess.h"
#include "kit/ModSim.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QStringList kTarget{"netid=1234", "power=10", "airbaud=4", "channel=05"};
// How the simulator shows a module holding kTarget.
const QString kTargetState = QStringLiteral("net=1234 power=10 baud=4 channel=5");

bool command(ModSim &sim, const QString &line)
{
    sim.proc.write(line.toUtf8() + '\n');
    return sim.proc.waitForBytesWritten(ModSim::kWait);
}

// The module lines of a series ("#n …"), in order.
QStringList moduleLines(const Cli &cli)
{
    QStringList lines;
    for (const QString &line : cli.out) {
        if (line.contains(QLatin1String("] #")))
            lines.append(line);
    }
    return lines;
}

// The simulator's log after its last "INSERTED": what the module on now was sent and did.
QString sinceLastInsert(ModSim &sim)
{
    const QString log = sim.readLog();
    const qsizetype at = log.lastIndexOf(QLatin1String("INSERTED"));
    return at < 0 ? log : log.mid(at);
}

QString diagnosis(const Cli &cli, const ModSim &sim)
{
    return cli.all() + QStringLiteral("\n--- modsim\n") + sim.log();
}

} // namespace

class tst_cli_swaps : public QObject {
    Q_OBJECT
private slots:
    void takenOffMidRound_data();
    void takenOffMidRound();
    void randomSwaps();
    void adapterPulledMidModule_data();
    void adapterPulledMidModule();
    void intermittentModule_data();
    void intermittentModule();
    void restartAfterSetting_data();
    void restartAfterSetting();
};

void tst_cli_swaps::takenOffMidRound_data()
{
    // End to end at two moments; tst_cli_series_logic takes every moment and pause on
    // the fake clock.
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("off at the version, next 0.2 s later") << "on 59 swap 200" << QStringList{};
    QTest::newRow("off at the read-back, next 1.0 s later, a retry allowed")
        << "on 5A on 5C swap 1000" << QStringList{"--retries", "1"};
}

// Module A taken off within its round and a factory-fresh B, answering as A did at
// first, put on: A has its FAIL line, B is set and has a line of its own, and the log
// has a row for each.
void tst_cli_swaps::takenOffMidRound()
{
    QFETCH(QString, trigger);
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("production.csv"));
    ModSim sim;
    QVERIFY(sim.start({"--stdin-control"}));
    QVERIFY(command(sim, trigger));
    QVERIFY(!sim.waitLine(QStringLiteral("ARMED")).isEmpty());
    Cli cli;
    cli.start(QStringList{"--port", sim.pty, "series", "set", "--log", log, "--bell", "none"} + options + kTarget);
    QVERIFY2(cli.waitFor(true, QStringLiteral(" FAIL（")), qPrintable(diagnosis(cli, sim)));
    QVERIFY2(cli.waitFor(true, QStringLiteral(" OK")), qPrintable(diagnosis(cli, sim)));
    cli.interrupt();
    QVERIFY(cli.finish());

    const QStringList lines = moduleLines(cli);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).contains(QStringLiteral("#1 ")) && lines.at(0).contains(QStringLiteral(" FAIL（")),
             qPrintable(diagnosis(cli, sim)));
    QVERIFY2(lines.at(1).endsWith(QStringLiteral(" OK")), qPrintable(diagnosis(cli, sim)));
    // B took the values; A never had its values read back as B's.
    QVERIFY2(sinceLastInsert(sim).contains(kTargetState), qPrintable(sim.log()));
    QCOMPARE(cli.out.last(), QStringLiteral("结束：配置成功1个，失败1个"));
    const QStringList rows = logLines(log);
    QCOMPARE(rows.size(), 4); // the header, A, B, the end of the last line
    QVERIFY2(rows.at(1).contains(QStringLiteral(",FAIL,")), qPrintable(rows.join('\n')));
    QVERIFY2(rows.at(2).contains(QStringLiteral(",OK,")), qPrintable(rows.join('\n')));
}

// Modules swapped at random moments after their setting reached them (some within the
// read-back), the next one after 0.2 to 1.0 s: every module is set, and has one line
// and one log row.
void tst_cli_swaps::randomSwaps()
{
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    const int modules = 10;
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("production.csv"));
    ModSim sim;
    QVERIFY(sim.start({"--stdin-control"}));
    Cli cli;
    cli.start(QStringList{"--port", sim.pty, "series", "set", "--log", log, "--bell", "none"} + kTarget);
    const QString why = QStringLiteral("seed %1").arg(seed);
    for (int i = 0; i < modules; ++i) {
        QVERIFY2(!sim.waitLine(QStringLiteral("RX AA 5A")).isEmpty(), qPrintable(why + '\n' + diagnosis(cli, sim)));
        QTest::qWait(int(random.bounded(400))); // often within the read-back
        if (i + 1 < modules) {
            QVERIFY(command(sim, QStringLiteral("swap %1").arg(200 + random.bounded(801))));
            QVERIFY(!sim.waitLine(QStringLiteral("INSERTED"), 2000).isEmpty());
        }
    }
    QVERIFY2(cli.waitFor(true, QStringLiteral("#%1 ").arg(modules)) || moduleLines(cli).size() == modules,
             qPrintable(why + '\n' + diagnosis(cli, sim)));
    QTRY_COMPARE_WITH_TIMEOUT(moduleLines(cli).size(), modules, ModSim::kWait);
    cli.interrupt();
    QVERIFY(cli.finish());

    const QString simLog = sim.readLog();
    const QStringList pieces = simLog.split(QStringLiteral("INSERTED"));
    QCOMPARE(pieces.size(), modules);
    for (const QString &piece : pieces)
        QVERIFY2(piece.contains(kTargetState), qPrintable(why + '\n' + diagnosis(cli, sim)));
    QVERIFY2(moduleLines(cli).size() == modules, qPrintable(why + '\n' + diagnosis(cli, sim)));
    QCOMPARE(logLines(log).size(), modules + 2); // the header, the modules, the end of the last line
}

void tst_cli_swaps::adapterPulledMidModule_data()
{
    QTest::addColumn<QStringList>("comesBack"); // the module on the adapter put back
    QTest::addColumn<QStringList>("verdicts");  // how the module lines end
    QTest::newRow("the same module") << QStringList{} << QStringList{" OK"};
    QTest::newRow("another module") << QStringList{"--net", "0009"} << QStringList{"已断开（", " OK"};
}

// The adapter pulled out as the setting goes out and put back: the module on it is the
// same one (one line), or another (the first failed, the other is set).
void tst_cli_swaps::adapterPulledMidModule()
{
    QFETCH(QStringList, comesBack);
    QFETCH(QStringList, verdicts);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter"));
    const QString log = dir.filePath(QStringLiteral("production.csv"));
    auto sim = std::make_unique<ModSim>();
    QVERIFY(sim->start({"--link", link, "--stdin-control"}));
    QVERIFY(command(*sim, QStringLiteral("on 5A remove")));
    Cli cli;
    cli.start(QStringList{"--port", link, "series", "set", "--log", log, "--bell", "none"} + kTarget);
    QVERIFY(!sim->waitLine(QStringLiteral("REMOVED")).isEmpty());
    sim.reset(); // the adapter is pulled out as the setting goes out
    QVERIFY2(cli.waitFor(false, QStringLiteral("已断开")), qPrintable(cli.all()));
    sim = std::make_unique<ModSim>();
    QVERIFY(sim->start(QStringList{"--link", link} + comesBack));
    QVERIFY2(cli.waitFor(true, QStringLiteral(" OK")), qPrintable(diagnosis(cli, *sim)));
    cli.interrupt();
    QVERIFY(cli.finish());

    const QStringList lines = moduleLines(cli);
    QCOMPARE(lines.size(), verdicts.size());
    for (int i = 0; i < verdicts.size(); ++i)
        QVERIFY2(lines.at(i).contains(verdicts.at(i)), qPrintable(cli.all()));
    QVERIFY2(lines.last().contains(QStringLiteral("#%1 ").arg(verdicts.size())), qPrintable(cli.all()));
    QCOMPARE(cli.count(false, QStringLiteral("#1 端口恢复：同一模块重新设置")), comesBack.isEmpty() ? 1 : 0);
    QCOMPARE(logLines(log).size(), verdicts.size() + 2);
}

void tst_cli_swaps::intermittentModule_data()
{
    // End to end once; tst_cli_series_logic takes more contacts on the fake clock.
    QTest::addColumn<QString>("skip");
    QTest::addColumn<QString>("reason");
    QTest::newRow("every second frame unanswered") << "2"
                                                   << "版本读取失败，模块没有响应";
}

// A module with a loose contact answers only some frames: one FAIL line with the
// reason, said once to be flaky, and no more lines while it fails so.
void tst_cli_swaps::intermittentModule()
{
    QFETCH(QString, skip);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("production.csv"));
    ModSim sim;
    QVERIFY(sim.start({"--skip-every", skip}));
    Cli cli;
    cli.start(QStringList{"--port", sim.pty, "series", "set", "--log", log, "--bell", "none"} + kTarget);
    QVERIFY2(cli.waitFor(false, QStringLiteral("#1 仍有命令没有应答")), qPrintable(diagnosis(cli, sim)));
    // Ten more frames while it stays on.
    for (int i = 0; i < 10; ++i)
        QVERIFY(!sim.waitLine(QStringLiteral("RX AA 5C")).isEmpty());
    cli.interrupt();
    QVERIFY(cli.finish());

    const QStringList lines = moduleLines(cli);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).contains(QStringLiteral(" FAIL（") + reason), qPrintable(cli.all()));
    QCOMPARE(cli.count(false, QStringLiteral("仍有命令没有应答")), 1);
    QCOMPARE(logLines(log).size(), 3); // the header, the module, the end of its line
}

void tst_cli_swaps::restartAfterSetting_data()
{
    // End to end with the settle by default; a settle too short is tested on the fake
    // clock (tst_cli_link, tst_cli_series_logic).
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ok");
    QTest::newRow("set, the settle by default") << QStringList{"set"} << true;
    QTest::newRow("series, the settle by default")
        << QStringList{"series", "set", "--count", "1", "--bell", "none"} << true;
}

// A module that restarts after taking its setting is silent for 1.5 s: the read-back
// waits for it within the settle time.
void tst_cli_swaps::restartAfterSetting()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ok);
    ModSim sim;
    QVERIFY(sim.start({"--restart-after-set", "1500"}));
    Cli cli;
    QVERIFY(cli.run(QStringList{"--port", sim.pty} + args + kTarget));
    QVERIFY2(cli.exitCode() == (ok ? 0 : 1), qPrintable(cli.all()));
    const QString said = cli.all();
    QVERIFY2(ok ? !said.contains(QStringLiteral("FAIL"))
                : said.contains(QStringLiteral("设置后查询失败，模块没有响应")),
             qPrintable(said));
}

QTEST_GUILESS_MAIN(tst_cli_swaps)
#include "tst_cli_swaps.moc"
