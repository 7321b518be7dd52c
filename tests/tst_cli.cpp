// yunfanrf-cli: its argument and value checks as tables, then the program itself as
// a child process against the module simulator over a pseudo-terminal.
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/CliText.h"
#include "cli/CliValues.h"
#include "core/Pub.h"
#include "core/TextFile.h"
#include "kit/CliProcess.h"
#include "kit/ModSim.h"
#include "platform/SerialPlatform.h"
#include "profiles/ModuleTypes.h"
#include "protocol/CmdExplain.h"
#include "protocol/CommandBuilder.h"
#include "protocol/HexCodec.h"
#include "serial/ComPortTexts.h"
#include "serial/QtComPort.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/mount.h>
#endif

namespace {

constexpr int kWait = ModSim::kWait;

// The query frames the tool is expected to send, 18 bytes with the checksum last: the sum of the
// 17 before it, modulo 256. For 星KV they add up to 640, and 640 - 512 = 128 is 80 in hex; for
// QD_47A to 280, and 280 - 256 = 24 is 18.
const QString kQueryKv = QStringLiteral("AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80");
const QString kQueryQd = QStringLiteral("AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00 18");

QByteArray bytesOf(const QString &spaced)
{
    return HexTextToBytes(removeSpaces(spaced));
}

} // namespace

// Checks the tool in two ways: its parsing and text functions called directly, then the built
// program as a child process talking to a simulated module. Qt Test runs the slots in declared
// order and calls a slot's _data partner first to fill its table. The tests share no members, and
// a test that needs a simulator starts its own, so one can run or fail alone.
class tst_cli : public QObject {
    Q_OBJECT
private slots:
    // The pure parts.
    void commandLine_data();
    void commandLine();
    void setValues_data();
    void setValues();
    void sendHex_data();
    void sendHex();
    void readBackComparison();
    void writeThatCannotLeave_data();
    void writeThatCannotLeave();
    void replyShape_data();
    void replyShape();
    void explanationAsText();
    void csvLines();
    void terminalSafeText_data();
    void terminalSafeText();

    // The program over a pseudo-terminal.
    void commands_data();
    void commands();
    void jsonShape();
    void invalidValueSendsNothing();
    void portCannotBeOpened();
    void interruptedCommand();
    void slowModule_data();
    void slowModule();
    void seriesOfThreeModules();
    void seriesWaitsForPulledAdapter();
    void seriesSaysAHeldAdapterOnce();
    void seriesQuickSwap_data();
    void seriesQuickSwap();
    void seriesReplugSameModule();
    void seriesLogRefused_data();
    void seriesLogRefused();
    void seriesLogCannotStartOnFullDisk();
    void seriesLogOnFullDisk_data();
    void seriesLogOnFullDisk();
};

// ---------------------------------------------------------------- the pure parts

void tst_cli::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("type");

    const QStringList port{QStringLiteral("--port"), QStringLiteral("/dev/ttyUSB0")};
    QTest::newRow("query") << port + QStringList{"query"} << ""
                           << "query" << QStringLiteral("星KV");
    // Options may follow the command, a value may be joined with = or stand as the next word, and
    // a type may be typed in lower case: qd becomes QD_47A.
    QTest::newRow("options after the command") << QStringList{"query", "--type=qd", "--port", "COM3", "--json"} << ""
                                               << "query" << QStringLiteral("QD_47A");
    QTest::newRow("type KVL") << port + QStringList{"--type", "KVL", "version"} << ""
                              << "version" << QStringLiteral("星KVL");
    QTest::newRow("explain needs no port") << QStringList{"explain", "AA"} << ""
                                           << "explain" << QStringLiteral("星KV");
    // After -- the word --AA is an operand and not an unknown option. Parsing accepts it although
    // it is no hex text: only the shape of the line is judged here.
    QTest::newRow("-- ends the options") << QStringList{"explain", "--", "--AA"} << ""
                                         << "explain" << QStringLiteral("星KV");
    QTest::newRow("no command") << port << QStringLiteral("缺少命令") << ""
                                << "";
    QTest::newRow("unknown command") << port + QStringList{"read"} << QStringLiteral("未知命令：read") << ""
                                     << "";
    QTest::newRow("unknown option") << port + QStringList{"--speed", "9600", "query"}
                                    << QStringLiteral("未知选项：--speed") << ""
                                    << "";
    QTest::newRow("missing value") << QStringList{"query", "--port"} << QStringLiteral("选项 --port 缺少值") << ""
                                   << "";
    QTest::newRow("flag with a value") << port + QStringList{"--json=1", "query"}
                                       << QStringLiteral("选项 --json 不带值") << ""
                                       << "";
    // The port is chosen when the command runs: the one USB adapter.
    QTest::newRow("query without port") << QStringList{"query"} << ""
                                        << "query" << QStringLiteral("星KV");
    QTest::newRow("unknown type") << port + QStringList{"--type", "KX", "query"}
                                  << QStringLiteral("未知的模块类型：KX（可用 QD、KVL、KV）") << ""
                                  << "";
    QTest::newRow("line speed") << port + QStringList{"--baud", "115200", "query"}
                                << QStringLiteral(
                                       "串口波特率必须是 600、1200、2400、4800、9600、19200 或 38400：115200")
                                << ""
                                << "";
    QTest::newRow("mode") << port + QStringList{"--mode", "C", "query"} << QStringLiteral("USB模式必须是 A 或 B：C")
                          << ""
                          << "";
    QTest::newRow("bell without series") << port + QStringList{"--bell", "ok", "query"}
                                         << QStringLiteral("选项 --bell 只用于 series") << ""
                                         << "";
    QTest::newRow("log without series") << port + QStringList{"--log", "x.csv", "query"}
                                        << QStringLiteral("选项 --log 只用于 series") << ""
                                        << "";
    QTest::newRow("time-out") << port + QStringList{"--timeout=1000", "query"} << ""
                              << "query" << QStringLiteral("星KV");
    QTest::newRow("time-out too short") << port + QStringList{"--timeout", "50", "query"}
                                        << QStringLiteral("等待回复的时间必须是100~60000毫秒：50") << ""
                                        << "";
    QTest::newRow("time-out not a number") << port + QStringList{"--timeout", "1s", "query"}
                                           << QStringLiteral("等待回复的时间必须是100~60000毫秒：1s") << ""
                                           << "";
}

void tst_cli::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, command);
    QFETCH(QString, type);
    // The second argument is the module type to use when no --type is given, which is why rows
    // without it expect 星KV.
    const CliParse p = parseCliOptions(args, QStringLiteral("星KV"));
    QCOMPARE(p.error, error);
    QCOMPARE(p.options.has_value(), error.isEmpty());
    if (p.options) {
        QCOMPARE(p.options->command, command);
        QCOMPARE(p.options->type, type);
    }
}

