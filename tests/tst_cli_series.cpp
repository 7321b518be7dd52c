// yunfanrf-cli's series for the production record: series check (verify only, nothing
// written), the log's columns and its earlier layout, --batch, and the port on every
// line a series prints. The real programs against the module simulator on
// pseudo-terminals.
#include "cli/CliLanguage.h"
#include "cli/CliOptions.h"
#include "cli/CliText.h"
#include "core/TextFile.h"
#include "kit/CliProcess.h"
#include "kit/ModSim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Whether Chinese is left in an English line, the type names (星KV) not counted.
bool hasChinese(QString line)
{
    // The type name has a Chinese character of its own and stays in English messages, so it goes
    // first; left in, a correctly translated line such as "module type 星KV" would count as
    // untranslated.
    line.remove(QStringLiteral("星KV"));
    // The ranges take in CJK punctuation and full-width forms as well as ideographs, so a leftover
    // （ or ： is found even where the words around it were translated. The ellipsis … (U+2026) lies
    // outside them and may stand in both languages.
    static const QRegularExpression han(QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    return line.contains(han);
}

// Power is given in decimal here and read back in hex: power=10 shows as 0A(0dBm). The air baud
// rate is missing from kHolding because the simulator already reads back 4 without being told.
const QStringList kTarget{"netid=1234", "power=10", "airbaud=4", "channel=05"};
// A 星KV module that holds kTarget.
const QStringList kHolding{"--net", "1234", "--power", "10", "--channel", "5"};

// Everything the simulator was sent until now, once a frame sent last has come in.
QString simulatorLogToNow(ModSim &sim)
{
    // A second run of the program sends one marker frame down the same pseudo-terminal. Bytes
    // arrive in the order they were written, so once the marker is in the simulator's log,
    // whatever was sent before it is there too. An empty result means the marker did not get
    // through, not that nothing was received.
    Cli probe;
    // The second byte is 11, not the 5A or 5E that the tests search for, so the probe cannot be
    // taken for a setting frame.
    const QString marker = QStringLiteral("AA 11 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 11");
    if (!probe.run({"--port", sim.pty, "--timeout", "100", "send", marker}))
        return QString();
    // The log is fetched after the wait has seen the marker; fetched earlier, it could lack frames
    // still on their way.
    return sim.waitLine(QStringLiteral("RX ") + marker).isEmpty() ? QString() : sim.log();
}

} // namespace

// Qt Test calls the private slots in the order declared here and runs a test once for each row of
// the _data slot of the same name. The tests that need a module start their own ModSim, so no
// module state passes from one row to the next. seriesWordsRefused and messagesInEnglish do
// without a simulator.
class tst_cli_series : public QObject {
    Q_OBJECT
private slots:
    void checkWritesNothing_data();
    void checkWritesNothing();
    void checkRecognisesModules();
    void checkFromSettingsFile_data();
    void checkFromSettingsFile();
    void seriesWordsRefused_data();
    void seriesWordsRefused();
    void logColumns_data();
    void logColumns();
    void existingLogKeepsItsLayout_data();
    void existingLogKeepsItsLayout();
    void otherFilesAreRefused_data();
    void otherFilesAreRefused();
    void linesNameThePort_data();
    void linesNameThePort();
    void messagesInEnglish_data();
    void messagesInEnglish();
};

// An empty list of mismatches marks the row whose module passes; the test derives the exit code,
// the result word and the summary's counts from it.
void tst_cli_series::checkWritesNothing_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("mismatches");
    QTest::newRow("holds the values") << kHolding << QStringList{};
    QTest::newRow("differs") << QStringList{"--net", "1234", "--power", "10"}
                             << QStringList{"RF信道:应为05(426.42MHz)，回读为14(433.92MHz)"};
    // A simulator started without arguments differs in three of the four values. The air baud rate
    // is not listed because it already matches, and a matching field must not be named.
    QTest::newRow("differs in every field")
        << QStringList{}
        << QStringList{"组网ID:应为1234，回读为0000", "RF Power:应为0A(0dBm)，回读为1E(20dBm)",
                       "RF信道:应为05(426.42MHz)，回读为14(433.92MHz)"};
}

