// yunfanrf-cli series on several adapters at once: one process with a --port per
// adapter, each with a module simulator on its own pseudo-terminal, and two processes
// sharing one log.
#include "cli/CliLanguage.h"
#include "cli/CliText.h"
#include "core/TextFile.h"
#include "kit/CliProcess.h"
#include "kit/ModSim.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QStringList kSet{"series", "set", "netid=1234", "power=10", "airbaud=4", "channel=05"};

// The number of module lines of the log that name the port.
int linesOfPort(const QStringList &lines, const QString &port)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.contains(QLatin1Char(',') + port + QLatin1Char(',')) ? 1 : 0;
    return n;
}

// The log holds one header and then exactly the module lines, whole, numbered 1, 2, 3 …
// in the order of the lines, whichever port or process wrote them.
void checkLog(const QString &path, int modules)
{
    const QStringList lines = logLines(path);
    QCOMPARE(lines.size(), modules + 2);
    QCOMPARE(lines.first() + QStringLiteral("\r\n"), csvHeader());
    const qsizetype columns = csvHeader().count(QLatin1Char(','));
    for (int i = 1; i <= modules; ++i) {
        QCOMPARE(lines.at(i).count(QLatin1Char(',')), columns);
        QCOMPARE(lines.at(i).section(QLatin1Char(','), 0, 0), QString::number(i));
        const QString result = lines.at(i).section(QLatin1Char(','), 11, 11); // 结果, after 自定义数据
        QVERIFY2(result == QLatin1String("OK") || result == QLatin1String("FAIL"), qPrintable(lines.at(i)));
    }
    QVERIFY(lines.last().isEmpty());
}

bool command(ModSim &sim, const QByteArray &line)
{
    sim.proc.write(line + '\n');
    return sim.proc.waitForBytesWritten(ModSim::kWait);
}

} // namespace

class tst_cli_multiport : public QObject {
    Q_OBJECT
private slots:
    void countOverAllPorts();
    void portCannotBeOpened_data();
    void portCannotBeOpened();
    void portsRefused_data();
    void portsRefused();
    void adapterPulledOutOnOnePort();
    void interruptFinishesTheModuleInHand();
    void twoProcessesShareOneLog();
    void messagesInEnglish_data();
    void messagesInEnglish();
};

// --count 3 over two ports: the two modules on at the start, then both swapped at
// once; only one of the new ones is set. One log, one header, a line per module with
// its port; one summary with each port's part.
void tst_cli_multiport::countOverAllPorts()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("production.csv"));
    ModSim a, b;
    QVERIFY(a.start({"--stdin-control"}));
    QVERIFY(b.start({"--stdin-control"}));
    Cli cli;
    cli.start(kSet + QStringList{"--port", a.pty, "--port", b.pty, "--count", "3", "--log", log});
    QVERIFY2(cli.waitFor(true, QStringLiteral("#1 ")) && cli.waitFor(true, QStringLiteral("#2 ")),
             qPrintable(cli.all()));
    QVERIFY(command(a, "swap 300 net=0001"));
    QVERIFY(command(b, "swap 300 net=0002"));
    QVERIFY2(cli.finish(), qPrintable(cli.all()));
    QCOMPARE(cli.exitCode(), 0);

    QCOMPARE(cli.count(true, QStringLiteral("#")), 3);
    QVERIFY2(cli.count(true, QStringLiteral("#3 ")) == 1, qPrintable(cli.all()));
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(cli.count(false, QStringLiteral("已完成 %1：").arg(i)), 1);
    QCOMPARE(cli.count(false, QStringLiteral("已完成 3：成功 3，失败 0")), 1);
    QCOMPARE(cli.count(false, QStringLiteral("请取下模块")), 2);

    checkLog(log, 3);
    const QStringList lines = logLines(log);
    const int onA = linesOfPort(lines, a.pty);
    const int onB = linesOfPort(lines, b.pty);
    QCOMPARE(onA + onB, 3);
    QVERIFY(onA >= 1 && onB >= 1);

    const int summary = int(cli.out.indexOf(QStringLiteral("结束：配置成功3个，失败0个")));
    QVERIFY2(summary >= 0, qPrintable(cli.all()));
    QCOMPARE(cli.out.mid(summary + 1),
             (QStringList{QStringLiteral("端口%1：成功%2个，失败0个").arg(a.pty).arg(onA),
                          QStringLiteral("端口%1：成功%2个，失败0个").arg(b.pty).arg(onB)}));
}

void tst_cli_multiport::portCannotBeOpened_data()
{
    QTest::addColumn<bool>("missingFirst");
    QTest::newRow("the second port missing") << false;
    QTest::newRow("the first port missing") << true;
}