void tst_cli::setValues_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("words");
    // One column serves both outcomes. A row that expects an error but parses fails all the same,
    // since the built frame is then compared with the error text.
    QTest::addColumn<QString>("result"); // the frame built, or the error

    // Power is typed in decimal and the channel in hex: power=10 becomes 0A, channel=05 stays 05.
    // The 17 bytes before the checksum add up to 367, and 367 - 256 = 111 is 6F.
    QTest::newRow("星KV") << ModeType::KV << QStringList{"netid=1234", "power=10", "airbaud=4", "channel=05"}
                          << "AA 5A 00 00 12 34 00 0A 00 04 00 05 00 00 00 12 00 6F";
    QTest::newRow("星KV, window defaults")
        << ModeType::KV << QStringList{"netid=0000", "power=30", "airbaud=4", "channel=22"}
        << "AA 5A 00 00 00 00 00 1E 00 04 00 22 00 00 00 12 00 5A";
    // Names and hex digits are taken in either case. Module ID and user data have places of their
    // own in the frame, bytes 3 and 4 and bytes 14 and 15. The sum is 892, and 892 - 768 = 124 is
    // 7C.
    QTest::newRow("QD_47A, all fields, lower case")
        << ModeType::QD_47A
        << QStringList{"NodeID=ab12", "netid=00ff", "power=14", "airbaud=6", "channel=7f", "userdata=0d0a"}
        << "AA 5A AB 12 00 FF 00 0E 00 06 00 7F 00 0D 0A 12 00 7C";
    QTest::newRow("netid too short") << ModeType::KV << QStringList{"netid=123", "power=1", "airbaud=4", "channel=05"}
                                     << "输入错误，【网络ID项】必须是四位的16进制";
    QTest::newRow("netid not hex") << ModeType::KV << QStringList{"netid=12G4", "power=1", "airbaud=4", "channel=05"}
                                   << "输入错误，【网络ID项】包含非法字符";
    // The range is said in hex, the digits typed (the window says it in decimal).
    QTest::newRow("channel of 星KV") << ModeType::KV << QStringList{"netid=1234", "power=1", "airbaud=4", "channel=29"}
                                     << "输入错误，(星KV)模块【通讯信道】范围应该是0~28之间（16进制）";
    // 28 in hex is 40, the last channel of 星KV, and is still accepted; 29 in the row above is the
    // first one refused.
    QTest::newRow("highest channel of 星KV")
        << ModeType::KV << QStringList{"netid=1234", "power=1", "airbaud=4", "channel=28"}
        << "AA 5A 00 00 12 34 00 01 00 04 00 28 00 00 00 12 00 89";
    // The limit depends on the type: 64 in hex is 100 for 星KVL, so 65 is one too many, while
    // QD_47A goes on to 7F, which is 127.
    QTest::newRow("channel of 星KVL") << ModeType::KVL
                                      << QStringList{"netid=1234", "power=1", "airbaud=4", "channel=65"}
                                      << "输入错误，(星KVL)模块【通讯信道】范围应该是0~64之间（16进制）";
    QTest::newRow("channel of QD_47A") << ModeType::QD_47A
                                       << QStringList{"netid=1234", "power=1", "airbaud=4", "channel=80"}
                                       << "输入错误，(QD_47A)模块【通讯信道】范围应该是0~7F之间（16进制）";
    QTest::newRow("channel of three digits")
        << ModeType::KV << QStringList{"netid=1234", "power=1", "airbaud=4", "channel=100"}
        << "输入错误，(星KV)模块【通讯信道】范围应该是0~28之间（16进制）";
    QTest::newRow("channel one digit") << ModeType::QD_47A
                                       << QStringList{"netid=1234", "power=1", "airbaud=4", "channel=5"}
                                       << "输入错误，【通讯信道】必须是两位的16进制";
    QTest::newRow("nodeid") << ModeType::KVL
                            << QStringList{"nodeid=ABC", "netid=1234", "power=1", "airbaud=4", "channel=05"}
                            << "输入错误，【模块ID项】必须是四位的16进制";
    // The value has four characters, yet the space among them is no hex digit: user data is not
    // stripped of spaces as the words of send are.
    QTest::newRow("userdata") << ModeType::QD_47A
                              << QStringList{"userdata=00 1", "netid=1234", "power=1", "airbaud=4", "channel=05"}
                              << "输入错误，【自定义数据】包含非法字符";
    QTest::newRow("power of 星KV") << ModeType::KV << QStringList{"netid=1234", "power=31", "airbaud=4", "channel=05"}
                                   << "输入错误，(星KV)模块【RF Power】范围应该是0~30之间";
    QTest::newRow("power of 星KVL") << ModeType::KVL << QStringList{"netid=1234", "power=5", "airbaud=4", "channel=05"}
                                    << "输入错误，(星KVL)模块【RF Power】范围应该是0~4之间";
    // 1E would be 30 if read as hex, a valid power. It is refused because power is a decimal
    // number, and the message repeats what was typed.
    QTest::newRow("power in hex") << ModeType::KV << QStringList{"netid=1234", "power=1E", "airbaud=4", "channel=05"}
                                  << "输入错误，【RF Power】必须是0~30之间的数字：1E";
    QTest::newRow("air baud") << ModeType::KV << QStringList{"netid=1234", "power=1", "airbaud=7", "channel=05"}
                              << "输入错误，【波特率】必须是0~6之间的数字：7";
    QTest::newRow("air baud of 星KVL") << ModeType::KVL
                                       << QStringList{"netid=1234", "power=1", "airbaud=3", "channel=05"}
                                       << "输入错误，(星KVL)模块波特率9600bps不可调整，airbaud 只能是4";
    QTest::newRow("nodeid of 星KV") << ModeType::KV
                                    << QStringList{"nodeid=0001", "netid=1234", "power=1", "airbaud=4", "channel=05"}
                                    << "(星KV)模块没有【模块ID项】，不能设置 nodeid";
    // A setting left out is not filled in with a default: the frame carries the air baud, so a
    // guessed value would overwrite the module's own.
    QTest::newRow("missing") << ModeType::KV << QStringList{"netid=1234", "power=1", "channel=05"}
                             << "set 缺少 airbaud=N";
    // NETID and netid count as one name. The repeat is reported even though power, airbaud and
    // channel are missing too, so it takes precedence over completeness.
    QTest::newRow("twice") << ModeType::KV << QStringList{"netid=1234", "NETID=1234"} << "set 的参数重复：netid";
    QTest::newRow("unknown") << ModeType::KV << QStringList{"net=1234"}
                             << "set 不认识的参数：net（可用 netid、power、airbaud、channel、nodeid、userdata）";
    QTest::newRow("no value form") << ModeType::KV << QStringList{"1234"} << "set 的参数应为 名称=值：1234";
}

void tst_cli::setValues()
{
    QFETCH(QString, type);
    QFETCH(QStringList, words);
    QFETCH(QString, result);
    const SetParse p = parseSetArguments(words, type);
    if (p.fields)
        QCOMPARE(buildCommand(*p.fields).text, result);
    else
        QCOMPARE(p.error, result);
}

void tst_cli::sendHex_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("spaced words") << QStringList{"AA", "5c", "0012"} << QByteArray::fromHex("AA5C0012") << "";
    QTest::newRow("one word") << QStringList{"AA 5C"} << QByteArray::fromHex("AA5C") << "";
    QTest::newRow("not hex") << QStringList{"AA5G"} << QByteArray() << "send 的命令字包含非法字符：G";
    // Only the space separates digits; a tab is reported as an illegal character like any other.
    QTest::newRow("tab") << QStringList{"AA\t5C"} << QByteArray() << "send 的命令字包含非法字符：\t";
    QTest::newRow("odd") << QStringList{"AA5"} << QByteArray() << "send 的命令字必须是整字节（偶数个16进制数字）：3位";
    QTest::newRow("empty") << QStringList{} << QByteArray() << "send 缺少要发送的16进制命令字";
    // 2050 digits make 1025 bytes, one more than the 1024 allowed.
    QTest::newRow("too long") << QStringList{QString(2050, QLatin1Char('0'))} << QByteArray()
                              << "send 的命令字太长：1025字节（最多1024字节）";
}

void tst_cli::sendHex()
{
    QFETCH(QStringList, words);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const HexParse p = parseSendHex(words);
    QCOMPARE(p.error, error);
    QCOMPARE(p.bytes.value_or(QByteArray()), bytes);
}

void tst_cli::readBackComparison()
{
    Pub pub;
    fillDisplayTables(pub);
    // The last bytes of these frames, 00 and FF, are not real checksums. settingMismatches
    // compares the settings only, so neither they nor the command byte matter.
    const QByteArray sent = bytesOf("AA 5A AB 12 12 34 00 0A 00 04 00 05 00 0D 0A 12 00 00");
    // The same settings under another command byte and checksum: nothing differs.
    QVERIFY(
        settingMismatches(pub, sent, bytesOf("AA 5C AB 12 12 34 00 0A 00 04 00 05 00 0D 0A 12 00 FF"), ModeType::QD_47A)
            .isEmpty());
    // This reply differs from the sent frame in three settings: module ID 0000 for AB12, power 1E
    // for 0A, user data 0000 for 0D0A. Net ID, air baud and channel agree. Which of the three are
    // reported depends on the type passed in.
    const QByteArray back = bytesOf("AA 5C 00 00 12 34 00 1E 00 04 00 05 00 00 00 12 00 00");
    QStringList texts;
    for (const Mismatch &m : settingMismatches(pub, sent, back, ModeType::KV))
        texts << m.text();
    // 星KV has no module ID and no user data: only the power differs for it.
    QCOMPARE(texts, QStringList{QStringLiteral("RF Power:应为0A(0dBm)，回读为1E(20dBm)")});
    texts.clear();
    for (const Mismatch &m : settingMismatches(pub, sent, back, ModeType::QD_47A))
        texts << m.text();
    // For QD_47A all three differences count. The power texts change with the type too: code 0A is
    // -15dbm here and 0dBm for 星KV, and 1E has no power level in this type, so its text says the
    // returned parameter is wrong.
    QCOMPARE(texts,
             (QStringList{QStringLiteral("模块ID:应为AB12，回读为0000"),
                          QStringLiteral("RF Power:应为0A(-15dbm)，回读为1E(返回参数错误)"),
                          QStringLiteral("自定义数据:应为0D0A，回读为0000")}));
}