// A check reads the module and compares: OK or FAIL naming the fields, and not one
// setting frame goes out; the module keeps what it holds.
void tst_cli_series::checkWritesNothing()
{
    REQUIRE_PTY();
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, mismatches);
    const bool ok = mismatches.isEmpty();
    ModSim sim;
    QVERIFY(sim.start(simArgs));
    Cli cli;
    // With --count 1 the series ends by itself after one module, so run() can wait for the
    // program's end without an interrupt.
    QVERIFY(cli.run(QStringList{"-p", sim.pty, "--json", "series", "check", "--count", "1"} + kTarget));
    QVERIFY2(cli.exitCode() == (ok ? 0 : 1), qPrintable(cli.all()));
    QCOMPARE(cli.out.size(), 2); // the module and the summary
    const QJsonObject module = jsonAt(cli, 0);
    QCOMPARE(module.value("mode").toString(), QStringLiteral("check"));
    QCOMPARE(module.value("port").toString(), sim.pty);
    QCOMPARE(module.value("result").toString(), ok ? QStringLiteral("ok") : QStringLiteral("mismatch"));
    // The lists are compared whole, so the order of the fields and the wording count, not just
    // which fields differ.
    QCOMPARE(module.value("mismatches").toArray().toVariantList(), QVariant(mismatches).toList());
    // No setting is tried in a check, so the attempts stay at 0 even when the values differ.
    QCOMPARE(module.value("attempts").toInt(), 0);
    QCOMPARE(module.value("version").toString(), QStringLiteral("V1.0.."));
    // Just the frames that went out are gathered, each cut to its first five characters, the start
    // byte and the command: "AA 5C". Entries without a "sent" key are passed over.
    QStringList sent;
    for (const QJsonValue &f : module.value("frames").toArray()) {
        if (f.toObject().contains("sent"))
            sent.append(f.toObject().value("sent").toString().left(5));
    }
    QCOMPARE(sent, (QStringList{"AA 5C", "AA 59"})); // the query that found it, the version
    const QJsonObject summary = jsonAt(cli, 1);
    QCOMPARE(summary.value("mode").toString(), QStringLiteral("check"));
    QCOMPARE(summary.value("port").toString(), sim.pty);
    // In a check, "configured" counts the modules that passed, though nothing was written to them.
    QCOMPARE(summary.value("configured").toInt(), ok ? 1 : 0);
    QCOMPARE(summary.value("failed").toInt(), ok ? 0 : 1);

    // The simulator's side: no setting frame came, the values are as they were.
    const QString log = simulatorLogToNow(sim);
    // This has to come before the searches below: they look for frames that must be absent, and an
    // empty log would satisfy them without proving anything.
    QVERIFY2(!log.isEmpty(), qPrintable(sim.log()));
    QVERIFY2(!log.contains(QStringLiteral("RX AA 5A")) && !log.contains(QStringLiteral("RX AA 5E")), qPrintable(log));
    QVERIFY2(log.count(QStringLiteral("STATE")) == 1, qPrintable(log)); // the one at its start

    // The same module is checked once more for the plain text output. This is a new process that
    // knows nothing of the first run, so the module is checked and reported afresh instead of
    // being recognised.
    Cli lines;
    QVERIFY(lines.run(QStringList{"-p", sim.pty, "series", "check", "--count", "1"} + kTarget));
    // The one arg() fills both places, since QString::arg replaces each occurrence of the
    // lowest-numbered marker.
    QCOMPARE(lines.err.value(0),
             QStringLiteral("[%1] 端口%1，模块类型星KV：只核对，不写入；等待模块…（Ctrl+C 结束）").arg(sim.pty));
    // The + binds tighter than the ?:, so the list and the closing bracket belong to the FAIL
    // branch alone. For the second row this gives " FAIL（RF信道:应为05(426.42MHz)，回读为14(433.92MHz)）".
    // The line is compared by its end because it begins with parts that vary, such as the time.
    const QString verdict = ok ? QStringLiteral(" OK") : QStringLiteral(" FAIL（") + mismatches.join("；") + "）";
    QVERIFY2(lines.out.value(0).endsWith(verdict), qPrintable(lines.all()));
    QCOMPARE(lines.out.value(1),
             ok ? QStringLiteral("结束：核对成功1个，失败0个") : QStringLiteral("结束：核对成功0个，失败1个"));
}