// A port that cannot be opened stops the series before any module is touched: said
// with its reason, exit code 3, nothing sent on the port that did open.
void tst_cli_multiport::portCannotBeOpened()
{
    QFETCH(bool, missingFirst);
    const QString missing = QStringLiteral("/dev/yunfanrf-no-such-device");
    ModSim sim;
    QVERIFY(sim.start({"--stdin-control"}));
    Cli cli;
    const QStringList ports = missingFirst ? QStringList{"--port", missing, "--port", sim.pty}
                                           : QStringList{"--port", sim.pty, "--port", missing};
    QVERIFY(cli.run(QStringList{"--json"} + kSet + ports));
    QCOMPARE(cli.exitCode(), 3);
    QVERIFY2(cli.err.join(QLatin1Char('\n')).contains(QStringLiteral("端口") + missing + QStringLiteral("无法打开（")),
             qPrintable(cli.all()));
    QCOMPARE(cli.out.size(), 1);
    const QJsonObject report = lastJson(cli);
    QCOMPARE(report.value("result").toString(), QStringLiteral("port_error"));
    QCOMPARE(report.value("port").toString(), missing);

    // The simulator logs what it receives as it comes; a command after the run shows
    // that it has read everything there was.
    QVERIFY(command(sim, "insert"));
    QVERIFY(!sim.waitLine(QStringLiteral("INSERTED")).isEmpty());
    QVERIFY2(!sim.log().contains(QStringLiteral("RX ")), qPrintable(sim.log()));
}

void tst_cli_multiport::portsRefused_data()
{
    QTest::addColumn<QStringList>("args"); // PTY and LINK stand for the simulator's device and a link to it
    QTest::addColumn<QString>("error");
    QTest::newRow("the same device twice")
        << (kSet + QStringList{"--port", "PTY", "--port", "PTY"}) << QStringLiteral("端口PTY和PTY是同一设备");
    QTest::newRow("a link to the same device")
        << (kSet + QStringList{"--port", "PTY", "-p", "LINK"}) << QStringLiteral("端口PTY和LINK是同一设备");
    QTest::newRow("two ports for query") << QStringList{"--port", "PTY", "query", "--port", "LINK"}
                                         << QStringLiteral("选项 --port 只能给一次（series 除外）");
}

// Only a series takes several ports, and never one device twice: a usage error, and
// nothing is sent.
void tst_cli_multiport::portsRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter"));
    ModSim sim;
    QVERIFY(sim.start({"--link", link, "--stdin-control"}));
    args.replaceInStrings(QStringLiteral("PTY"), sim.pty).replaceInStrings(QStringLiteral("LINK"), link);
    error.replace(QStringLiteral("PTY"), sim.pty).replace(QStringLiteral("LINK"), link);
    Cli cli;
    QVERIFY(cli.run(args));
    QCOMPARE(cli.exitCode(), 2);
    QVERIFY2(cli.err.value(0).startsWith(QStringLiteral("yunfanrf-cli: ") + error), qPrintable(cli.all()));
    QVERIFY(command(sim, "insert"));
    QVERIFY(!sim.waitLine(QStringLiteral("INSERTED")).isEmpty());
    QVERIFY2(!sim.log().contains(QStringLiteral("RX ")), qPrintable(sim.log()));
}

// The adapter of one port is pulled out: said, and waited for on that port, while the
// other goes on setting modules; back, its port sets the next module. Ctrl+C ends
// both with one summary that gives each port's part.
void tst_cli_multiport::adapterPulledOutOnOnePort()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter"));
    auto a = std::make_unique<ModSim>();
    QVERIFY(a->start({"--link", link}));
    ModSim b;
    QVERIFY(b.start({"--stdin-control"}));
    Cli cli;
    cli.start(QStringList{"--json"} + kSet + QStringList{"--port", link, "--port", b.pty});
    QVERIFY2(cli.waitFor(true, QStringLiteral("\"done\":2")), qPrintable(cli.all()));

    a.reset(); // pulled out
    QVERIFY2(cli.waitFor(false, QStringLiteral("端口") + link + QStringLiteral("已断开")), qPrintable(cli.all()));
    QVERIFY(command(b, "swap 300 net=0002"));
    QVERIFY2(cli.waitFor(true, QStringLiteral("\"done\":3")), qPrintable(cli.all()));
    QVERIFY(lastJson(cli).value("port").toString() == b.pty);

    a = std::make_unique<ModSim>();
    QVERIFY(a->start({"--link", link, "--net", "0009"}));
    QVERIFY2(cli.waitFor(false, QStringLiteral("端口") + link + QStringLiteral("已重新打开")), qPrintable(cli.all()));
    QVERIFY2(cli.waitFor(true, QStringLiteral("\"done\":4")), qPrintable(cli.all()));
    QVERIFY(lastJson(cli).value("port").toString() == link);

    cli.interrupt();
    QVERIFY2(cli.finish(), qPrintable(cli.all()));
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(cli.count(false, QStringLiteral("已断开")), 1);
    const QJsonObject summary = lastJson(cli);
    QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
    QCOMPARE(summary.value("configured").toInt(), 4);
    QCOMPARE(summary.value("failed").toInt(), 0);
    QCOMPARE(summary.value("port").toString(), link);
    const QJsonArray ports = summary.value("ports").toArray();
    QCOMPARE(ports.size(), 2);
    QCOMPARE(ports.at(0).toObject(), (QJsonObject{{"port", link}, {"configured", 2}, {"failed", 0}}));
    QCOMPARE(ports.at(1).toObject(), (QJsonObject{{"port", b.pty}, {"configured", 2}, {"failed", 0}}));
}