void tst_cli::writeThatCannotLeave_data()
{
    QTest::addColumn<bool>("modeB");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<QString>("after"); // what follows the specified text
    // The hint about CTS needs both conditions, mode B and a time-out. The other two rows have
    // just one of them each and must end with the plain message.
    QTest::newRow("mode B, the write timed out") << true << true << "：模式B发送受阻：CTS未连接？请改用模式A";
    QTest::newRow("mode A, the write timed out") << false << true << "";
    QTest::newRow("mode B, another error") << true << false << "";
}

// A frame that cannot leave in mode B waits for CTS, which the usual 4-wire hook-up
// leaves unwired: the message says so beside the component's own text.
void tst_cli::writeThatCannotLeave()
{
    QFETCH(bool, modeB);
    QFETCH(bool, timedOut);
    QFETCH(QString, after);
    CliOptions o;
    o.port = QStringLiteral("/dev/ttyUSB0");
    o.modeB = modeB;
    PortSession session(o);
    ModuleLink::Exchange x;
    x.outcome = ModuleLink::Outcome::WriteFailed;
    // The exchange is filled in by hand, so no device is needed. What tells a time-out from
    // another failure is the error number inside the component's text; 5 stands for some other
    // error.
    x.error = writeFailedText(timedOut ? errorNumberTimedOut() : 5);
    const ExchangeStop stop = exchangeStop(x, session);
    QCOMPARE(stop.result, QStringLiteral("write_failed"));
    QCOMPARE(stop.message, QStringLiteral("端口/dev/ttyUSB0发送失败（") + x.error + QStringLiteral("）") + after);
}

void tst_cli::replyShape_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("problem");
    // The bytes before the checksum add up to 334, and 334 - 256 = 78 is 4E. The next row changes
    // just the last byte, to 4F.
    QTest::newRow("good") << bytesOf("AA 5C 00 00 00 00 00 1E 00 04 00 14 00 00 00 12 00 4E") << "";
    QTest::newRow("bad checksum") << bytesOf("AA 5C 00 00 00 00 00 1E 00 04 00 14 00 00 00 12 00 4F")
                                  << "回复的校验码不对：应为4E，收到4F";
    // With AB for AA the sum is one higher, so 4F is the right checksum and the first byte alone
    // is wrong. The message still gives the length, 18, since flag and length share one text.
    QTest::newRow("no flag") << bytesOf("AB 5C 00 00 00 00 00 1E 00 04 00 14 00 00 00 12 00 4F")
                             << "回复不是18字节的设置帧（18字节）";
    QTest::newRow("half a frame") << bytesOf("AA 5C 00 00 00 00 00 1E 00") << "回复不是18字节的设置帧（9字节）";
}

void tst_cli::replyShape()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, problem);
    QCOMPARE(frameShapeProblem(reply), problem);
}

void tst_cli::explanationAsText()
{
    Pub pub;
    fillDisplayTables(pub);
    const QStringList kv = explanationLines(explainCommand(kQueryKv, ModeType::KV, pub));
    // One heading and a line for each of the 18 bytes, so the index of a line is also the byte's
    // number counted from 1.
    QCOMPARE(kv.size(), 19);
    QCOMPARE(kv.at(0), QStringLiteral("（星KV）模块 命令字解析"));
    QCOMPARE(kv.at(2), QStringLiteral("02  5C  0x5C(92)    0x5A /5E（命令字节）【5A代表断电也保存】  查询"));
    QCOMPARE(kv.at(3), QStringLiteral("03  33  0x33(51)")); // no module ID for 星KV
    QCOMPARE(kv.at(8), QStringLiteral("08  1E  0x1E(30)    RF Power 1Byte(0~30)   发射功率:20dBm"));
    QCOMPARE(kv.at(12), QStringLiteral("12  14  0x14(20)    RF 信道 1Byte(0~40)   通信信道:433.92MHz"));
    // The same frame read as another type: bytes 3 and 4, which get no meaning for 星KV, are now a
    // module ID. The field's two bytes are explained together on its first line, 0x3344 beside the
    // byte 33.
    const QStringList qd = explanationLines(explainCommand(kQueryKv, ModeType::QD_47A, pub));
    QCOMPARE(qd.at(3), QStringLiteral("03  33  0x33(51)    Self ID 2Byte( 模块 ID)  模块ID:0x3344"));
    QCOMPARE(qd.at(14), QStringLiteral("14  00  0x00(0)     用户自定义数据   自定义数据:0x0000"));
    // Text that is no 18-byte frame gets no table. Three bytes are taken for version parameters,
    // which leaves the heading and a single line.
    QCOMPARE(explanationLines(explainCommand(QStringLiteral("01 02 03"), ModeType::QD_47A, pub)),
             (QStringList{QStringLiteral("（QD_47A）模块 命令字解析"), QStringLiteral("模块版本参数")}));
}

void tst_cli::terminalSafeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain, Chinese") << QStringLiteral("被其他程序占用：minicom，进程号4321")
                                    << QStringLiteral("被其他程序占用：minicom，进程号4321");
    // ESC ]0; up to BEL would set the terminal's title and ESC [2J would clear its screen. Only
    // the control characters are rewritten, as \x and two lower-case hex digits; the rest of the
    // sequence stays as plain text.
    QTest::newRow("retitle and clear") << QStringLiteral("\x1b]0;OWNED\x07\x1b[2J")
                                       << QStringLiteral("\\x1b]0;OWNED\\x07\\x1b[2J");
    QTest::newRow("carriage return, backspace, DEL")
        << QStringLiteral("ok\rFAIL\x08\x7f") << QStringLiteral("ok\\x0dFAIL\\x08\\x7f");
    QTest::newRow("C1 control sequence introducer") << QStringLiteral("a\u009b2Jb") << QStringLiteral("a\\x9b2Jb");
    QTest::newRow("line break and tab stay") << QStringLiteral("a\tb\nc") << QStringLiteral("a\tb\nc");
}

// Outside texts never act on the terminal they are printed to.
void tst_cli::terminalSafeText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(terminalSafe(text), shown);
}

void tst_cli::csvLines()
{
    LogRecord r;
    r.time = QDateTime(QDate(2026, 12, 21), QTime(9, 5, 7));
    r.port = QStringLiteral("/dev/ttyUSB0");
    r.type = ModeType::KV;
    // A comma and quotes in one value: the field has to be quoted as a whole and each inner quote
    // doubled, so V1,"2" becomes "V1,""2""".
    r.version = QStringLiteral("V1,\"2\"");
    // All digits, so it is written as the formula ="1234", quoted again for CSV. A spreadsheet
    // would otherwise take it for a number and drop the zeros of an ID such as 0009.
    r.netId = QStringLiteral("1234");
    r.power = QStringLiteral("0A(0dBm)");
    r.airBaud = QStringLiteral("04(9600bps)");
    r.channel = QStringLiteral("05(426.42MHz)");
    r.result = QStringLiteral("OK");
    // The earlier layout has nine columns. The one the series tests read from disk has fourteen,
    // with number, module ID, user data, reason and batch added, so each layout needs its own
    // header.
    QCOMPARE(csvLine(r, LogLayout::Earlier),
             QStringLiteral("2026-12-21 09:05:07,/dev/ttyUSB0,星KV,\"V1,\"\"2\"\"\",\"=\"\"1234\"\"\",0A(0dBm),"
                            "04(9600bps),05(426.42MHz),OK\r\n"));
    QCOMPARE(csvHeader(LogLayout::Earlier), QStringLiteral("时间,端口,类型,版本,网络ID,功率,空中波特率,信道,结果\r\n"));
}

// ---------------------------------------------------------------- the program