// A module that holds the values and is seen again after a gap is the same one; one
// that does not is checked and counted again (a fresh module may answer alike).
void tst_cli_series::checkRecognisesModules()
{
    REQUIRE_PTY();
    ModSim sim;
    QVERIFY(sim.start(kHolding + QStringList{"--stdin-control"}));
    Cli cli;
    cli.start(QStringList{"-p", sim.pty, "series", "check", "--count", "3", "--bell", "none"} + kTarget);
    // Sends the simulator a command and waits until the bytes have left. The lambda returns
    // nothing because QVERIFY leaves the enclosing function with a plain return.
    const auto swap = [&](const QByteArray &command) {
        sim.proc.write(command + '\n');
        QVERIFY(sim.proc.waitForBytesWritten(ModSim::kWait));
    };
    QVERIFY2(cli.waitFor(true, QStringLiteral("#1 ")), qPrintable(cli.all()));
    // The new module holds the target values, so it cannot be told from the one just checked: it
    // gets a note and no number. Each swap waits for the result of the one before, or a module
    // could be gone before it was read.
    swap("swap 400 net=1234 power=10 channel=5");
    QVERIFY2(cli.waitFor(false, QStringLiteral("同一模块，已核对")), qPrintable(cli.all()));
    // Without values the new module is a fresh one with network ID 0000, so it fails and becomes
    // #2.
    swap("swap 400");
    QVERIFY2(cli.waitFor(true, QStringLiteral("#2 ")), qPrintable(cli.all()));
    // This module answers exactly like the failed one before it and must still be counted. As #3
    // it reaches --count 3, which ends the program without an interrupt.
    swap("swap 400");
    QVERIFY2(cli.finish(), qPrintable(cli.all()));
    QCOMPARE(cli.exitCode(), 1);
    // Four modules were on the port but three have a line: the recognised one is left out, and so
    // the summary adds up to 1 + 2.
    QCOMPARE(cli.count(true, QStringLiteral("#")), 3);
    QVERIFY(cli.out.at(0).endsWith(QLatin1String(" OK")));
    QVERIFY(cli.out.at(1).contains(QStringLiteral(" FAIL（组网ID:应为1234，回读为0000")));
    QVERIFY(cli.out.at(2).contains(QStringLiteral(" FAIL（组网ID:应为1234，回读为0000")));
    QCOMPARE(cli.out.at(3), QStringLiteral("结束：核对成功1个，失败2个"));
    QCOMPARE(cli.count(false, QStringLiteral("同一模块，已核对")), 1);
    // None of these swaps may be announced as a removal; that note is what linesNameThePort waits
    // for after a module is taken off and stays off.
    QCOMPARE(cli.count(false, QStringLiteral("模块已取下")), 0);
    QVERIFY2(!simulatorLogToNow(sim).contains(QStringLiteral("RX AA 5A")), qPrintable(sim.log()));
}

void tst_cli_series::checkFromSettingsFile_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("the file's values") << QStringList{} << 0;
    // The module holds channel 05, as the file says. The word channel=06 has to replace the file's
    // value for the check to fail; if the file won, this row would end with 0 like the first.
    QTest::newRow("a value given wins") << QStringList{"channel=06"} << 1;
}

// series check takes its values from a settings file as series set does.
void tst_cli_series::checkFromSettingsFile()
{
    REQUIRE_PTY();
    QFETCH(QStringList, words);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const QString file = dir.filePath("line3.ini");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The same values as kTarget under the settings file's own keys, written in GBK because the
    // type name is not ASCII.
    f.write(gbkLines({"[Module]", "Type=星KV", "NetID=1234", "Power=10", "AirBaud=4", "Channel=05"}));
    // Closing flushes QFile's buffer; the program is another process and could otherwise find the
    // file empty.
    f.close();
    ModSim sim;
    QVERIFY(sim.start(kHolding));
    Cli cli;
    QVERIFY(cli.run(QStringList{"-p", sim.pty, "series", "check", "--from", file, "--count", "1"} + words));
    QVERIFY2(cli.exitCode() == exitCode, qPrintable(cli.all()));
    // A failed check ends with the bracket that closes its list of fields, which is enough to tell
    // the two verdicts apart here.
    QVERIFY2(cli.out.value(0).endsWith(exitCode == 0 ? QStringLiteral(" OK") : QStringLiteral("）")),
             qPrintable(cli.all()));
}