// Ctrl+C while one port's module is being set (its confirmation is slow): the other
// port stops waiting at once, that module is finished and counted.
void tst_cli_multiport::interruptFinishesTheModuleInHand()
{
    ModSim a, b;
    QVERIFY(a.start({"--stdin-control"}));
    QVERIFY(b.start({"--stdin-control", "--confirm-delay", "800"}));
    Cli cli;
    cli.start(QStringList{"--json", "--timeout", "3000"} + kSet + QStringList{"--port", a.pty, "--port", b.pty});
    QVERIFY2(cli.waitFor(true, QStringLiteral("\"done\":1")), qPrintable(cli.all()));
    QCOMPARE(lastJson(cli).value("port").toString(), a.pty);
    QVERIFY(!b.waitLine(QStringLiteral("RX AA 5A")).isEmpty()); // b's setting is in hand
    cli.interrupt();
    QVERIFY2(cli.finish(), qPrintable(cli.all()));
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(cli.out.size(), 3); // both modules and the summary
    const QJsonObject second = jsonAt(cli, 1);
    QCOMPARE(second.value("port").toString(), b.pty);
    QCOMPARE(second.value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(second.value("acknowledged").toBool(), true);
    QCOMPARE(lastJson(cli).value("configured").toInt(), 2);
}

// One process per adapter, both appending to one log from the start: one header, and
// every module's line whole.
void tst_cli_multiport::twoProcessesShareOneLog()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("production.csv"));
    ModSim a, b;
    QVERIFY(a.start({"--stdin-control"}));
    QVERIFY(b.start({"--stdin-control"}));
    Cli first, second;
    first.start(kSet + QStringList{"--port", a.pty, "--count", "2", "--log", log});
    second.start(kSet + QStringList{"--port", b.pty, "--count", "2", "--log", log});
    QVERIFY2(first.waitFor(true, QStringLiteral("#1 ")), qPrintable(first.all()));
    QVERIFY2(second.waitFor(true, QStringLiteral("#1 ")), qPrintable(second.all()));
    QVERIFY(command(a, "swap 300 net=0001"));
    QVERIFY(command(b, "swap 300 net=0002"));
    QVERIFY2(first.finish(), qPrintable(first.all()));
    QVERIFY2(second.finish(), qPrintable(second.all()));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);

    checkLog(log, 4);
    const QStringList lines = logLines(log);
    QCOMPARE(linesOfPort(lines, a.pty), 2);
    QCOMPARE(linesOfPort(lines, b.pty), 2);
}

void tst_cli_multiport::messagesInEnglish_data()
{
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    QTest::newRow("a port's part of the summary") << "端口/dev/ttyUSB1：成功5个，失败1个"
                                                  << "Port /dev/ttyUSB1: 5 OK, 1 failed";
    QTest::newRow("two ports for one command")
        << "选项 --port 只能给一次（series 除外）（yunfanrf-cli --help 查看用法）"
        << "option --port may be given only once (except for series) (yunfanrf-cli --help shows the usage)";
    QTest::newRow("one device twice") << "端口ttyUSB0和/dev/ttyUSB0是同一设备"
                                      << "ports ttyUSB0 and /dev/ttyUSB0 are the same device";
}

void tst_cli_multiport::messagesInEnglish()
{
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    QCOMPARE(inEnglish(chinese), english);
}

QTEST_GUILESS_MAIN(tst_cli_multiport)
#include "tst_cli_multiport.moc"