void tst_cli::commands_data()
{
    // Each row starts a simulator with simArgs and runs the tool once against it. Options that
    // change the simulated module stand in the first list, the tool's own in the second; --port is
    // put in front by the test.
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("cliArgs");
    QTest::addColumn<QString>("frame"); // the first frame the module receives
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("out"); // the whole standard output
    // An empty text is contained in anything, so rows with "" here make no statement about
    // standard error.
    QTest::addColumn<QString>("err");     // contained in standard error

    const QStringList kvSet{"set", "netid=1234", "power=10", "airbaud=4", "channel=05"};
    const QString kvSetFrame = QStringLiteral("AA 5A 00 00 12 34 00 0A 00 04 00 05 00 00 00 12 00 6F");
    QTest::newRow("query 星KV") << QStringList{} << QStringList{"query"} << kQueryKv << 0
                                << QStringList{"组网ID:0000", "RF Power:1E(20dBm)", "波特率:04(9600bps)",
                                               "RF信道:14(433.92MHz)"}
                                << "";
    // QD_47A is queried with zeros where the 星KV query has values, and its answer is shown with
    // the module ID. Its channel has no frequency, so 64 is printed as the bare hex code.
    QTest::newRow("query QD_47A") << QStringList{"--type", "QD_47A", "--id", "3344"}
                                  << QStringList{"--type", "QD", "query"} << kQueryQd << 0
                                  << QStringList{"模块ID:3344", "组网ID:0000", "RF Power:00(12dbm)",
                                                 "波特率:04(9600bps)", "RF信道:64"}
                                  << "";
    // The version request for 星KV is its query frame with 59 for 5C, three less, so the checksum
    // also falls by three, from 80 to 7D. The reset and restart rows follow the same pattern with
    // 57 and 56.
    QTest::newRow("version 星KV") << QStringList{} << QStringList{"version"}
                                  << "AA 59 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 7D" << 0
                                  << QStringList{"模块版本号：V1.0.."} << "";
    // The three reply bytes 02 01 00 are shown as 2.10: the first before the point, the other two
    // behind it. The request has 5D and zeros, and 170 + 93 = 263 leaves 7.
    QTest::newRow("version 星KVL") << QStringList{"--type", "KVL", "--version-reply", "020100"}
                                   << QStringList{"--type", "kvl", "version"}
                                   << "AA 5D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 07" << 0
                                   << QStringList{"模块版本号：2.10"} << "";
    // 0A is not a decimal number, so the version is refused instead of being shown as 10. The
    // request went out all the same, the exit code is 1 and standard output stays empty.
    QTest::newRow("version not decimal") << QStringList{"--type", "QD_47A", "--version-reply", "010A03"}
                                         << QStringList{"--type", "QD", "version"}
                                         << "AA 5D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 07" << 1
                                         << QStringList{} << "版本读取失败，'0A' is not a valid integer value";
    QTest::newRow("set and verify") << QStringList{} << kvSet << kvSetFrame << 0
                                    << QStringList{"组网ID:1234", "RF Power:0A(0dBm)", "波特率:04(9600bps)",
                                                   "RF信道:05(426.42MHz)", "OK"}
                                    << "";
    QTest::newRow("set QD_47A with module ID and user data")
        << QStringList{"--type", "QD_47A"}
        << QStringList{"--type",   "QD",        "set",        "nodeid=ab12",  "netid=00ff",
                       "power=14", "airbaud=6", "channel=7f", "userdata=0d0a"}
        << "AA 5A AB 12 00 FF 00 0E 00 06 00 7F 00 0D 0A 12 00 7C" << 0
        << QStringList{"模块ID:AB12", "组网ID:00FF", "RF Power:0E(-35dbm)", "波特率:06(38400bps)", "RF信道:7F", "OK"}
        << "";
    // The module confirms but keeps its values. Three settings differ and get a FAIL line each;
    // the air baud is not among them, as 4 was asked for and is also what the module holds.
    QTest::newRow("set not taken") << QStringList{"--keep-settings"} << kvSet << kvSetFrame << 1
                                   << QStringList{"组网ID:0000",
                                                  "RF Power:1E(20dBm)",
                                                  "波特率:04(9600bps)",
                                                  "RF信道:14(433.92MHz)",
                                                  "FAIL: 组网ID:应为1234，回读为0000",
                                                  "FAIL: RF Power:应为0A(0dBm)，回读为1E(20dBm)",
                                                  "FAIL: RF信道:应为05(426.42MHz)，回读为14(433.92MHz)"}
                                   << "设置未生效：回读的参数与设置不同";
    // A confirmation later than the time-out is no read-back: the query after it decides.
    QTest::newRow("late confirmation, values kept")
        << QStringList{"--keep-settings", "--confirm-delay", "600"} << kvSet << kvSetFrame << 1
        << QStringList{"组网ID:0000",
                       "RF Power:1E(20dBm)",
                       "波特率:04(9600bps)",
                       "RF信道:14(433.92MHz)",
                       "FAIL: 组网ID:应为1234，回读为0000",
                       "FAIL: RF Power:应为0A(0dBm)，回读为1E(20dBm)",
                       "FAIL: RF信道:应为05(426.42MHz)，回读为14(433.92MHz)"}
        << "模块没有在500ms内确认设置（可用 --timeout 加长）";
    // The confirmation comes at 600 ms, past the default 500. The note about it stays on standard
    // error, but the exit code is 0, because the read-back shows that the values were taken.
    QTest::newRow("late confirmation, values taken")
        << QStringList{"--confirm-delay", "600"} << kvSet << kvSetFrame << 0
        << QStringList{"组网ID:1234", "RF Power:0A(0dBm)", "波特率:04(9600bps)", "RF信道:05(426.42MHz)", "OK"}
        << "模块没有在500ms内确认设置（可用 --timeout 加长）";
    // A reply can be well formed and still answer something else. 5B is the command byte of a
    // confirmation, so as the answer to a query it is refused and its values are not printed.
    QTest::newRow("query answered as a confirmation")
        << QStringList{"--query-command", "5B"} << QStringList{"query"} << kQueryKv << 1 << QStringList{}
        << "查询失败，回复不是查询的应答（命令字节5B）";
    QTest::newRow("read-back answered as a confirmation")
        << QStringList{"--query-command", "5B"} << kvSet << kvSetFrame << 1 << QStringList{}
        << "设置后查询失败，回复不是查询的应答（命令字节5B）";
    QTest::newRow("slow module, longer time-out")
        << QStringList{"--delay", "700"} << QStringList{"--timeout", "1000", "query"} << kQueryKv << 0
        << QStringList{"组网ID:0000", "RF Power:1E(20dBm)", "波特率:04(9600bps)", "RF信道:14(433.92MHz)"} << "";
    QTest::newRow("reset") << QStringList{} << QStringList{"reset"}
                           << "AA 57 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 7B" << 0
                           << QStringList{"AA 5B 00 00 00 00 00 1E 00 04 00 14 00 00 00 12 00 4D"} << "";
    QTest::newRow("restart") << QStringList{"--version-text", "KV2.0"} << QStringList{"restart"}
                             << "AA 56 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 7A" << 0
                             << QStringList{"模块版本号：KV2.0"} << "";
    // The words of send are joined to a full frame, 2 bytes and 16. That makes it the QD_47A
    // query, and the reply is printed undecoded.
    QTest::newRow("send") << QStringList{"--type", "QD_47A"}
                          << QStringList{"send", "aa5c", "00 00 00 00 00 00 00 00 00 00 00 00 00 12 00 18"} << kQueryQd
                          << 0 << QStringList{"AA 5C 00 00 00 00 00 00 00 04 00 64 00 00 00 12 00 80"} << "";
    QTest::newRow("silent module") << QStringList{"--silent"} << QStringList{"query"} << kQueryKv << 1 << QStringList{}
                                   << "查询失败，模块没有响应";
    QTest::newRow("garbage") << QStringList{"--garbage", "--seed", "7"} << QStringList{"query"} << kQueryKv << 1
                             << QStringList{} << "查询失败，回复不是18字节的设置帧";
    // A pause shorter than the reply framing's 100 ms keeps one reply; a longer one
    // ends the reply after its first half.
    QTest::newRow("split reply") << QStringList{"--split", "40"} << QStringList{"query"} << kQueryKv << 0
                                 << QStringList{"组网ID:0000", "RF Power:1E(20dBm)", "波特率:04(9600bps)",
                                                "RF信道:14(433.92MHz)"}
                                 << "";
    // 250 ms of silence is longer than the 100 that end a reply, so the first 9 bytes are judged
    // alone and found to be half a frame.
    QTest::newRow("reply split by a pause") << QStringList{"--split", "250"} << QStringList{"query"} << kQueryKv << 1
                                            << QStringList{} << "查询失败，回复不是18字节的设置帧（9字节）";
    QTest::newRow("slow line") << QStringList{"--slow", "--baud-rate", "2400"} << QStringList{"--baud", "2400", "query"}
                               << kQueryKv << 0
                               << QStringList{"组网ID:0000", "RF Power:1E(20dBm)", "波特率:04(9600bps)",
                                              "RF信道:14(433.92MHz)"}
                               << "";
}