// The last argument of an accepted row has to be the batch name itself, because the test compares
// the parsed value with args.last().
void tst_cli_series::seriesWordsRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // empty: taken
    const QStringList check{"series", "check"};
    QTest::newRow("retries with check") << check + QStringList{"--retries", "2"}
                                        << "选项 --retries 不用于 series check：核对时不写入模块";
    // Giving the option is what is refused, not its value: 0 retries would change nothing, yet it
    // is an error too. The row also puts the option before the command and joins the value with =.
    QTest::newRow("retries 0 with check")
        << QStringList{"--retries=0", "series", "check"} << "选项 --retries 不用于 series check：核对时不写入模块";
    QTest::newRow("batch with set") << QStringList{"set", "--batch", "L3"} << "选项 --batch 只用于 series";
    QTest::newRow("settle with check") << check + QStringList{"--settle", "100"}
                                       << "选项 --settle 只用于 set 和 series set";
    QTest::newRow("settle with query") << QStringList{"query", "--settle", "100"}
                                       << "选项 --settle 只用于 set 和 series set";
    // 30001 is the first value above the range of 0 to 30000 ms.
    QTest::newRow("settle too long") << QStringList{"set", "--settle", "30001"}
                                     << "选项 --settle 必须是0~30000毫秒：30001";
    // The = form can pass an empty value, which is treated like a missing one.
    QTest::newRow("batch empty") << check + QStringList{"--batch="} << "选项 --batch 缺少值";
    QTest::newRow("batch too long") << check + QStringList{"--batch", QString(65, QLatin1Char('a'))}
                                    << "选项 --batch 最多64个字符：65个";
    QTest::newRow("batch with LF") << check + QStringList{"--batch", "L3\nnight"}
                                   << "选项 --batch 不能含控制字符（回车、换行、制表符等）";
    QTest::newRow("batch with CR") << check + QStringList{"--batch", "L3\r"}
                                   << "选项 --batch 不能含控制字符（回车、换行、制表符等）";
    QTest::newRow("batch with a tab") << check + QStringList{"--batch", "L3\tnight"}
                                      << "选项 --batch 不能含控制字符（回车、换行、制表符等）";
    // U+2028 is not an ASCII control character, but it separates lines in Unicode text and so is
    // refused with the same message.
    QTest::newRow("batch with a line separator") << check + QStringList{"--batch", QStringLiteral("L3\u2028")}
                                                 << "选项 --batch 不能含控制字符（回车、换行、制表符等）";
    // The log is written in GBK, which has no code for this character. The name is refused at the
    // start rather than altered when the first line is written.
    QTest::newRow("batch GBK cannot keep")
        << check + QStringList{"--batch", QStringLiteral("L3\U0001F600")}
        << QStringLiteral("选项 --batch 含有日志文件（GBK）无法保存的字符：L3\U0001F600");
    QTest::newRow("batch of 64 characters")
        << check + QStringList{"--batch", QString(64, QLatin1Char('a'))} << QString();
    // The limit counts characters, not bytes: these 64 take 128 bytes in GBK and are still
    // accepted.
    QTest::newRow("batch of 64 Chinese characters")
        << check + QStringList{"--batch", QString(64, QChar(0x6279))} << QString();
    QTest::newRow("batch with a comma and quotes") << check + QStringList{"--batch", "L3, \"night\""} << QString();
}

void tst_cli_series::seriesWordsRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const CliParse p = parseCliOptions(args, QStringLiteral("星KV"));
    QCOMPARE(p.error, error);
    // An accepted row stops here. Run as a program, it would go on to the port, which does not
    // exist.
    if (error.isEmpty()) {
        QVERIFY(p.options);
        QCOMPARE(p.options->batch, args.last());
        return;
    }
    // inEnglish gives back a message it does not know unchanged, so an error added without a
    // translation fails here.
    QVERIFY(!hasChinese(inEnglish(error)));
    // The program refuses it before it opens a port.
    Cli cli;
    // The port does not exist, and failing to open it would give exit code 3. Exit code 2
    // therefore shows that the options were judged first.
    QVERIFY(cli.run(QStringList{"--port", "/dev/yunfanrf-no-such-device"} + args));
    QCOMPARE(cli.exitCode(), 2);
    QCOMPARE(cli.err, QStringList{"yunfanrf-cli: " + error + "（yunfanrf-cli --help 查看用法）"});
}

