// yunfanrf-cli never reports done what no module did: a line that echoes, and answers
// that come after their time-out, against the module simulator over a pseudo-terminal.
#include "kit/CliProcess.h"
#include "kit/ModSim.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class tst_cli_trust : public QObject {
    Q_OBJECT
private slots:
    void echoIsNoModule_data();
    void echoIsNoModule();
    void echoBeforeTheAnswer();
    void seriesOnAnEchoingLine();
    void lateAnswerNeverTaken_data();
    void lateAnswerNeverTaken();
    void seriesWithALateModule_data();
    void seriesWithALateModule();
};

void tst_cli_trust::echoIsNoModule_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("message");
    const QString echo = QStringLiteral("线路回显：收到的是发出的命令，没有模块应答");
    // The fixed query frame carries 5566/1E/04/14: its echo reads as a module holding them.
    QTest::newRow("query") << QStringList{"query"} << "echo" << QStringLiteral("查询失败，") + echo;
    QTest::newRow("set to the query frame's values")
        << QStringList{"set", "netid=5566", "power=30", "airbaud=4", "channel=14"} << "echo"
        << QStringLiteral("设置失败，") + echo;
    QTest::newRow("version") << QStringList{"version"} << "echo" << QStringLiteral("版本读取失败，") + echo;
    QTest::newRow("detect") << QStringList{"detect"} << "echo" << QStringLiteral("自动识别失败：") + echo;
}

// A loopback jumper or an RS-485 adapter gives every frame back: that is no module, and
// nothing is reported done.
void tst_cli_trust::echoIsNoModule()
{
    QFETCH(QStringList, args);
    QFETCH(QString, result);
    QFETCH(QString, message);
    ModSim sim;
    QVERIFY(sim.start({"--echo", "--silent"}));
    Cli cli;
    QVERIFY(cli.run(QStringList{"--port", sim.pty, "--json"} + args));
    QVERIFY2(cli.exitCode() == 1, qPrintable(cli.all()));
    const QJsonObject o = lastJson(cli);
    QCOMPARE(o.value("result").toString(), result);
    QCOMPARE(o.value("message").toString(), message);
    QVERIFY2(!cli.all().contains(QStringLiteral("OK")), qPrintable(cli.all()));
}

// An adapter that hears itself in front of a real module: the echo is skipped and the
// module's own answers count.
void tst_cli_trust::echoBeforeTheAnswer()
{
    ModSim sim;
    QVERIFY(sim.start({"--echo", "--net", "1234"}));
    Cli cli;
    QVERIFY(cli.run({"--port", sim.pty, "set", "netid=ABCD", "power=10", "airbaud=3", "channel=0A"}));
    QVERIFY2(cli.exitCode() == 0, qPrintable(cli.all()));
    QCOMPARE(cli.out.last(), QStringLiteral("OK"));
    QCOMPARE(cli.count(false, QStringLiteral("模块未确认设置")), 0);
}

// A series on an echoing line with no module says so once and sets nothing.
void tst_cli_trust::seriesOnAnEchoingLine()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("production.csv"));
    ModSim sim;
    QVERIFY(sim.start({"--echo", "--silent"}));
    Cli cli;
    cli.start({"--port", sim.pty, "series", "set", "netid=5566", "power=30", "airbaud=4", "channel=14", "--count", "1",
               "--log", log});
    QVERIFY2(cli.waitFor(false, QStringLiteral("线路回显：收到的是发出的命令，没有模块应答")), qPrintable(cli.all()));
    // Three more polls go unanswered, and are not said again.
    for (int i = 0; i < 4; ++i)
        QVERIFY(!sim.waitLine(QStringLiteral("RX AA 5C")).isEmpty());
    cli.interrupt();
    QVERIFY(cli.finish());
    QCOMPARE(cli.count(false, QStringLiteral("线路回显")), 1);
    QCOMPARE(cli.count(true, QStringLiteral("#1")), 0);
    QCOMPARE(sim.log().count(QStringLiteral("RX AA 5A")), 0);
    QVERIFY(logLines(log).size() <= 2); // the header at most
}