void tst_cli::commands()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, cliArgs);
    QFETCH(QString, frame);
    QFETCH(int, exitCode);
    QFETCH(QStringList, out);
    QFETCH(QString, err);

    ModSim sim;
    QVERIFY(sim.start(simArgs));
    Cli cli;
    QVERIFY(cli.run(QStringList{"--port", sim.pty} + cliArgs));
    // For set this is the setting frame and not the query that follows, as the first frame
    // received is the one looked at. It is checked before the exit code, so a wrong frame is
    // reported ahead of its consequences.
    QCOMPARE(sim.waitLine(QStringLiteral("RX ")), QStringLiteral("RX ") + frame);
    QVERIFY2(cli.exitCode() == exitCode, qPrintable(cli.all()));
    QCOMPARE(cli.out, out);
    QVERIFY2(cli.err.join(QLatin1Char('\n')).contains(err), qPrintable(cli.all()));
}

void tst_cli::jsonShape()
{
    ModSim sim;
    QVERIFY(sim.start({"--keep-settings"}));

    Cli query;
    QVERIFY(query.run({"--port", sim.pty, "--json", "query"}));
    QCOMPARE(query.exitCode(), 0);
    QCOMPARE(query.out.size(), 1); // one object, on one line
    const QJsonObject q = lastJson(query);
    QCOMPARE(q.value("command").toString(), QStringLiteral("query"));
    QCOMPARE(q.value("type").toString(), QStringLiteral("星KV"));
    QCOMPARE(q.value("port").toString(), sim.pty);
    QCOMPARE(q.value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(q.value("exit_code").toInt(), 0);
    QCOMPARE(q.value("frames").toArray(),
             (QJsonArray{QJsonObject{{"sent", kQueryKv}},
                         QJsonObject{{"received", "AA 5C 00 00 00 00 00 1E 00 04 00 14 00 00 00 12 00 4E"}}}));
    QCOMPARE(
        q.value("fields").toObject(),
        (QJsonObject{
            {"net_id", "0000"}, {"power", "1E(20dBm)"}, {"air_baud", "04(9600bps)"}, {"channel", "14(433.92MHz)"}}));
    // Codes are the same settings as plain numbers: 1E is 30 and 14 is 20. The net ID has no entry
    // here, only its text among the fields.
    QCOMPARE(q.value("codes").toObject(), (QJsonObject{{"power", 30}, {"air_baud", 4}, {"channel", 20}}));

    // A read-back that differs: the setting, its confirmation, the query and its reply.
    Cli set;
    // Power 30, air baud 4 and channel 14 are what the module already holds, so only the net ID
    // can differ and there is exactly one mismatch.
    QVERIFY(set.run({"--port", sim.pty, "--json", "set", "netid=1234", "power=30", "airbaud=4", "channel=14"}));
    QCOMPARE(set.exitCode(), 1);
    const QJsonObject s = lastJson(set);
    QCOMPARE(s.value("result").toString(), QStringLiteral("mismatch"));
    // Acknowledged and mismatch go together: the confirmation echoes the net ID 1234 that was
    // sent, though the module did not keep it. Only the query afterwards, the third frame, brings
    // that out.
    QCOMPARE(s.value("acknowledged").toBool(), true);
    QCOMPARE(s.value("mismatches").toArray(), QJsonArray{QStringLiteral("组网ID:应为1234，回读为0000")});
    const QJsonArray frames = s.value("frames").toArray();
    QCOMPARE(frames.size(), 4);
    QCOMPARE(frames.at(0).toObject().value("sent").toString(),
             QStringLiteral("AA 5A 00 00 12 34 00 1E 00 04 00 14 00 00 00 12 00 92"));
    QVERIFY(frames.at(1).toObject().value("received").toString().startsWith(QStringLiteral("AA 5B 00 00 12 34 ")));
    QCOMPARE(frames.at(2).toObject().value("sent").toString(), kQueryKv);

    // The commands without a port, and a usage error, are objects of the same kind.
    Cli explain;
    QVERIFY(explain.run({"--json", "explain", kQueryKv}));
    const QJsonObject e = lastJson(explain).value("explanation").toObject();
    QCOMPARE(e.value("outcome").toString(), QStringLiteral("frame"));
    QCOMPARE(e.value("rows").toArray().size(), 18);
    QCOMPARE(e.value("rows").toArray().at(7).toObject(),
             (QJsonObject{{"byte", 8},
                          {"text", "1E"},
                          {"hint", "0x1E(30)"},
                          {"meaning", "RF Power 1Byte(0~30) "},
                          {"explanation", "发射功率:20dBm"}}));
    Cli checksum;
    // 51 characters are 17 bytes of three characters each, trailing space included, so FF takes
    // the place of the checksum 18. The tool works it out again from the 17 bytes, 280 - 256 = 24,
    // and says that it replaced the last one.
    QVERIFY(checksum.run({"--json", "checksum", kQueryQd.left(51) + QStringLiteral("FF")}));
    QCOMPARE(lastJson(checksum).value("checksum").toObject(),
             (QJsonObject{{"sum", 280},
                          {"remainder", 24},
                          {"checksum", "18"},
                          {"replaced", true},
                          {"frame", kQueryQd},
                          {"lines", QJsonArray{"总和280", "余数24", "校验码:18"}}}));
    Cli wrong;
    QVERIFY(wrong.run({"--json", "--port", sim.pty, "query", "now"}));
    QCOMPARE(wrong.exitCode(), 2);
    QCOMPARE(lastJson(wrong).value("result").toString(), QStringLiteral("invalid"));
}

// The window's field checks are errors here, found before the port is touched.
void tst_cli::invalidValueSendsNothing()
{
    ModSim sim;
    QVERIFY(sim.start({}));
    Cli bad;
    // 29 in hex is 41, one past the last channel of 星KV. Exit code 2 stands for wrong input, apart
    // from 1 for a module that failed and 3 for a port that did not open.
    QVERIFY(bad.run({"--port", sim.pty, "set", "netid=1234", "power=10", "airbaud=4", "channel=29"}));
    QCOMPARE(bad.exitCode(), 2);
    QCOMPARE(bad.err,
             QStringList{QStringLiteral("yunfanrf-cli: 输入错误，(星KV)模块【通讯信道】范围应该是0~28之间（16进制）")});
    QVERIFY(bad.out.isEmpty());
    // The second run proves that the first sent nothing: had the bad command sent a frame, that
    // would be the first RX line and not this query.
    Cli good;
    QVERIFY(good.run({"--port", sim.pty, "query"}));
    QCOMPARE(sim.waitLine(QStringLiteral("RX ")), QStringLiteral("RX ") + kQueryKv); // the first frame it saw
}

void tst_cli::portCannotBeOpened()
{
    Cli missing;
    QVERIFY(missing.run({"--port", "/dev/yunfanrf-no-such-device", "query"}));
    QCOMPARE(missing.exitCode(), 3);
    QCOMPARE(missing.err,
             QStringList{QStringLiteral("yunfanrf-cli: 端口/dev/yunfanrf-no-such-device无法打开（设备不存在）")});

    // Held by another program (here: this test, through the window's serial component).
    ModSim sim;
    QVERIFY(sim.start({}));
    // The holder opens the port in this process and keeps it until the test ends, so the child
    // finds it taken.
    QtComPort holder;
    holder.setPort(sim.pty);
    holder.Open();
    Cli held;
    QVERIFY(held.run({"--port", sim.pty, "--json", "query"}));
    QCOMPARE(held.exitCode(), 3);
    const QJsonObject o = lastJson(held);
    QCOMPARE(o.value("result").toString(), QStringLiteral("port_error"));
    QVERIFY2(o.value("message").toString().startsWith(QStringLiteral("端口") + sim.pty + QStringLiteral("无法打开（")),
             qPrintable(held.all()));
    QVERIFY(!o.value("message").toString().contains(QStringLiteral("（）")));
}

void tst_cli::interruptedCommand()
{
    ModSim sim;
    QVERIFY(sim.start({"--delay", "5000"}));
    Cli cli;
    cli.start({"--port", sim.pty, "query"});
    QVERIFY(!sim.waitLine(QStringLiteral("RX ")).isEmpty()); // the query is out; its answer would take 5 s
    // Sent only once the simulator has seen the query, so the interrupt meets the tool while it
    // waits for the reply and not while it starts up. 130 is 128 plus 2, the number of SIGINT, as
    // shells report it.
    cli.interrupt();
    QVERIFY(cli.finish());
    QCOMPARE(cli.exitCode(), 130);
    QCOMPARE(cli.err, QStringList{QStringLiteral("yunfanrf-cli: 已中断")});
}

void tst_cli::slowModule_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("acknowledged");
    // The module needs 700 ms. 1000 covers that for the setting and for the read-back; the default
    // of 500 covers neither, so that run ends with exit code 1.
    QTest::newRow("time-out longer than the module") << QStringList{"--timeout", "1000"} << 0 << true;
    QTest::newRow("default time-out") << QStringList{} << 1 << false;
}