void tst_cli_series::logColumns_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("row"); // after the index and the time, "%1" for the port
    // The comma would split the field and the quotes would end it early, so the name comes back
    // whole only if the log quotes it properly.
    const QString batch = QStringLiteral("L3, \"night\"");
    // Values a spreadsheet would read as numbers are written as the formula of their
    // text: ="1234".
    QTest::newRow("QD_47A, set") << QStringList{"--type", "QD_47A", "--user", "00FF"}
                                 << QStringList{"--type",  "QD",        "series",     "set",         "netid=1234",
                                                "power=6", "airbaud=4", "channel=10", "nodeid=5678", "userdata=9ABC"}
                                 << QStringList{"%1",       "QD_47A",      "=\"1.23\"", "=\"5678\"", "=\"1234\"",
                                                "06(0dbm)", "04(9600bps)", "=\"10\"",   "9ABC",      "OK",
                                                "",         batch};
    // Only bare numbers get the formula form: 1234 is wrapped, while 0A(0dBm) and V1.0.. cannot be
    // read as numbers and go in as they are. This type has no module ID or user data here; their
    // columns stay empty but keep their places.
    QTest::newRow("星KV, set") << QStringList{} << QStringList{"series", "set"} + kTarget
                               << QStringList{"%1",          "星KV",          "V1.0..", "",   "=\"1234\"", "0A(0dBm)",
                                              "04(9600bps)", "05(426.42MHz)", "",       "OK", "",          batch};
    // The value columns hold what the module read back, not what was wanted: the channel is
    // 14(433.92MHz), and the 05 it should have been appears in the reason.
    QTest::newRow("星KV, check, FAIL") << QStringList{"--net", "1234", "--power", "10"}
                                       << QStringList{"series", "check"} + kTarget
                                       << QStringList{"%1",
                                                      "星KV",
                                                      "V1.0..",
                                                      "",
                                                      "=\"1234\"",
                                                      "0A(0dBm)",
                                                      "04(9600bps)",
                                                      "14(433.92MHz)",
                                                      "",
                                                      "FAIL",
                                                      "RF信道:应为05(426.42MHz)，回读为14(433.92MHz)",
                                                      batch};
}

// The production record's columns, in a new log and in the --json reports; the batch
// name with a comma and quotes comes back whole.
void tst_cli_series::logColumns()
{
    REQUIRE_PTY();
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, args);
    QFETCH(QStringList, row);
    // The row ends with the batch name, and its tenth field, index 9, is the result, from which
    // the expected exit code follows.
    const QString batch = row.last();
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("line3.csv"));
    ModSim sim;
    QVERIFY(sim.start(simArgs));
    Cli cli;
    QVERIFY(cli.run(QStringList{"-p", sim.pty, "--json", "--count", "1", "--log", log, "--batch", batch} + args));
    QVERIFY2(cli.exitCode() == (row.at(9) == QLatin1String("OK") ? 0 : 1), qPrintable(cli.all()));
    QCOMPARE(jsonAt(cli, 0).value("batch").toString(), batch);
    QCOMPARE(jsonAt(cli, 1).value("batch").toString(), batch);
    QCOMPARE(jsonAt(cli, 1).value("mode").toString(), args.contains("check") ? "check" : "set");

    // The raw bytes are looked at first, since the line end must be CR LF. Splitting at CR LF
    // afterwards is sound because a batch name can hold neither character.
    const QByteArray bytes = readFileBytes(log);
    QVERIFY(bytes.endsWith("\r\n"));
    const QStringList lines = fromGbk(bytes).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 3); // the header, the module, the end of its line
    // The header is spelled out instead of taken from csvHeader(), so that a renamed or moved
    // column is noticed.
    QCOMPARE(lines.at(0),
             QStringLiteral("序号,时间,端口,类型,版本,模块ID,网络ID,功率,空中波特率,信道,自定义数据,结果,原因,批次"));
    QStringList fields = csvFields(lines.at(1));
    QCOMPARE(fields.size(), 14);
    // The index and then the time are taken off the front, in that order. Of the 14 fields this
    // leaves the 12 that the row lists.
    QCOMPARE(fields.takeFirst(), QStringLiteral("1"));
    QVERIFY2(QDateTime::fromString(fields.takeFirst(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid(),
             qPrintable(lines.at(1)));
    // The simulator's device name is known only once it runs, so it replaces the "%1" of the row
    // here.
    row.first() = sim.pty;
    QCOMPARE(fields, row);
}

void tst_cli_series::existingLogKeepsItsLayout_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("columns"); // of the line appended
    QTest::addColumn<bool>("noted");
    const QByteArray earlier = toGbk(csvHeader(LogLayout::Earlier));
    QTest::newRow("earlier header") << earlier
            + toGbk(QStringLiteral("2026-12-21 09:05:07,/dev/ttyUSB0,星KV,"
                                   "V1.0..,1234,0A(0dBm),04(9600bps),"
                                   "05(426.42MHz),OK\r\n"))
                                    << 9 << true;
    // The header by itself decides the layout; no module line is needed to recognise an earlier
    // log.
    QTest::newRow("earlier header alone") << earlier << 9 << true;
    QTest::newRow("current header") << toGbk(csvHeader()) << 14 << false;
    // Cutting the last two characters removes the header's CR LF, as when an editor saved the file
    // without a final line end.
    QTest::newRow("no line end at its end") << toGbk(csvHeader().chopped(2)) << 14 << false;
}