void tst_cli_trust::lateAnswerNeverTaken_data()
{
    QTest::addColumn<int>("delay");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QStringList set{"set", "netid=5566", "power=30", "airbaud=4", "channel=14"};
    const QString late = QStringLiteral("模块没有在500ms内应答（可用 --timeout 加长）");
    for (const int delay : {620, 650, 700}) {
        QTest::addRow("query, %d ms late", delay)
            << delay << QStringList{"query"} << QStringList() << 1 << QStringLiteral("查询失败，") + late;
        QTest::addRow("set, %d ms late", delay)
            << delay << set << QStringList() << 1 << QStringLiteral("设置后查询失败，") + late;
        QTest::addRow("version, %d ms late", delay)
            << delay << QStringList{"version"} << QStringList() << 1 << QStringLiteral("版本读取失败，") + late;
        QTest::addRow("query, %d ms late, --timeout 1000", delay)
            << delay << QStringList{"query"} << QStringList{"--timeout", "1000"} << 0 << QStringLiteral("查询完成.");
        QTest::addRow("set, %d ms late, --timeout 1000", delay)
            << delay << set << QStringList{"--timeout", "1000"} << 0 << QStringLiteral("设置完成，回读一致");
    }
}

// A module that answers late, its setting confirmed by a 5C frame that would read as a
// query's answer holding the values: a late answer is never taken for the next
// frame's, and the message says the module was too slow.
void tst_cli_trust::lateAnswerNeverTaken()
{
    QFETCH(int, delay);
    QFETCH(QStringList, args);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    ModSim sim;
    QVERIFY(sim.start({"--delay", QString::number(delay), "--confirm-command", "5C", "--net", "5566"}));
    Cli cli;
    QVERIFY(cli.run(QStringList{"--port", sim.pty, "--json"} + options + args));
    QVERIFY2(cli.exitCode() == exitCode, qPrintable(cli.all()));
    const QJsonObject o = lastJson(cli);
    QCOMPARE(o.value("message").toString(), message);
    const QJsonArray frames = o.value("frames").toArray();
    QVERIFY2(misplacedReply(frames).isEmpty(), qPrintable(misplacedReply(frames)));

    // The next command, right after, in a process of its own, gets its own answer.
    Cli next;
    QVERIFY(next.run({"--port", sim.pty, "--json", "--timeout", "1000", "version"}));
    QVERIFY2(next.exitCode() == 0, qPrintable(next.all()));
    QVERIFY(lastJson(next).value("version").toString().startsWith(QStringLiteral("V1.0")));
}

void tst_cli_trust::seriesWithALateModule_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("set");
    QTest::newRow("default time-out: said once, nothing set") << QStringList() << false;
    QTest::newRow("--timeout 1000: set and read back") << QStringList{"--timeout", "1000"} << true;
}

// A module that answers 650 ms late: its late answers to the polls are never taken for
// the next poll's; the series says the module is too slow, or with a longer time-out
// sets it once.
void tst_cli_trust::seriesWithALateModule()
{
    QFETCH(QStringList, options);
    QFETCH(bool, set);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("production.csv"));
    ModSim sim;
    QVERIFY(sim.start({"--delay", "650"}));
    Cli cli;
    cli.start(QStringList{"--port", sim.pty} + options
              + QStringList{"series", "set", "netid=1234", "power=10", "airbaud=4", "channel=05", "--count", "1",
                            "--log", log});
    if (set) {
        QVERIFY2(cli.finish(), qPrintable(cli.all()));
        QCOMPARE(cli.exitCode(), 0);
        QCOMPARE(cli.count(true, QStringLiteral("#1 ")), 1);
        QVERIFY2(cli.out.first().endsWith(QStringLiteral(" OK")), qPrintable(cli.all()));
        QVERIFY(!sim.waitLine(QStringLiteral("RX AA 5A")).isEmpty());
        QCOMPARE(sim.log().count(QStringLiteral("RX AA 5A")), 1);
        QCOMPARE(logLines(log).size(), 3); // the header, the module, the end of its line
        return;
    }
    QVERIFY2(cli.waitFor(false, QStringLiteral("模块没有在500ms内应答（可用 --timeout 加长）")), qPrintable(cli.all()));
    for (int i = 0; i < 3; ++i)
        QVERIFY(!sim.waitLine(QStringLiteral("RX AA 5C")).isEmpty());
    cli.interrupt();
    QVERIFY(cli.finish());
    QCOMPARE(cli.count(false, QStringLiteral("模块没有在500ms内应答")), 1);
    QCOMPARE(cli.count(true, QStringLiteral("#")), 0);
    QCOMPARE(sim.log().count(QStringLiteral("RX AA 5A")), 0);
}

QTEST_GUILESS_MAIN(tst_cli_trust)
#include "tst_cli_trust.moc"