// A module that answers every frame 700 ms late: with a time-out that waits for it the
// setting is confirmed and verified; with the default one each reply comes too late
// and is never taken for the reply of the frame sent after it.
void tst_cli::slowModule()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(bool, acknowledged);
    ModSim sim;
    QVERIFY(sim.start({"--delay", "700"}));
    Cli cli;
    QVERIFY(cli.run(QStringList{"--port", sim.pty, "--json", "set", "netid=1234", "power=10", "airbaud=4", "channel=05"}
                    + options));
    QVERIFY2(cli.exitCode() == exitCode, qPrintable(cli.all()));
    const QJsonObject o = lastJson(cli);
    QCOMPARE(o.value("acknowledged").toBool(), acknowledged);
    QCOMPARE(o.value("result").toString() == QLatin1String("ok"), exitCode == 0);
    const QJsonArray frames = o.value("frames").toArray();
    // With the default limit the confirmation of the setting arrives 200 ms after the tool stopped
    // waiting for it, when the query is next. This looks for a reply listed behind a frame it does
    // not belong to.
    QVERIFY2(misplacedReply(frames).isEmpty(), qPrintable(misplacedReply(frames)));
    QVERIFY(!sim.waitLine(QStringLiteral("TX AA 5B")).isEmpty()); // the confirmation did come
}

// Three modules one after another: the first is set and taken off (the simulator
// goes silent), the second acknowledges but keeps its values, the third replaces it
// at once without a pause. Ctrl+C ends with the summary.
void tst_cli::seriesOfThreeModules()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("production.csv"));
    ModSim sim;
    // Standard input lets the test act as the hands at the bench: remove and insert lines take the
    // module off and put the next on while the series runs.
    QVERIFY(sim.start({"--type", "QD_47A", "--version-reply", "010203", "--stdin-control"}));
    Cli cli;
    cli.start({"--port", sim.pty, "--type", "QD", "series", "set", "netid=1234", "power=6", "airbaud=4", "channel=10",
               "--log", log});
    // true looks at standard output, where the results go, and false at standard error, where the
    // prompts go.
    QVERIFY2(cli.waitFor(true, QStringLiteral("#1 ")), qPrintable(cli.all()));
    QVERIFY(cli.out.last().endsWith(QStringLiteral(" 模块版本号：1.23 模块ID:0000 组网ID:1234 RF Power:06(0dbm) "
                                                   "波特率:04(9600bps) RF信道:10 OK")));
    // The simulator's own record, in decimal: channel 16 is the 10 typed in hex. This checks what
    // the module holds and not merely what the tool says.
    QVERIFY(!sim.waitLine(QStringLiteral("STATE id=0000 net=1234 power=6 baud=4 channel=16")).isEmpty());

    sim.proc.write("remove\n");
    QVERIFY(sim.proc.waitForBytesWritten(kWait));
    QVERIFY(cli.waitFor(false, QStringLiteral("模块已取下")));
    // keep=1 makes this module confirm without storing. Its own version, 2.10, in the next result
    // shows that each new module is asked for its version again.
    sim.proc.write("insert net=0001 version=020100 keep=1\n");
    QVERIFY(sim.proc.waitForBytesWritten(kWait));
    QVERIFY2(cli.waitFor(true, QStringLiteral("#2 ")), qPrintable(cli.all()));
    QVERIFY(
        cli.out.last().endsWith(QStringLiteral(" 模块版本号：2.10 模块ID:0000 组网ID:0001 RF Power:00(12dbm) "
                                               "波特率:04(9600bps) RF信道:64 FAIL（组网ID:应为1234，回读为0001；"
                                               "RF Power:应为06(0dbm)，回读为00(12dbm)；RF信道:应为10，回读为64）")));
    QVERIFY(cli.waitForErrorByte('\a')); // the bell on FAIL, beside the results

    // No remove comes first, so the tool has to notice the exchange by what the module answers.
    // That is why the count of removal messages below stays at 1.
    sim.proc.write("insert net=0002 channel=1\n");
    QVERIFY(sim.proc.waitForBytesWritten(kWait));
    QVERIFY2(cli.waitFor(true, QStringLiteral("#3 ")), qPrintable(cli.all()));
    QVERIFY(cli.out.last().endsWith(QStringLiteral(" RF信道:10 OK")));
    QCOMPARE(cli.count(false, QStringLiteral("模块已取下")), 1);

    cli.interrupt();
    QVERIFY(cli.finish());
    QCOMPARE(cli.exitCode(), 1); // one module failed
    QCOMPARE(cli.out.last(), QStringLiteral("结束：配置成功2个，失败1个"));

    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = fromGbk(f.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 5); // header, three modules, and the end of the last line
    QCOMPARE(lines.at(0),
             QStringLiteral("序号,时间,端口,类型,版本,模块ID,网络ID,功率,空中波特率,信道,自定义数据,结果,原因,批次"));
    QVERIFY(lines.at(1).startsWith(QStringLiteral("1,")));
    // Only the end is compared because the second column is the time of the run. The two commas
    // after OK are the empty reason and batch.
    QVERIFY(lines.at(1).endsWith(
        QStringLiteral(",") + sim.pty
        + QStringLiteral(
            ",QD_47A,\"=\"\"1.23\"\"\",\"=\"\"0000\"\"\",\"=\"\"1234\"\"\",06(0dbm),04(9600bps),\"=\"\"10\"\"\","
            "\"=\"\"0000\"\"\",OK,,")));
    // The reason stands in one column without quotes: its parts are joined by full-width
    // punctuation, which is no separator in CSV. The values logged are those read back, 0001 and
    // 00, not those asked for.
    QVERIFY(lines.at(2).endsWith(
        QStringLiteral(",QD_47A,\"=\"\"2.10\"\"\",\"=\"\"0000\"\"\",\"=\"\"0001\"\"\",00(12dbm),04(9600bps),"
                       "\"=\"\"64\"\"\",\"=\"\"0000\"\"\",FAIL,"
                       "组网ID:应为1234，回读为0001；RF Power:应为06(0dbm)，回读为00(12dbm)；"
                       "RF信道:应为10，回读为64,")));
    QVERIFY(lines.at(3).endsWith(QStringLiteral(
        ",QD_47A,\"=\"\"1.23\"\"\",\"=\"\"0000\"\"\",\"=\"\"1234\"\"\",06(0dbm),04(9600bps),\"=\"\"10\"\"\","
        "\"=\"\"0000\"\"\",OK,,")));
    QVERIFY(lines.at(4).isEmpty());
}