// The %1 in each error stays open until the test puts in the path of its temporary log. The header
// is trimmed because the message quotes it without its line end.
void tst_cli_series::otherFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::newRow("a CSV with other columns") << toGbk(QStringLiteral("日期,型号,结果\r\n2026-12-21,X1,OK\r\n"))
                                              << QStringLiteral("日志文件%1不是本程序的记录（第一行应为：")
            + csvHeader().trimmed() + QStringLiteral("），请换一个文件");
    QTest::newRow("notes") << QByteArray("notes")
                           << QStringLiteral("日志文件%1不是本程序的记录（第一行应为：") + csvHeader().trimmed()
            + QStringLiteral("），请换一个文件");
    // The text is the right header and only the encoding is wrong, so this row expects a message
    // of its own that names the encoding.
    QTest::newRow("the log saved again as UTF-8")
        << csvHeader().toUtf8()
        << QStringLiteral("日志文件%1是UTF-8编码，本程序的记录用GBK：请换一个文件，或先把它转回GBK");
}

// A log that is not this program's (another CSV, notes, our own log saved again in
// UTF-8 by an editor) is never appended to: the series does not start, nothing is sent.
void tst_cli_series::otherFilesAreRefused()
{
    REQUIRE_PTY();
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("line3.csv"));
    QVERIFY(writeFileBytes(log, content));
    // A working module is on the port, so exit code 3, which also stands for a port that cannot be
    // opened, can here come only from the log file.
    ModSim sim;
    QVERIFY(sim.start({}));
    Cli cli;
    QVERIFY(cli.run(QStringList{"-p", sim.pty, "--count", "1", "--log", log, "series", "set"} + kTarget));
    QCOMPARE(cli.exitCode(), 3);
    QCOMPARE(cli.err, QStringList{QStringLiteral("yunfanrf-cli: ") + error.arg(log)});
    QCOMPARE(readFileBytes(log), content);
    QVERIFY(sim.log().indexOf(QStringLiteral("RX ")) < 0);
}

