// yunfanrf-cli never reports done what no module did: a line that echoes, and answers
// that come after their time-out, against the module simulator over a pseudo-terminal.
#include "cli/CliText.h"
#include "kit/CliProcess.h"
#include "kit/ModSim.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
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
    void spreadsheetSafeFields_data();
    void spreadsheetSafeFields();
    void spreadsheetKeepsEveryValue();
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
    // End to end at one delay; the link's own test (tst_cli_link) takes 620, 650 and 700 ms
    // with and without a longer time-out on the fake clock.
    for (const int delay : {650}) {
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

namespace {

// One log record holding a value in the column named, the others as a module gives them.
LogRecord recordWith(const QString &column, const QString &value)
{
    LogRecord r;
    r.index = 7;
    r.time = QDateTime(QDate(2026, 12, 21), QTime(9, 5, 7));
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.type = QStringLiteral("QD_47A");
    r.version = QStringLiteral("1.23");
    r.moduleId = QStringLiteral("5678");
    r.netId = QStringLiteral("1234");
    r.power = QStringLiteral("06(0dbm)");
    r.airBaud = QStringLiteral("04(9600bps)");
    r.channel = QStringLiteral("10");
    r.userData = QStringLiteral("9ABC");
    r.result = QStringLiteral("OK");
    QString *field = column == QLatin1String("moduleId") ? &r.moduleId
        : column == QLatin1String("netId")               ? &r.netId
        : column == QLatin1String("channel")             ? &r.channel
        : column == QLatin1String("userData")            ? &r.userData
        : column == QLatin1String("version")             ? &r.version
                                                         : &r.batch;
    *field = value;
    return r;
}

// The column of a record in a current-layout line, counted from 0.
int columnIndex(const QString &column)
{
    static const QStringList columns{"index", "time",    "port",    "type",     "version", "moduleId", "netId",
                                     "power", "airBaud", "channel", "userData", "result",  "reason",   "batch"};
    return int(columns.indexOf(column));
}

} // namespace

void tst_cli_trust::spreadsheetSafeFields_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written"); // the field as the CSV holds it, quotes taken off
    QTest::newRow("module ID 3E00") << "moduleId"
                                    << "3E00"
                                    << "=\"3E00\"";
    QTest::newRow("network ID 12E4") << "netId"
                                     << "12E4"
                                     << "=\"12E4\"";
    QTest::newRow("network ID 0E01") << "netId"
                                     << "0E01"
                                     << "=\"0E01\"";
    QTest::newRow("network ID ABCD, text anyway") << "netId"
                                                  << "ABCD"
                                                  << "ABCD";
    QTest::newRow("user data 0001") << "userData"
                                    << "0001"
                                    << "=\"0001\"";
    QTest::newRow("channel 05") << "channel"
                                << "05"
                                << "=\"05\"";
    QTest::newRow("channel with its frequency") << "channel"
                                                << "05(426.42MHz)"
                                                << "05(426.42MHz)";
    QTest::newRow("version 1.20") << "version"
                                  << "1.20"
                                  << "=\"1.20\"";
    QTest::newRow("batch 2026-12-21") << "batch"
                                      << "2026-12-21"
                                      << "=\"2026-12-21\"";
    QTest::newRow("batch L3") << "batch"
                              << "L3"
                              << "L3";
    QTest::newRow("batch starting a formula") << "batch"
                                              << "=1+2"
                                              << "'=1+2";
    QTest::newRow("batch starting with +") << "batch"
                                           << "+5"
                                           << "'+5";
    QTest::newRow("batch starting with -") << "batch"
                                           << "-3"
                                           << "'-3";
    QTest::newRow("batch starting with @") << "batch"
                                           << "@SUM(1;2)"
                                           << "'@SUM(1;2)";
    QTest::newRow("batch with a comma and quotes") << "batch"
                                                   << "L3, \"night\""
                                                   << "L3, \"night\"";
}

void tst_cli_trust::spreadsheetSafeFields()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, written);
    const QString line = csvLine(recordWith(column, value));
    QVERIFY(line.endsWith(QStringLiteral("\r\n")));
    const QStringList fields = csvFields(line.chopped(2));
    QCOMPARE(fields.size(), 14);
    QCOMPARE(fields.at(columnIndex(column)), written);
}

// The log opened as a spreadsheet user opens it: LibreOffice's default import, here
// its headless conversion back to CSV. Every value comes out as it went in; one that
// would start a formula comes out with its apostrophe, never evaluated.
void tst_cli_trust::spreadsheetKeepsEveryValue()
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed: ./dev test installs libreoffice-calc-nogui");
    QTemporaryDir dir;
    QList<std::pair<QString, QString>> cases; // column, value
    for (const char *v : {"3E00", "12E4", "0E01", "0001", "00E5"})
        cases.append({QStringLiteral("netId"), QString::fromLatin1(v)});
    cases.append({QStringLiteral("moduleId"), QStringLiteral("3E00")});
    cases.append({QStringLiteral("userData"), QStringLiteral("0001")});
    cases.append({QStringLiteral("channel"), QStringLiteral("05")});
    cases.append({QStringLiteral("version"), QStringLiteral("1.20")});
    for (const char *v : {"2026-12-21", "=1+2", "+5", "-3", "@SUM(1;2)", "L3"})
        cases.append({QStringLiteral("batch"), QString::fromLatin1(v)});
    QString csv = csvHeader();
    for (const auto &[column, value] : std::as_const(cases))
        csv += csvLine(recordWith(column, value));
    const QString in = dir.filePath(QStringLiteral("production.csv"));
    QVERIFY(writeFileBytes(in, toGbk(csv)));
    QProcess lo;
    lo.setWorkingDirectory(dir.path());
    lo.start(soffice,
             {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
              QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("csv"),
              QStringLiteral("--outdir"), dir.filePath(QStringLiteral("out")), in});
    QVERIFY(lo.waitForFinished(120000));
    const QByteArray out = readFileBytes(dir.filePath(QStringLiteral("out/production.csv")));
    QVERIFY2(!out.isEmpty(), lo.readAllStandardError().constData());
    QStringList lines = QString::fromLatin1(out).split(QLatin1Char('\n'));
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    QVERIFY(lines.size() >= cases.size() + 1);
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const auto &[column, value] = cases.at(i);
        const QString kept = csvFields(lines.at(i + 1)).value(columnIndex(column));
        const QString wanted = QStringLiteral("=+-@").contains(value.front()) ? QLatin1Char('\'') + value : value;
        QVERIFY2(kept == wanted,
                 qPrintable(column + QStringLiteral(" ") + value + QStringLiteral(" came out as ") + kept));
    }
}

QTEST_GUILESS_MAIN(tst_cli_trust)
#include "tst_cli_trust.moc"