void tst_cli::seriesWaitsForPulledAdapter()
{
    QTemporaryDir dir;
    // The tool is given a link and not the pseudo-terminal itself, because a new simulator may get
    // another terminal. The link keeps the name the same across the two.
    const QString link = dir.filePath(QStringLiteral("adapter"));
    // Held by pointer so that the test can end the simulator halfway; its terminal closes with it,
    // which is what the tool sees when an adapter is pulled out.
    auto sim = std::make_unique<ModSim>();
    QVERIFY(sim->start({"--link", link}));
    Cli cli;
    cli.start({"--port", link, "--json", "series", "set", "netid=1234", "power=10", "airbaud=4", "channel=05"});
    QVERIFY2(cli.waitFor(true, QStringLiteral("\"index\":1")), qPrintable(cli.all()));

    sim.reset(); // the adapter is pulled out
    QVERIFY2(cli.waitFor(false, QStringLiteral("已断开")), qPrintable(cli.all()));
    sim = std::make_unique<ModSim>();
    // The net ID 0009 differs from the 1234 being set, so the module on the returned adapter
    // counts as a new one and becomes number 2.
    QVERIFY(sim->start({"--link", link, "--net", "0009"}));
    QVERIFY2(cli.waitFor(false, QStringLiteral("已重新打开")), qPrintable(cli.all()));
    QVERIFY2(cli.waitFor(true, QStringLiteral("\"index\":2")), qPrintable(cli.all()));
    QCOMPARE(cli.count(false, QStringLiteral("已断开")), 1); // said once, however long it took

    cli.interrupt();
    QVERIFY(cli.finish());
    // Losing the adapter is no failed module, so the exit code stays 0.
    QCOMPARE(cli.exitCode(), 0);
    const QJsonObject second = jsonAt(cli, 1);
    QCOMPARE(second.value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(second.value("fields").toObject().value("net_id").toString(), QStringLiteral("1234"));
    const QJsonObject summary = lastJson(cli);
    QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
    QCOMPARE(summary.value("configured").toInt(), 2);
    QCOMPARE(summary.value("failed").toInt(), 0);
}

// The adapter comes back held by another program (this test): said once, as the
// window says it, and the series opens it once the other program lets go.
void tst_cli::seriesSaysAHeldAdapterOnce()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter"));
    auto sim = std::make_unique<ModSim>();
    QVERIFY(sim->start({"--link", link}));
    Cli cli;
    cli.start({"--port", link, "--json", "series", "set", "netid=1234", "power=10", "airbaud=4", "channel=05"});
    QVERIFY2(cli.waitFor(true, QStringLiteral("\"index\":1")), qPrintable(cli.all()));

    sim.reset();
    QVERIFY2(cli.waitFor(false, QStringLiteral("已断开")), qPrintable(cli.all()));
    sim = std::make_unique<ModSim>();
    QVERIFY(sim->start({"--link", link, "--net", "0009"}));
    QtComPort holder;
    holder.setPort(link);
    holder.Open();
    const QString said = QStringLiteral("端口") + link + QStringLiteral("无法重新打开（被其他程序占用");
    QVERIFY2(cli.waitFor(false, said), qPrintable(cli.all()));
    holder.Close();
    QVERIFY2(cli.waitFor(false, QStringLiteral("已重新打开")), qPrintable(cli.all()));
    QVERIFY2(cli.waitFor(true, QStringLiteral("\"index\":2")), qPrintable(cli.all()));
    // Counted after the series has recovered, so repeated attempts during the whole wait are
    // covered.
    QCOMPARE(cli.count(false, said), 1);

    cli.interrupt();
    QVERIFY(cli.finish());
    QCOMPARE(cli.exitCode(), 0);
}

void tst_cli::seriesQuickSwap_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("swap");
    QTest::addColumn<QString>("first"); // how the first module's line ends
    // The number after swap is the pause in ms before the next module answers. 0 leaves no gap at
    // all, so the tool can tell the modules apart by their answers alone.
    QTest::newRow("set module, next after 0.4 s") << QStringList{} << "swap 400"
                                                  << " OK";
    QTest::newRow("set module, next at once") << QStringList{} << "swap 0"
                                              << " OK";
    QTest::newRow("failed module, next after 0.4 s") << QStringList{"--keep-settings"} << "swap 400 keep=0"
                                                     << "，回读为14(433.92MHz)）";
}

// A factory-fresh module put on within 0.4 s of the last one's removal answers as the
// last one did before it was set: it is set all the same, one line and one log line.
// A module that failed and stays on is not set again.
void tst_cli::seriesQuickSwap()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, swap);
    QFETCH(QString, first);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("production.csv"));
    ModSim sim;
    QVERIFY(sim.start(simArgs + QStringList{"--stdin-control"}));
    Cli cli;
    cli.start({"--port", sim.pty, "series", "set", "netid=1234", "power=10", "airbaud=4", "channel=05", "--log", log});
    QVERIFY2(cli.waitFor(true, QStringLiteral("#1 ")), qPrintable(cli.all()));
    QVERIFY2(cli.out.last().endsWith(first), qPrintable(cli.all()));
    // The module stays on and answers its read-back and three more queries: it is not set again.
    QVERIFY(!sim.waitLine(QStringLiteral("RX AA 5A")).isEmpty());
    // Each pass waits for one more query, so four of them are the read-back and three polls. Only
    // then is the count of settings meaningful: had the tool wanted to set the module again, it
    // had the time to.
    for (int i = 0; i < 4; ++i)
        QVERIFY(!sim.waitLine(QStringLiteral("RX AA 5C")).isEmpty());
    QCOMPARE(sim.log().count(QStringLiteral("RX AA 5A")), 1);

    sim.proc.write(swap.toUtf8() + '\n');
    QVERIFY(sim.proc.waitForBytesWritten(kWait));
    QVERIFY2(cli.waitFor(true, QStringLiteral("#2 ")),
             qPrintable(cli.all() + QStringLiteral("\n--- modsim\n") + sim.log()));
    QVERIFY2(cli.out.last().endsWith(QStringLiteral(" RF信道:05(426.42MHz) OK")), qPrintable(cli.all()));
    QCOMPARE(cli.count(false, QStringLiteral("模块已取下")), 0);

    cli.interrupt();
    QVERIFY(cli.finish());
    QCOMPARE(cli.count(true, QStringLiteral("#")), 2);
    const QStringList lines = logLines(log);
    QCOMPARE(lines.size(), 4); // header, two modules, the end of the last line
    // 星KV has no user data, hence the empty column between channel and OK. Its channel carries the
    // frequency and is not written as a formula, unlike the bare codes of QD_47A.
    QVERIFY(lines.at(2).endsWith(QStringLiteral(",\"=\"\"1234\"\"\",0A(0dBm),04(9600bps),05(426.42MHz),,OK,,")));
}

// The adapter pulled out and put back with the module still on: its read-back already
// holds the values, so it is said and not counted again; the next module is #2.
void tst_cli::seriesReplugSameModule()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter"));
    const QString log = dir.filePath(QStringLiteral("production.csv"));
    auto sim = std::make_unique<ModSim>();
    QVERIFY(sim->start({"--link", link}));
    Cli cli;
    cli.start({"--port", link, "series", "set", "netid=1234", "power=10", "airbaud=4", "channel=05", "--log", log});
    QVERIFY2(cli.waitFor(true, QStringLiteral("#1 ")), qPrintable(cli.all()));
    QVERIFY(cli.out.last().endsWith(QStringLiteral(" OK")));

    sim.reset(); // the adapter is pulled out, the module stays on it
    QVERIFY2(cli.waitFor(false, QStringLiteral("已断开")), qPrintable(cli.all()));
    sim = std::make_unique<ModSim>();
    // The new simulator starts with the values the series sets, as the module that stayed on the
    // adapter would have kept them. Without power and channel its defaults would differ and it
    // would be set again.
    QVERIFY(sim->start({"--link", link, "--net", "1234", "--power", "10", "--channel", "5", "--stdin-control"}));
    QVERIFY2(cli.waitFor(false, QStringLiteral("同一模块，已设置")), qPrintable(cli.all()));

    sim->proc.write("insert net=0009\n");
    QVERIFY(sim->proc.waitForBytesWritten(kWait));
    QVERIFY(!sim->waitLine(QStringLiteral("INSERTED")).isEmpty());
    // This has to be checked before number 2 is awaited, since setting that module puts an RX AA
    // 5A into the same log.
    QVERIFY2(!sim->log().contains(QStringLiteral("RX AA 5A")), qPrintable(sim->log())); // the same module was not set
    QVERIFY2(cli.waitFor(true, QStringLiteral("#2 ")), qPrintable(cli.all()));
    QVERIFY(cli.out.last().endsWith(QStringLiteral(" OK")));

    cli.interrupt();
    QVERIFY(cli.finish());
    QCOMPARE(cli.exitCode(), 0);
    QCOMPARE(cli.out.last(), QStringLiteral("结束：配置成功2个，失败0个"));
    QCOMPARE(cli.count(false, QStringLiteral("同一模块，已设置")), 1);
    QCOMPARE(logLines(log).size(), 4); // header, two modules, the end of the last line
}