// Lines go on in the layout the file has: an earlier one keeps its nine columns (said
// once), a current one the new ones. What is in the file stays as it is.
void tst_cli_series::existingLogKeepsItsLayout()
{
    REQUIRE_PTY();
    QFETCH(QByteArray, content);
    QFETCH(int, columns);
    QFETCH(bool, noted);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("line3.csv"));
    QVERIFY(writeFileBytes(log, content));
    ModSim sim;
    QVERIFY(sim.start({}));
    Cli cli;
    QVERIFY(
        cli.run(QStringList{"-p", sim.pty, "--count", "1", "--log", log, "--batch", "B7", "series", "set"} + kTarget));
    QVERIFY2(cli.exitCode() == 0, qPrintable(cli.all()));
    const QString note = QStringLiteral("日志文件%1按旧的格式记录（9列，没有序号、模块ID、自定义数据、原因和批次）；"
                                        "新的日志文件才用新的格式")
                             .arg(log);
    // The note has to be the first line of the error output, before anything about a module, and
    // must be missing for a current log.
    QCOMPARE(cli.err.value(0) == note, noted);
    QCOMPARE(cli.count(false, QStringLiteral("按旧的格式")), noted ? 1 : 0);

    const QByteArray bytes = readFileBytes(log);
    // The old content must still be there byte for byte; what follows it is what this run added.
    QVERIFY(bytes.startsWith(content));
    QByteArray added = bytes.mid(content.size());
    if (!content.endsWith('\n')) {
        QVERIFY2(added.startsWith("\r\n"), added.constData()); // not joined to the last line
        added.remove(0, 2);
    }
    QVERIFY(added.endsWith("\r\n"));
    // One line end means one line: the module's, with no second header in between.
    QCOMPARE(added.count("\r\n"), 1);
    const QStringList fields = csvFields(fromGbk(added.chopped(2)));
    QCOMPARE(fields.size(), columns);
    // An earlier log ends with the result and has no place for the batch, so B7 is dropped there
    // without an error. The port moves from index 1 to 2 because the current layout starts with
    // the index column.
    QCOMPARE(fields.last(), columns == 9 ? QStringLiteral("OK") : QStringLiteral("B7"));
    QCOMPARE(fields.at(columns == 9 ? 1 : 2), sim.pty);
}

void tst_cli_series::linesNameThePort_data()
{
    QTest::addColumn<QString>("lang");
    // The test waits for the entries at index 1 and 3, so their places matter. The notes are
    // compared by their beginning, which is why the retry's may stop inside its bracket.
    QTest::addColumn<QStringList>("said"); // notes that begin with the port
    QTest::addColumn<QString>("summary");
    QTest::newRow("Chinese") << "zh_CN.UTF-8"
                             << QStringList{"#1 模块没有在500ms内确认设置（可用 --timeout 加长）",
                                            "已完成 1：成功 1，失败 0",
                                            "请取下模块，再插入下一个…",
                                            "模块已取下：等待下一个模块…",
                                            "#2 第1次重试（组网ID:应为1234，回读为0000",
                                            "已完成 2：成功 1，失败 1"}
                             << "结束：配置成功1个，失败1个";
    QTest::newRow("English")
        << "en_US.UTF-8"
        << QStringList{"#1 the module did not confirm the setting within 500 ms (--timeout gives it longer)",
                       "Done 1: 1 OK, 0 failed",
                       "Take the module off and put on the next one…",
                       "Module taken off: waiting for the next one…",
                       "#2 retry 1 (Network ID: should be 1234, read back 0000",
                       "Done 2: 1 OK, 1 failed"}
        << "End: 1 set, 1 failed";
}

// Every line of a series begins with its port, in either language; only the summary,
// the whole series', does not.
void tst_cli_series::linesNameThePort()
{
    REQUIRE_PTY();
    QFETCH(QString, lang);
    QFETCH(QStringList, said);
    QFETCH(QString, summary);
    ModSim sim;
    // A late confirmation; then a module that keeps its values and is set once more.
    QVERIFY(sim.start({"--confirm-delay", "600", "--stdin-control"}));
    Cli cli;
    cli.setLocale(QStringLiteral("LANG"), lang);
    // One retry is allowed, so the second module is set twice, still reads back 0000 and is
    // counted as failed. That is where the retry note and the exit code 1 come from.
    cli.start(QStringList{"-p", sim.pty, "series", "set", "--count", "2", "--retries", "1", "--bell", "none"}
              + kTarget);
    const QString port = QStringLiteral("[%1] ").arg(sim.pty);
    // The tally shows that the first module is finished. Removing it sooner would interrupt its
    // slow confirmation or the read-back after it.
    QVERIFY2(cli.waitFor(false, port + said.at(1)), qPrintable(cli.all()));
    sim.proc.write("remove\n");
    QVERIFY(sim.proc.waitForBytesWritten(ModSim::kWait));
    // The next module is put on only after the removal has been noticed, so the note about it is
    // certain to be printed.
    QVERIFY2(cli.waitFor(false, port + said.at(3)), qPrintable(cli.all()));
    sim.proc.write("insert keep=1\n");
    QVERIFY(sim.proc.waitForBytesWritten(ModSim::kWait));
    QVERIFY2(cli.finish(), qPrintable(cli.all()));
    QCOMPARE(cli.exitCode(), 1);

    // Each note has to appear somewhere in the error output; its position is not checked.
    for (const QString &note : said) {
        const auto at = std::find_if(cli.err.cbegin(), cli.err.cend(),
                                     [&](const QString &line) { return line.startsWith(port + note); });
        QVERIFY2(at != cli.err.cend(), qPrintable(note + QStringLiteral("\n") + cli.all()));
    }
    QCOMPARE(cli.out.size(), 3);
    QCOMPARE(cli.out.last(), summary);
    // The two module lines and the whole error output are checked; the summary, third in the
    // output, is left out because it speaks for the whole series.
    const QStringList lines = cli.out.mid(0, 2) + cli.err;
    for (const QString &line : lines) {
        QVERIFY2(line.startsWith(port), qPrintable(line));
        QVERIFY2(lang.startsWith(QLatin1String("zh")) || !hasChinese(line), qPrintable(line));
    }
}

// The texts are translated directly, without a run, so messages that are hard to provoke, such as
// a full disk, can be covered as well.
void tst_cli_series::messagesInEnglish_data()
{
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    QTest::newRow("check begins")
        << "[/dev/ttyUSB0] 端口/dev/ttyUSB0，模块类型星KV：只核对，不写入；等待模块…（Ctrl+C 结束）"
        << "[/dev/ttyUSB0] Port /dev/ttyUSB0, module type 星KV: checking only, nothing is written; waiting for a "
           "module… (Ctrl+C ends)";
    QTest::newRow("same module, checked") << "[COM3] 同一模块，已核对"
                                          << "[COM3] Same module, checked already";
    QTest::newRow("check summary") << "结束：核对成功11个，失败1个"
                                   << "End: 11 checked OK, 1 failed";
    // The port's path has digits, dashes and underscores of its own and must come through
    // untouched, as must the index and the time.
    QTest::newRow("a module line on its port")
        << "[/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0] #2 09:14:09 模块版本号：2.10 组网ID:0001 "
           "FAIL（组网ID:应为1234，回读为0001）"
        << "[/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0] #2 09:14:09 Version: 2.10 Network ID:0001 "
           "FAIL (Network ID: should be 1234, read back 0001)";
    QTest::newRow("the tally on its port") << "[/dev/ttyUSB0] 已完成 12：成功 11，失败 1"
                                           << "[/dev/ttyUSB0] Done 12: 11 OK, 1 failed";
    // The reason inside the brackets is a message in itself and has to be translated along with
    // the line around it.
    QTest::newRow("a retry on its port") << "[/dev/ttyUSB0] #3 第1次重试（设置后查询失败，模块没有响应）"
                                         << "[/dev/ttyUSB0] #3 retry 1 (The query after the setting failed: no "
                                            "answer from the module)";
    // The reason in the brackets comes from the system and is already English, so it is carried
    // over as it is.
    QTest::newRow("the log stopped on its port")
        << "[/dev/ttyUSB0] 日志文件/tmp/l.csv写入失败（No space left on device）：已停止"
        << "[/dev/ttyUSB0] Writing the log file /tmp/l.csv failed (No space left on device): stopped";
    QTest::newRow("an earlier log")
        << "日志文件line3.csv按旧的格式记录（9列，没有序号、模块ID、自定义数据、原因和批次）；新的日志文件才用新的格式"
        << "The log file line3.csv keeps its earlier layout (9 columns, without index, module ID, user data, "
           "reason and batch); a new log file gets the new layout";
    QTest::newRow("series word") << "series 后面应是 set 或 check netid=… power=… airbaud=… channel=…"
                                 << "series is followed by set or check netid=… power=… airbaud=… channel=…";
    // Brackets that are no port stay as they are when the rest is not known.
    QTest::newRow("not a port") << "[注意] 未知的内容"
                                << "[注意] 未知的内容";
}

void tst_cli_series::messagesInEnglish()
{
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    QCOMPARE(inEnglish(chinese), english);
}

// The guiless main runs the tests on a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(tst_cli_series)
#include "tst_cli_series.moc"