void tst_cli::seriesLogRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "folder";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("device") << "device";
    QTest::newRow("read-only folder") << "readonly";
}

// A log that cannot be written stops the series before the port is opened (the port
// here does not even exist): exit 3, as the README and the man page say.
void tst_cli::seriesLogRefused()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("log.csv"));
    if (kind == QLatin1String("folder")) {
        path = dir.path();
    } else if (kind == QLatin1String("fifo")) {
        // Opening a FIFO for writing normally blocks until somebody reads it, and nobody does
        // here, so the tool has to turn it down rather than wait.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("device")) {
        path = QStringLiteral("/dev/null");
    } else {
        if (::geteuid() == 0)
            QSKIP("root writes into a read-only folder");
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    Cli cli;
    QVERIFY(cli.run({"--port", "/dev/yunfanrf-no-such-device", "series", "set", "netid=1234", "power=10", "airbaud=4",
                     "channel=05", "--log", path}));
    // Write permission is given back before the checks, since a failed one returns at once and
    // would leave the temporary folder read-only for its removal.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(cli.exitCode(), 3);
    // Exit code 3 also stands for a port that cannot be opened, and this port does not exist. The
    // log's path in the message shows which of the two was the reason.
    QVERIFY2(cli.err.join(QString()).contains(path), qPrintable(cli.all()));
}

// A disk already full: the log's header cannot be written. The series ends at once
// with exit 3, sends nothing, and leaves no empty file where the log would be.
void tst_cli::seriesLogCannotStartOnFullDisk()
{
#ifndef Q_OS_LINUX
    QSKIP("mounts a small tmpfs, which needs Linux");
#else
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("mounting a small file system is not allowed here");
    // Declared after dir, so it runs before dir is removed: the file system has to be gone from
    // the folder first. MNT_DETACH unmounts even while a file on it is still open.
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    QFile fill(dir.filePath(QStringLiteral("fill")));
    // Unbuffered, so that each write reaches the file system at once and its result tells whether
    // there was room. 64k hold at most 16 blocks of 4096 bytes, which keeps the loop short.
    QVERIFY(fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (fill.write(block) == block.size()) {}
    fill.close();
    const QString log = dir.filePath(QStringLiteral("log.csv"));
    ModSim sim;
    QVERIFY(sim.start({}));
    Cli cli;
    QVERIFY(cli.run({"--port", sim.pty, "--json", "series", "set", "netid=1234", "power=10", "airbaud=4", "channel=05",
                     "--log", log}));
    QCOMPARE(cli.exitCode(), 3);
    const QJsonObject o = lastJson(cli);
    QCOMPARE(o.value("result").toString(), QStringLiteral("log_failed"));
    QVERIFY2(o.value("message").toString().startsWith(QStringLiteral("无法写入日志文件") + log), qPrintable(cli.all()));
    QVERIFY(!QFileInfo::exists(log));
    QVERIFY(sim.log().indexOf(QStringLiteral("RX ")) < 0);
#endif
}

void tst_cli::seriesLogOnFullDisk_data()
{
    QTest::addColumn<bool>("fullAtStart");
    QTest::addColumn<int>("room"); // bytes left in the log's last page when the disk is full
    QTest::newRow("full before the first module") << true << 0;
    QTest::newRow("full during the series") << false << 0;
    // 20 bytes are less than a line needs, its time alone taking 19, so the write gets through in
    // part and there is something to cut back.
    QTest::newRow("room for part of a line") << false << 20;
}

// On a full disk the line of a module cannot be written: what part of it was written
// is cut back, the series gives the system's reason and stops (exit 3), rather than go
// on configuring modules that the log does not record.
void tst_cli::seriesLogOnFullDisk()
{
#ifndef Q_OS_LINUX
    QSKIP("mounts a small tmpfs, which needs Linux");
#else
    QFETCH(bool, fullAtStart);
    QFETCH(int, room);
    QTemporaryDir dir;
    const QByteArray mountPoint = QFile::encodeName(dir.path());
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("mounting a small file system is not allowed here");
    const auto unmount = qScopeGuard([&] { ::umount2(mountPoint.constData(), MNT_DETACH); });
    const QString log = dir.filePath(QStringLiteral("log.csv"));
    // A line of padding leaves room bytes in the log's last page; then every other page is taken.
    const auto fillDisk = [&] {
        QFile f(log);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
        // Fills up the current page except for room bytes. With a log of 300 bytes and room 20
        // that is 4096 - 20 - 300 = 3776, so the file ends at 4076, 20 short of the page.
        qint64 pad = 4096 - room - f.size() % 4096;
        // The padding ends in CR LF and so needs two bytes at least. If less is left, or the
        // result is negative, a whole page more is added: at 4090 bytes with room 20, -14 becomes
        // 4082 and the file ends at 8172, again 20 short.
        if (pad < 2)
            pad += 4096;
        QCOMPARE(f.write(QByteArray(pad - 2, 'x') + "\r\n"), pad);
        f.close();
        QFile fill(dir.filePath(QStringLiteral("fill")));
        QVERIFY(fill.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (fill.write(block) == block.size()) {}
    };
    if (fullAtStart) {
        QFile f(log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The header is there already, so the series adds to this log and meets the full disk only
        // with its first module's line.
        QVERIFY(f.write(toGbk(csvHeader())) > 0);
        f.close();
        fillDisk();
    }

    ModSim sim;
    QVERIFY(sim.start({"--stdin-control"}));
    Cli cli;
    cli.start({"--port", sim.pty, "series", "set", "netid=1234", "power=10", "airbaud=4", "channel=05", "--log", log});
    if (!fullAtStart) {
        // The disk may be filled only now: earlier, the first module's own line would be the one
        // that fails.
        QVERIFY2(cli.waitFor(false, QStringLiteral("请取下模块")), qPrintable(cli.all())); // its line is written
        fillDisk();
        sim.proc.write("insert net=0009\n");
        QVERIFY(sim.proc.waitForBytesWritten(kWait));
    }
    // Taken with the disk already full, so that any byte more at the end would be the remains of a
    // line.
    const qint64 before = QFileInfo(log).size();
    QVERIFY(cli.finish());
    QVERIFY2(cli.exitCode() == 3, qPrintable(cli.all()));
    const QString err = cli.err.join(QLatin1Char('\n'));
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOSPC));
    QVERIFY2(err.contains(QStringLiteral("日志文件%1写入失败（%2）：已停止").arg(log, reason)), qPrintable(cli.all()));
    // The module was set all the same: its line, then the line that says its record is
    // missing, and the summary counts it apart.
    const int index = fullAtStart ? 1 : 2;
    QVERIFY(cli.out.at(cli.out.size() - 3).startsWith(QStringLiteral("[%1] #%2 ").arg(sim.pty).arg(index)));
    QCOMPARE(cli.out.at(cli.out.size() - 2), QStringLiteral("[%1] #%2 已设置，但记录未能写入").arg(sim.pty).arg(index));
    // The unrecorded module is counted among the configured ones as well: in the longer run two
    // were set and one of these two is missing from the log.
    QCOMPARE(cli.out.last(),
             fullAtStart ? QStringLiteral("结束：配置成功1个，失败0个，其中1个未记录")
                         : QStringLiteral("结束：配置成功2个，失败0个，其中1个未记录"));
    QCOMPARE(QFileInfo(log).size(), before); // nothing half-written
#endif
}

// QCoreApplication is enough, as no window is made, so the tests run without a display. The moc
// output is included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_cli)
#include "tst_cli.moc"
