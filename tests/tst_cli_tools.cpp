// yunfanrf-cli's production tools: the device list and the choice of the adapter,
// the search for the module's line settings against a simulator that answers at one
// speed only, settings files, and the messages in the user's language.
#include "cli/CliLanguage.h"
#include "cli/CliOptions.h"
#include "cli/PortsCommand.h"
#include "core/TextFile.h"
#include "kit/CliProcess.h"
#include "kit/ModSim.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Builds a device record from literals so that the port tests need no hardware. The location is
// the name behind "/dev/", so a Windows port has to overwrite it afterwards. With the ids left out
// the record has no vendor id, which is how these tests describe a port that is not a USB adapter.
SerialDeviceInfo device(const QString &name, std::optional<quint16> vid = std::nullopt,
                        std::optional<quint16> pid = std::nullopt, const QString &description = QString(),
                        const QString &maker = QString(), const QString &serial = QString())
{
    SerialDeviceInfo d;
    d.portName = name;
    d.systemLocation = QStringLiteral("/dev/") + name;
    d.vendorId = vid;
    d.productId = pid;
    d.description = description;
    d.manufacturer = maker;
    d.serialNumber = serial;
    return d;
}

// A vendor id is what tells a USB adapter from a built-in port here. One device that has it is
// enough, and an empty device list gives false.
bool machineHasUsbAdapter()
{
    for (const SerialDeviceInfo &d : systemSerialDevices(0)) {
        if (d.vendorId)
            return true;
    }
    return false;
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a test once for each row of the
// slot with the same name and "_data" behind it. The class has no fields, so tests pass nothing to
// each other: each one that needs a simulator, a temporary folder or a program creates its own,
// and these end with the test.
class tst_cli_tools : public QObject {
    Q_OBJECT
private slots:
    void portListing();
    void adapterChoice_data();
    void adapterChoice();
    void portsOfThisMachine();
    void portLeftOutWithoutAdapter();

    void detectFindsTheOnlySpeed();
    void detectCannotTellQdFromKvl();
    void detectNeverRecommendsARuledOutType();
    void detectNothingAnswers();

    void presetFromOneModuleToTheNext();
    void badPresetSendsNothing_data();
    void badPresetSendsNothing();
    void seriesFromPreset();

    void languageOfTheLocale_data();
    void languageOfTheLocale();
    void messagesInEnglish_data();
    void messagesInEnglish();
    void programSpeaksTheLocale();

    void shortOptions_data();
    void shortOptions();
    void usageNamesTheCommandsOfAnOption_data();
    void usageNamesTheCommandsOfAnOption();
    void bellChoice_data();
    void bellChoice();
    void seriesEnds_data();
    void seriesEnds();
    void seriesTallyInJson();
    void seriesRetries_data();
    void seriesRetries();
    void seriesEndRefused_data();
    void seriesEndRefused();
};

// Takes one set of devices through its three forms, the sorted rows, the text lines and the JSON
// object, then repeats the points where Windows differs.
void tst_cli_tools::portListing()
{
    // The devices are given in an order that is not the expected one: the UART stands first and
    // ttyUSB1 before ttyUSB0. The checks below can therefore only pass if portRows sorts.
    const QList<SerialDeviceInfo> devices = {
        device(QStringLiteral("ttyS0")),
        device(QStringLiteral("ttyUSB1"), 0x0403, 0x6001, QStringLiteral("FT232R USB UART"), QStringLiteral("FTDI"),
               QStringLiteral("A10K3XYZ")),
        device(QStringLiteral("ttyUSB0"), 0x1a86, 0x7523, QStringLiteral("USB Serial")),
    };
    // A link belongs to the device whose location is its target. The links stand in another order
    // than the devices, so pairing them by position would give ttyS0 the link of ttyUSB0.
    const QList<SerialLink> links = {
        {QStringLiteral("/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0"), QStringLiteral("/dev/ttyUSB0")},
        {QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"),
         QStringLiteral("/dev/ttyUSB1")},
    };
    const QList<PortRow> rows = portRows(devices, links, PortPlatform::Linux);
    // In the order COMn counts them: USB adapters first, by name.
    QCOMPARE(rows.size(), qsizetype(3));
    QCOMPARE(rows.at(0).info.portName, QStringLiteral("ttyUSB0"));
    // The COM number is the place in the sorted list, counted from 1: ttyUSB0 is COM1, ttyUSB1 is
    // COM2 and ttyS0 is COM3, although ttyS0 came first in the input.
    QCOMPARE(rows.at(0).comName, QStringLiteral("COM1"));
    QCOMPARE(rows.at(2).info.portName, QStringLiteral("ttyS0"));
    // A device takes two lines, and one more for its link: 3 + 3 + 2 gives the eight lines here. A
    // detail the device does not have is printed as "-", so the line keeps its four labels.
    QCOMPARE(portLines(rows),
             (QStringList{
                 QStringLiteral("/dev/ttyUSB0  (COM1)"),
                 QStringLiteral("    描述：USB Serial  制造商：-  USB：1a86:7523  序列号：-"),
                 QStringLiteral("    /dev/serial/by-id/usb-1a86_USB_Serial-if00-port0"),
                 QStringLiteral("/dev/ttyUSB1  (COM2)"),
                 QStringLiteral("    描述：FT232R USB UART  制造商：FTDI  USB：0403:6001  序列号：A10K3XYZ"),
                 QStringLiteral("    /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"),
                 QStringLiteral("/dev/ttyS0  (COM3)"),
                 QStringLiteral("    描述：-  制造商：-  USB：-  序列号：-"),
             }));
    // Row 1 is ttyUSB1 after the sorting. The ids are text of four hex digits with the leading
    // zero kept, so 0x0403 becomes "0403" both alone and within "0403:6001". The whole object is
    // compared, so a key added to the report or taken from it has to be changed here too.
    QCOMPARE(portJson(rows.at(1)),
             (QJsonObject{{"name", "ttyUSB1"},
                          {"device", "/dev/ttyUSB1"},
                          {"description", "FT232R USB UART"},
                          {"manufacturer", "FTDI"},
                          {"serial_number", "A10K3XYZ"},
                          {"usb", true},
                          {"usb_id", "0403:6001"},
                          {"vendor_id", "0403"},
                          {"product_id", "6001"},
                          {"com_name", "COM2"},
                          {"by_id", QJsonArray{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0"}}}));
    // Windows has its own names, no COMn of ours, and users know COM4, not \\.\COM4.
    SerialDeviceInfo com4 = device(QStringLiteral("COM4"), 0x10c4, 0xea60, QStringLiteral("CP210x (COM4)"));
    // Replaces the "/dev/COM4" that device() has set. Without the C++ escapes the text is
    // \\.\COM4, the form in which Windows opens a port.
    com4.systemLocation = QStringLiteral("\\\\.\\COM4");
    const QList<PortRow> windows = portRows({com4}, {}, PortPlatform::Windows);
    QVERIFY(windows.first().comName.isEmpty());
    QCOMPARE(portLines(windows).first(), QStringLiteral("COM4"));
    // The choice of the adapter gives the name the user knows, while the JSON report checked next
    // keeps the full device path. The two must not be made the same.
    QCOMPARE(onlyUsbAdapter(windows).port, QStringLiteral("COM4"));
    QCOMPARE(portJson(windows.first()).value(QStringLiteral("device")).toString(), QStringLiteral("\\\\.\\COM4"));
}

// Each row gives the devices and links of a machine and what the choice makes of them. An empty
// port column means that no adapter could be chosen, and the last column then holds an error
// instead of a note.
void tst_cli_tools::adapterChoice_data()
{
    QTest::addColumn<QList<SerialDeviceInfo>>("devices");
    QTest::addColumn<QList<SerialLink>>("links");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("said"); // the note, or the error

    // The notes below call this device CH340 though its description is "USB Serial", and the next
    // one CP210x though its description is "CP2102". The chip name in the note is therefore not
    // the description copied.
    const SerialDeviceInfo ch340 = device(QStringLiteral("ttyUSB0"), 0x1a86, 0x7523, QStringLiteral("USB Serial"));
    const SerialDeviceInfo cp210x = device(QStringLiteral("ttyUSB1"), 0x10c4, 0xea60, QStringLiteral("CP2102"));
    const SerialDeviceInfo uart = device(QStringLiteral("ttyS0"));
    const SerialLink byId{QStringLiteral("/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0"),
                          QStringLiteral("/dev/ttyUSB0")};
    // The port returned is the link under by-id, while the note names /dev/ttyUSB0, the device as
    // the user sees it. The next row has no link and falls back to the device path for both.
    QTest::newRow("one adapter, by its stable name")
        << QList<SerialDeviceInfo>{uart, ch340} << QList<SerialLink>{byId} << byId.link
        << QStringLiteral("未指定 --port，使用唯一的USB串口设备/dev/ttyUSB0（CH340）");
    QTest::newRow("one adapter without a link")
        << QList<SerialDeviceInfo>{cp210x} << QList<SerialLink>{} << QStringLiteral("/dev/ttyUSB1")
        << QStringLiteral("未指定 --port，使用唯一的USB串口设备/dev/ttyUSB1（CP210x）");
    QTest::newRow("a UART only") << QList<SerialDeviceInfo>{uart} << QList<SerialLink>{} << QString()
                                 << QStringLiteral(
                                        "没有找到USB串口设备，请用 --port 指定端口（yunfanrf-cli ports 列出串口设备）");
    // ttyUSB1 is passed first, yet the error names ttyUSB0 first: the message follows the sorted
    // rows. With two adapters none is taken, even though both would be usable.
    QTest::newRow("two adapters") << QList<SerialDeviceInfo>{cp210x, ch340} << QList<SerialLink>{} << QString()
                                  << QStringLiteral(
                                         "有2个USB串口设备（/dev/ttyUSB0、/dev/ttyUSB1），请用 --port 选择一个");
}

void tst_cli_tools::adapterChoice()
{
    QFETCH(QList<SerialDeviceInfo>, devices);
    QFETCH(QList<SerialLink>, links);
    QFETCH(QString, port);
    QFETCH(QString, said);
    const AdapterChoice c = onlyUsbAdapter(portRows(devices, links, PortPlatform::Linux));
    QCOMPARE(c.port, port);
    // The port column selects the field to compare: the error when no port is expected, the note
    // when there is one.
    QCOMPARE(port.isEmpty() ? c.error : c.note, said);
}

// What is attached differs from machine to machine, so only the number of ports is compared with
// what this process finds itself. An adapter plugged in or pulled out between the two counts would
// make the test fail.
void tst_cli_tools::portsOfThisMachine()
{
    Cli cli;
    QVERIFY(cli.run({"--json", "ports"}));
    QCOMPARE(cli.exitCode(), 0);
    const QJsonObject o = lastJson(cli);
    QCOMPARE(o.value("command").toString(), QStringLiteral("ports"));
    QCOMPARE(o.value("ports").toArray().size(), systemSerialDevices(0).size());
    Cli lines;
    QVERIFY(lines.run({"ports"}));
    QCOMPARE(lines.exitCode(), 0);
    // Asked of a machine without serial devices too: the text form has to print at least one line
    // even then.
    QVERIFY(!lines.out.isEmpty());
}

void tst_cli_tools::portLeftOutWithoutAdapter()
{
    if (machineHasUsbAdapter())
        QSKIP("this machine has a USB serial adapter: yunfanrf-cli would take it");
    Cli cli;
    QVERIFY(cli.run({"query"}));
    // Exit code 2 stands for a command that is refused before the module is spoken to, as in the
    // settings file and bell tests below. Exit code 1 is for work that was tried and failed.
    QCOMPARE(cli.exitCode(), 2);
    // The second half, after the colon, is the same text that onlyUsbAdapter returns for "a UART
    // only" in adapterChoice. A change of that wording has to be made in both places.
    QCOMPARE(cli.err,
             QStringList{QStringLiteral("yunfanrf-cli: 命令 query 需要 --port DEVICE：没有找到USB串口设备，"
                                        "请用 --port 指定端口（yunfanrf-cli ports 列出串口设备）")});
}

// The factory's first step: which speed and mode does this module answer at? Then the
// options printed are the ones that work.
void tst_cli_tools::detectFindsTheOnlySpeed()
{
    REQUIRE_PTY();
    ModSim sim;
    // The module answers at one speed and in one mode only, so the search has to get past every
    // setting it tries before this one.
    QVERIFY(sim.start({"--only-baud", "19200", "--only-mode", "B"}));
    Cli cli;
    QVERIFY(cli.run({"--port", sim.pty, "detect"}));
    QVERIFY2(cli.exitCode() == 0, qPrintable(cli.all()));
    // The expected line is built once and used three times: as the last line of the text output,
    // as arguments of a real query, and as the "options" value of the JSON report.
    const QString options = QStringLiteral("--port %1 --baud 19200 --mode B --type KV").arg(sim.pty);
    QCOMPARE(cli.out,
             (QStringList{QStringLiteral("找到模块：19200bps，模式B"), QStringLiteral("模块类型：星KV"),
                          QStringLiteral("模块版本号：V1.0.."), options}));
    // The progress on standard error, one line per setting tried.
    QCOMPARE(cli.err.value(0), QStringLiteral("自动识别：正在尝试9600bps、模式A（1/14）…"));
    // The search stops at the first setting that answers. 19200 in mode B is the twelfth of the
    // 14, so there are twelve progress lines and the last two settings are never tried.
    QCOMPARE(cli.count(false, QStringLiteral("自动识别：正在尝试")), 12);
    // The simulator logs a frame that reaches it at the wrong setting as GARBLED. The first such
    // line has to name 9600 and mode A, the same setting as the first progress line, which shows
    // that the port was really switched to what the message says.
    QVERIFY(sim.waitLine(QStringLiteral("GARBLED")).startsWith(QLatin1String("GARBLED baud=9600 mode=A AA 5C")));

    Cli query;
    // The printed line is split at its spaces and handed back as arguments, as if the user had
    // copied it. This relies on the port's path having no space in it.
    QVERIFY(query.run(options.split(QLatin1Char(' ')) + QStringList{"query"}));
    QVERIFY2(query.exitCode() == 0, qPrintable(query.all()));
    QCOMPARE(query.out.value(0), QStringLiteral("组网ID:0000"));

    Cli json;
    QVERIFY(json.run({"--port", sim.pty, "--timeout", "200", "--json", "detect"}));
    const QJsonObject o = lastJson(json);
    QCOMPARE(o.value("result").toString(), QStringLiteral("ok"));
    QCOMPARE(o.value("baud").toInt(), 19200);
    QCOMPARE(o.value("mode").toString(), QStringLiteral("B"));
    QCOMPARE(o.value("type").toString(), QStringLiteral("星KV"));
    QCOMPARE(o.value("type_told_apart").toBool(), true);
    QCOMPARE(o.value("options").toString(), options);
    // One entry for each setting tried, in order, so the one that answered is the last, at index
    // 11. It carries the received bytes as text.
    QCOMPARE(o.value("tries").toArray().size(), 12);
    QCOMPARE(o.value("tries").toArray().at(11).toObject(),
             (QJsonObject{{"baud", 19200},
                          {"mode", "B"},
                          {"answered", true},
                          {"received", "AA 5C 00 00 00 00 00 1E 00 04 00 14 00 00 00 12 00 4E"}}));
}

void tst_cli_tools::detectCannotTellQdFromKvl()
{
    REQUIRE_PTY();
    ModSim sim;
    QVERIFY(sim.start({"--type", "QD_47A"}));
    // The user's 星KV is ruled out by the version answer; QD_47A and 星KVL remain.
    Cli cli;
    // No --type is given, so the user's type is the default 星KV. The version answer excludes it,
    // and two types are left that the replies cannot tell apart.
    QVERIFY(cli.run({"--port", sim.pty, "detect"}));
    QVERIFY2(cli.exitCode() == 0, qPrintable(cli.all()));
    QCOMPARE(cli.out,
             (QStringList{
                 QStringLiteral("找到模块：9600bps，模式A"),
                 QStringLiteral("模块类型可能是QD_47A或星KVL（回复不能区分），请按模块选 --type QD 或 --type KVL"),
                 QStringLiteral("模块版本号：1.23"), QStringLiteral("--port %1 --baud 9600 --mode A").arg(sim.pty)}));
    // The user's own choice among them stands.
    Cli kvl;
    QVERIFY(kvl.run({"--port", sim.pty, "--type", "KVL", "detect"}));
    QCOMPARE(kvl.out.value(1), QStringLiteral("模块类型无法区分（QD_47A、星KVL），按星KVL"));
    QCOMPARE(kvl.out.value(3), QStringLiteral("--port %1 --baud 9600 --mode A --type KVL").arg(sim.pty));
}

// A module whose values fit no type, and whose numeric version rules out the user's
// 星KV: no --type is recommended rather than the one the evidence rules out.
void tst_cli_tools::detectNeverRecommendsARuledOutType()
{
    REQUIRE_PTY();
    ModSim sim;
    // The channel is set to a value that fits no type, so the values cannot settle the type, and
    // the version answer is all that is left to judge the user's choice by.
    QVERIFY(sim.start({"--type", "QD_47A", "--channel", "0x80"}));
    Cli cli;
    QVERIFY(cli.run({"--port", sim.pty, "--type", "KV", "detect"}));
    // The exit code is still 0: speed and mode were found, and only the type stays open.
    QVERIFY2(cli.exitCode() == 0, qPrintable(cli.all()));
    QCOMPARE(cli.out.value(1), QStringLiteral("回复的参数不符合任何模块类型，版本回复表明不是星KV，请按模块选 --type"));
    QCOMPARE(cli.out.last(), QStringLiteral("--port %1 --baud 9600 --mode A").arg(sim.pty));
}

void tst_cli_tools::detectNothingAnswers()
{
    REQUIRE_PTY();
    ModSim sim;
    QVERIFY(sim.start({"--silent"}));
    Cli cli;
    // The report is printed for a failed search as well. It lists all 14 settings, since no answer
    // ended the search early, and the error still goes to standard error although --json is given.
    QVERIFY(cli.run({"--port", sim.pty, "--timeout", "100", "--json", "detect"}));
    QCOMPARE(cli.exitCode(), 1);
    const QJsonObject o = lastJson(cli);
    QCOMPARE(o.value("result").toString(), QStringLiteral("not_found"));
    QCOMPARE(o.value("tries").toArray().size(), 14);
    QCOMPARE(cli.err.last(), QStringLiteral("yunfanrf-cli: 自动识别失败：各波特率和USB模式下模块都没有响应"));
}

// A golden module's settings saved, then set on a factory-fresh one; a value on the
// command line wins over the file's.
void tst_cli_tools::presetFromOneModuleToTheNext()
{
    REQUIRE_PTY();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("line3.ini"));
    {
        // The simulator of the first module lives only within this block, so the file is the one
        // thing that carries the values over to the next module.
        ModSim golden;
        QVERIFY(golden.start({"--net", "1234", "--power", "10", "--channel", "5"}));
        Cli save;
        QVERIFY(save.run({"--port", golden.pty, "query", "--save", file}));
        QVERIFY2(save.exitCode() == 0, qPrintable(save.all()));
        // The note about the file is all there is on standard error. The values themselves go to
        // standard output, which can be piped on without the note in it.
        QCOMPARE(save.err, QStringList{QStringLiteral("参数已保存到%1").arg(file)});
    }
    // Compared byte for byte, because the encoding and the line ends belong to the format: the
    // text is GBK, not UTF-8, and lines end with CR LF. Power and air baud carry a readable
    // meaning after the colon, and the set below has to read "10: 0dBm" back as 10.
    QCOMPARE(readFileBytes(file),
             toGbk(QStringLiteral("[Module]\r\nType=星KV\r\nNetID=1234\r\nPower=10: 0dBm\r\n"
                                  "AirBaud=4: 9600bps\r\nChannel=05\r\n")));

    ModSim fresh;
    QVERIFY(fresh.start({}));
    Cli set;
    QVERIFY(set.run({"--port", fresh.pty, "set", "--from", file}));
    QVERIFY2(set.exitCode() == 0, qPrintable(set.all()));
    // The file holds the power as decimal 10, while the read-out shows it in hex as 0A. The
    // channel is hex in both, so 05 stays 05.
    QCOMPARE(set.out,
             (QStringList{"组网ID:1234", "RF Power:0A(0dBm)", "波特率:04(9600bps)", "RF信道:05(426.42MHz)", "OK"}));
    // Looks at what the module itself holds, not only at what the program printed about it. The
    // simulator shows the power in decimal, hence 10 here and 0A above.
    QVERIFY(!fresh.waitLine(QStringLiteral("STATE id=0000 net=1234 power=10 baud=4 channel=5")).isEmpty());

    Cli over;
    // The network ID and the channel are in the file and on the command line, and the command line
    // wins for those two alone. Power stays 0A from the file. One channel step is 0.5 MHz, so 06
    // gives 426.92 MHz where the file's 05 gave 426.42 MHz.
    QVERIFY(over.run({"--port", fresh.pty, "--json", "set", "--from", file, "netid=4321", "channel=06"}));
    QVERIFY2(over.exitCode() == 0, qPrintable(over.all()));
    QCOMPARE(lastJson(over).value("fields").toObject().value("net_id").toString(), QStringLiteral("4321"));
    QCOMPARE(lastJson(over).value("fields").toObject().value("channel").toString(), QStringLiteral("06(426.92MHz)"));
    QCOMPARE(lastJson(over).value("fields").toObject().value("power").toString(), QStringLiteral("0A(0dBm)"));
}

void tst_cli_tools::badPresetSendsNothing_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QStringList>("args");   // %1 stands for the file
    QTest::addColumn<QString>("error");      // %1 stands for the file

    // The channel is hex: 29 is 41 and the highest one allowed, 28, is 40, so this is the first
    // value beyond the range. Channel is the fourth line of the file, which is the line the error
    // names.
    QTest::newRow("channel out of range")
        << toGbk(QStringLiteral("[Module]\r\nType=星KV\r\nNetID=1234\r\nChannel=29\r\n"))
        << QStringList{"set", "--from", "%1"}
        << "yunfanrf-cli: 参数文件%1第4行：输入错误，(星KV)模块【通讯信道】范围应该是0~28之间（16进制）";
    // The clash only arises because --type is given. Without it the type of the file is taken, as
    // seriesFromPreset shows.
    QTest::newRow("file of another type")
        << toGbk(QStringLiteral("[Module]\r\nType=QD_47A\r\nNetID=1234\r\n"))
        << QStringList{"--type", "KV", "set", "--from", "%1"}
        << "yunfanrf-cli: 参数文件%1第2行：文件中的模块类型是QD_47A，当前模块类型是星KV";
    // Network ID, power and air baud are there and only the channel is not. A file may leave
    // values out, but then the command line has to give them, so the error names the argument to
    // add.
    QTest::newRow("a value the file lacks")
        << toGbk(QStringLiteral("[Module]\r\nType=星KV\r\nNetID=1234\r\nPower=30\r\nAirBaud=4\r\n"))
        << QStringList{"set", "--from", "%1"} << "yunfanrf-cli: set 缺少 channel=HH";
    QTest::newRow("no such file") << QByteArray() << QStringList{"set", "--from", "%1"}
                                  << "yunfanrf-cli: 参数文件%1不存在";
    // The folder is checked before the query goes out. Otherwise the module would be read first
    // and the values lost when the file could not be written.
    QTest::newRow("save into a folder that is not there")
        << QByteArray() << QStringList{"query", "--save", "%1/bench/line3.ini"}
        << "yunfanrf-cli: 参数文件%1/bench/line3.ini的文件夹不存在";
    // The file does not exist here either, yet the error is about the option: the command line is
    // judged before the file is looked for.
    QTest::newRow("--from with query")
        << QByteArray() << QStringList{"query", "--from", "%1"}
        << "yunfanrf-cli: 选项 --from 只用于 set、series set 和 series check（yunfanrf-cli --help 查看用法）";
}

void tst_cli_tools::badPresetSendsNothing()
{
    REQUIRE_PTY();
    QFETCH(QByteArray, content);
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.ini"));
    // An empty content means that no file is written, which the "no such file" row depends on. It
    // cannot be used to test a file of zero length.
    if (!content.isEmpty())
        QVERIFY(writeFileBytes(file, content));
    // The path is known only now that the folder exists, so it is put in for %1 in the arguments
    // here and in the expected error below.
    for (QString &a : args)
        a.replace(QStringLiteral("%1"), file);

    ModSim sim;
    QVERIFY(sim.start({}));
    Cli cli;
    QVERIFY(cli.run(QStringList{"--port", sim.pty} + args));
    QCOMPARE(cli.exitCode(), 2);
    // The list is compared as a whole, so one mistake has to give exactly one line on standard
    // error, and nothing on standard output.
    QCOMPARE(cli.err, QStringList{error.replace(QStringLiteral("%1"), file)});
    QVERIFY(cli.out.isEmpty());
    Cli query;
    // That nothing was sent cannot be seen by waiting for it. A query gives the simulator's log a
    // certain entry instead: had the refused command sent a setting, the first RX line would begin
    // with AA 5A and not with AA 5C.
    QVERIFY(query.run({"--port", sim.pty, "query"}));
    // The first frame the module saw is this query's: nothing was sent before.
    QCOMPARE(sim.waitLine(QStringLiteral("RX ")),
             QStringLiteral("RX AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80"));
}

void tst_cli_tools::seriesFromPreset()
{
    REQUIRE_PTY();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("line.ini"));
    // The air baud is written as "9600bps" here and not as its number. It has to be understood as
    // well, and comes out as 04(9600bps) in the module's line.
    QVERIFY(writeFileBytes(file,
                           toGbk(QStringLiteral("[Module]\r\nType=QD_47A\r\nNetID=1234\r\nPower=6\r\n"
                                                "AirBaud=9600bps\r\nChannel=10\r\n"))));
    ModSim sim;
    QVERIFY(sim.start({"--type", "QD_47A", "--stdin-control"}));
    // The file's type is taken, since --type is not given.
    Cli cli;
    cli.start({"--port", sim.pty, "series", "set", "--from", file});
    QVERIFY2(cli.waitFor(true, QStringLiteral("#1 ")), qPrintable(cli.all()));
    QVERIFY2(cli.out.last().endsWith(QStringLiteral(" 模块ID:0000 组网ID:1234 RF Power:06(0dbm) 波特率:04(9600bps) "
                                                    "RF信道:10 OK")),
             qPrintable(cli.all()));
    // Without --count the series goes on waiting for modules, so it has to be interrupted. The
    // exit code is still 0, since the one module it set was OK.
    cli.interrupt();
    QVERIFY(cli.finish());
    QCOMPARE(cli.exitCode(), 0);
}

// LC_ALL comes before LC_MESSAGES, and that before LANG. An empty value counts as not set, so the
// next one is asked. Only the language part matters: zh_TW.Big5 and zh_SG.UTF-8 are Chinese
// whatever the country or encoding.
void tst_cli_tools::languageOfTheLocale_data()
{
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<QString>("lcMessages");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("LANG zh_CN") << ""
                                << ""
                                << "zh_CN.UTF-8" << true;
    QTest::newRow("LANG zh_TW") << ""
                                << ""
                                << "zh_TW.Big5" << true;
    QTest::newRow("LANG en_US") << ""
                                << ""
                                << "en_US.UTF-8" << false;
    QTest::newRow("C") << ""
                       << ""
                       << "C.UTF-8" << false;
    QTest::newRow("nothing set") << ""
                                 << ""
                                 << "" << false;
    QTest::newRow("LC_MESSAGES before LANG") << ""
                                             << "zh_CN.UTF-8"
                                             << "en_GB.UTF-8" << true;
    // Both of the other variables say Chinese, so this row fails if either of them is asked before
    // LC_ALL.
    QTest::newRow("LC_ALL first") << "en_US.UTF-8"
                                  << "zh_CN.UTF-8"
                                  << "zh_CN.UTF-8" << false;
    QTest::newRow("LC_ALL zh") << "zh_SG.UTF-8"
                               << ""
                               << "de_DE.UTF-8" << true;
}

void tst_cli_tools::languageOfTheLocale()
{
    QFETCH(QString, lcAll);
    QFETCH(QString, lcMessages);
    QFETCH(QString, lang);
    QFETCH(bool, chinese);
    // Takes the place of the real environment, so the rows do not depend on the machine's locale
    // and nothing has to be restored. The name is turned into a QByteArray because == on two char
    // pointers would compare addresses, not text.
    const auto env = [&](const char *name) {
        const QByteArray n(name);
        return n == "LC_ALL" ? lcAll : n == "LC_MESSAGES" ? lcMessages : n == "LANG" ? lang : QString();
    };
    // Compared as a yes or no, so a false row asks only that the language is not Chinese.
    QCOMPARE(cliLanguageFrom(env) == CliLanguage::Chinese, chinese);
}

// Each row is a whole message as the program says it. Numbers, paths, program names and options
// pass through unchanged, and so does the type name 星KV, so a Chinese character in an English line
// is not by itself a sign of a gap.
void tst_cli_tools::messagesInEnglish_data()
{
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");
    QTest::newRow("a result") << "查询完成."
                              << "Query done.";
    QTest::newRow("a field check") << "输入错误，(星KV)模块【通讯信道】范围应该是0~40之间"
                                   << "Invalid input: the RF channel of 星KV modules lies between 0 and 40";
    // The reason in brackets is a message of its own within the message and has to be translated
    // along with it. The full-width brackets around it become plain ones with a space before them.
    QTest::newRow("a port and its reason") << "端口/dev/ttyUSB0无法打开（被其他程序占用：minicom，进程号1234）"
                                           << "Cannot open port /dev/ttyUSB0 (in use by minicom, process 1234)";
    QTest::newRow("a failure and its reason") << "设置后查询失败，回复不是查询的应答（命令字节5B）"
                                              << "The query after the setting failed: the reply does not answer "
                                                 "the query (command byte 5B)";
    QTest::newRow("usage") << "未知选项：--speed（yunfanrf-cli --help 查看用法）"
                           << "unknown option: --speed (yunfanrf-cli --help shows the usage)";
    QTest::newRow("a read-out line") << "RF信道:14(433.92MHz)"
                                     << "RF channel:14(433.92MHz)";
    QTest::newRow("a value the type does not know") << "RF Power:1E(返回参数错误)"
                                                    << "RF Power:1E(invalid in the reply)";
    // A line put together from many parts: index, time and values stay as they are, while every
    // label and both differences within the brackets are translated. The separators between the
    // differences change as well.
    QTest::newRow("a series line")
        << "#2 09:14:09 模块版本号：2.10 组网ID:0001 RF信道:64 "
           "FAIL（组网ID:应为1234，回读为0001；RF信道:应为10，回读为64）"
        << "#2 09:14:09 Version: 2.10 Network ID:0001 RF channel:64 FAIL (Network ID: should be 1234, read back 0001; "
           "RF channel: should be 10, read back 64)";
    QTest::newRow("a port that is back, held")
        << "端口/dev/ttyUSB0无法重新打开（被其他程序占用：minicom，进程号1234），继续等待…"
        << "Port /dev/ttyUSB0 cannot be opened again (in use by minicom, process 1234); still waiting…";
    QTest::newRow("the tally") << "结束：配置成功11个，失败1个"
                               << "End: 11 set, 1 failed";
    QTest::newRow("a retry") << "#3 第1次重试（设置后查询失败，模块没有响应）"
                             << "#3 retry 1 (The query after the setting failed: no answer from the module)";
    QTest::newRow("the running tally") << "已完成 12：成功 11，失败 1"
                                       << "Done 12: 11 OK, 1 failed";
    QTest::newRow("a settings file") << "参数文件/tmp/a.ini第3行：输入错误，【网络ID项】必须是四位的16进制"
                                     << "Settings file /tmp/a.ini, line 3: Invalid input: the network ID must be four "
                                        "hex digits";
    QTest::newRow("two types left") << "模块类型可能是QD_47A或星KVL（回复不能区分），请按模块选 --type QD 或 --type KVL"
                                    << "The module type may be QD_47A or 星KVL (the replies do not tell): choose "
                                       "--type QD or --type KVL for your module";
    QTest::newRow("the search") << "自动识别完成：19200bps，模式B，模块类型星KV"
                                << "Detected: 19200 bit/s, mode B, module type 星KV";
    // What is not known stays whole, never half translated: the analysis dialog's rows.
    QTest::newRow("an analysis row") << "02  5C  0x5C(92)    0x5A /5E（命令字节）【5A代表断电也保存】  查询"
                                     << "02  5C  0x5C(92)    0x5A /5E（命令字节）【5A代表断电也保存】  查询";
    QTest::newRow("no Chinese") << "AA 5B 00 00 00 00 00 1E 00 04 00 14 00 00 00 12 00 4D"
                                << "AA 5B 00 00 00 00 00 1E 00 04 00 14 00 00 00 12 00 4D";
}

void tst_cli_tools::messagesInEnglish()
{
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    QCOMPARE(inEnglish(chinese), english);
}

// The same commands in both languages: the lines differ, the JSON reports do not.
void tst_cli_tools::programSpeaksTheLocale()
{
    REQUIRE_PTY();
    ModSim sim;
    QVERIFY(sim.start({}));
    Cli en;
    en.setLocale(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    QVERIFY(en.run({"--port", sim.pty, "query"}));
    QCOMPARE(
        en.out,
        (QStringList{"Network ID:0000", "RF Power:1E(20dBm)", "Air baud:04(9600bps)", "RF channel:14(433.92MHz)"}));
    Cli bad;
    // The locale "C" gives English too. The two-digit network ID makes the command fail on its
    // arguments, which covers the language of an error, while the runs before and after it cover
    // that of a read-out.
    bad.setLocale(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    QVERIFY(bad.run({"--port", sim.pty, "set", "netid=12", "power=1", "airbaud=4", "channel=05"}));
    QCOMPARE(bad.err, QStringList{"yunfanrf-cli: Invalid input: the network ID must be four hex digits"});
    Cli zh;
    zh.setLocale(QStringLiteral("LC_MESSAGES"), QStringLiteral("zh_CN.UTF-8"));
    QVERIFY(zh.run({"--port", sim.pty, "query"}));
    QCOMPARE(zh.out.value(0), QStringLiteral("组网ID:0000"));

    // One command that works and one that is refused, so both kinds of report are compared between
    // the languages.
    for (const QStringList &args :
         {QStringList{"query"}, QStringList{"set", "netid=12", "power=1", "airbaud=4", "channel=05"}}) {
        QJsonObject reports[2];
        // Report 0 is made under the English locale and report 1 under the Chinese one.
        for (int i = 0; i < 2; ++i) {
            Cli json;
            json.setLocale(QStringLiteral("LANG"), i ? QStringLiteral("zh_CN.UTF-8") : QStringLiteral("en_US.UTF-8"));
            QVERIFY(json.run(QStringList{"--port", sim.pty, "--json"} + args));
            reports[i] = lastJson(json);
        }
        QCOMPARE(reports[0], reports[1]);
        // Equal reports could still both be in English, so the message is checked to be the
        // Chinese one: the first text belongs to the query, the second to the refused set.
        // Programs that read the JSON can thus rely on one wording in every locale.
        QVERIFY(reports[0].value("message").toString().contains(QStringLiteral("查询完成."))
                || reports[0].value("message").toString()
                    == QStringLiteral("输入错误，【网络ID项】必须是四位的16进制"));
    }
}

void tst_cli_tools::shortOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expanded");
    QTest::newRow("-p -t -b") << QStringList{"-p", "COM3", "-t", "QD", "-b", "2400", "query"}
                              << QStringList{"--port", "COM3", "--type", "QD", "--baud", "2400", "query"};
    // A value attached to the short option stays attached with "=", so one argument remains one
    // argument.
    QTest::newRow("values attached") << QStringList{"-p/dev/ttyUSB0", "-tkv", "query"}
                                     << QStringList{"--port=/dev/ttyUSB0", "--type=kv", "query"};
    QTest::newRow("-h and -V") << QStringList{"-h", "-V"} << QStringList{"--help", "--version"};
    // The argument after an option that takes a value is that value, whatever it looks like. "-b"
    // belongs to --log and "-t" to -p, so only -p itself is expanded.
    QTest::newRow("a value that looks like one")
        << QStringList{"--log", "-b", "-p", "-t"} << QStringList{"--log", "-b", "--port", "-t"};
    // After "--" everything is data, so "-p" is left alone there.
    QTest::newRow("after --") << QStringList{"explain", "--", "-p", "AA"} << QStringList{"explain", "--", "-p", "AA"};
    // An unknown short option passes through, for the parser to judge. "-pV" is -p with the value
    // V, not -p together with -V.
    QTest::newRow("not ours") << QStringList{"-x", "-pV"} << QStringList{"-x", "--port=V"};
}

void tst_cli_tools::shortOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expanded);
    QCOMPARE(expandShortOptions(args), expanded);
    // The same in every row: the expanded arguments are taken on through the parser. "QD" becomes
    // the full name QD_47A and replaces the default 星KV passed as second argument.
    const CliParse p =
        parseCliOptions(expandShortOptions({"-p", "COM3", "-t", "QD", "-b", "2400", "query"}), QStringLiteral("星KV"));
    QVERIFY(p.options);
    QCOMPARE(p.options->port, QStringLiteral("COM3"));
    QCOMPARE(p.options->type, QStringLiteral("QD_47A"));
    QCOMPARE(p.options->baud, 2400);
}

// The --help entry of an option that only some commands take begins with those
// commands, just the ones the command line takes it with.
void tst_cli_tools::usageNamesTheCommandsOfAnOption_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("refusedWith");
    QTest::newRow("--from") << "--from"
                            << "line3.ini" << QStringList{"set", "series set", "series check"} << "query";
    QTest::newRow("--settle") << "--settle"
                              << "100" << QStringList{"set", "series set"} << "series check";
    QTest::newRow("--save") << "--save"
                            << "line3.ini" << QStringList{"query"} << "set";
}

void tst_cli_tools::usageNamesTheCommandsOfAnOption()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(QStringList, commands);
    QFETCH(QString, refusedWith);

    // The entry: its first line and the lines indented below it, as one text.
    QString entry;
    // Lines before the entry are skipped as long as the text is empty. The blank demanded after
    // the name keeps a longer option with the same beginning from matching. Lines indented by four
    // or more spaces continue the entry, and the first other line ends it.
    for (const QString &line : cliUsage(QStringLiteral("星KV")).split(u'\n')) {
        if (line.startsWith(QStringLiteral("  ") + option + u' '))
            entry = line.mid(2 + option.size());
        else if (!entry.isEmpty() && line.startsWith(QStringLiteral("    ")))
            entry += u' ' + line;
        else if (!entry.isEmpty())
            break;
    }
    // Turns line breaks and indents into single spaces, so a list of commands that is wrapped in
    // the usage still splits at ", " below.
    entry = entry.simplified();
    QVERIFY2(!entry.isEmpty(), qPrintable(option));
    // After the value's name, up to the first colon.
    const QString lead = entry.section(u' ', 1).section(u':', 0, 0);
    // Compared in order as well: for --from the usage has to name set, series set and series check
    // just so. A command added to an option changes the usage and the row above together.
    QCOMPARE(lead.split(QStringLiteral(", ")), commands);

    // "series set" has to arrive as two arguments, hence the split. The option and its value
    // follow the command.
    const auto parse = [&](const QString &command) {
        return parseCliOptions(command.split(u' ') + QStringList{option, value}, QStringLiteral("星KV"));
    };
    // Only the command line is judged here: line3.ini need not exist, and "set --settle 100"
    // parses although none of the module's values are given.
    for (const QString &command : commands)
        QVERIFY2(parse(command).options, qPrintable(command + u' ' + parse(command).error));
    QVERIFY(!parse(refusedWith).options);
}

// An empty bell column means that --bell is not given. The default then acts as "fail" would:
// silent for a good module, ringing for a failed one.
void tst_cli_tools::bellChoice_data()
{
    QTest::addColumn<QString>("bell");
    QTest::addColumn<bool>("keep"); // the module keeps its values: FAIL
    QTest::addColumn<bool>("rings");
    QTest::newRow("default, OK") << QString() << false << false;
    QTest::newRow("default, FAIL") << QString() << true << true;
    QTest::newRow("ok, OK") << "ok" << false << true;
    QTest::newRow("ok, FAIL") << "ok" << true << false;
    QTest::newRow("none, FAIL") << "none" << true << false;
}

void tst_cli_tools::bellChoice()
{
    REQUIRE_PTY();
    QFETCH(QString, bell);
    QFETCH(bool, keep);
    QFETCH(bool, rings);
    ModSim sim;
    // A module that keeps its values answers the setting but reads back the old ones, which gives
    // the FAIL these rows need.
    QVERIFY(sim.start(keep ? QStringList{"--keep-settings"} : QStringList{}));
    Cli cli;
    QStringList args{"-p", sim.pty, "series", "set", "netid=1234", "power=10", "airbaud=4", "channel=05"};
    // The option is left out for an empty column and not passed with an empty value, so the
    // default is really what is tested.
    if (!bell.isEmpty())
        args += {"--bell", bell};
    cli.start(args);
    // The bell comes before the request for the next module, on the same stream.
    QVERIFY2(cli.waitFor(false, QStringLiteral("请取下模块")), qPrintable(cli.all()));
    QCOMPARE(cli.out.last().endsWith(QLatin1String(" OK")), !keep);
    // The bell is the control character BEL, so it is looked for in the raw bytes of standard
    // error.
    QCOMPARE(cli.rawErr.contains('\a'), rings);
    cli.interrupt();
    QVERIFY(cli.finish());

    // Needs no port: the value is refused while the command line is read.
    Cli wrong;
    QVERIFY(wrong.run({"--bell", "always", "series", "set"}));
    QCOMPARE(wrong.exitCode(), 2);
    QCOMPARE(wrong.err,
             QStringList{"yunfanrf-cli: 选项 --bell 必须是 ok、fail 或 none：always（yunfanrf-cli --help 查看用法）"});
}

// A swap takes the module off and puts the next one on 400 ms later. "keep=0" lets that one take
// its values and "keep=1" makes it refuse them, whatever the simulator was started with.
void tst_cli_tools::seriesEnds_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("swap"); // the next module, after #1; empty: none
    QTest::addColumn<int>("modules");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("count 1") << QStringList{} << QStringList{"--count", "1"} << QString() << 1 << 0;
    QTest::newRow("count 2, both OK") << QStringList{} << QStringList{"--count=2"} << "swap 400" << 2 << 0;
    // The last module is OK, yet the exit code is 1: one failure anywhere in the series decides
    // it.
    QTest::newRow("count 2, the first failed")
        << QStringList{"--keep-settings"} << QStringList{"--count", "2"} << "swap 400 keep=0" << 2 << 1;
    QTest::newRow("count 1, failed") << QStringList{"--keep-settings"} << QStringList{"--count", "1"} << QString() << 1
                                     << 1;
    QTest::newRow("stop on fail, at once")
        << QStringList{"--keep-settings"} << QStringList{"--stop-on-fail"} << QString() << 1 << 1;
    QTest::newRow("stop on fail, after one OK")
        << QStringList{} << QStringList{"--stop-on-fail"} << "swap 400 keep=1" << 2 << 1;
    // Both ends are given and the first one reached counts, so the series is over after one module
    // and not after five.
    QTest::newRow("stop on fail before the count")
        << QStringList{"--keep-settings"} << QStringList{"--stop-on-fail", "--count", "5"} << QString() << 1 << 1;
}

// A series of a given length, or one that stops at the first FAIL, ends by itself with
// its summary: exit code 0 only when every module was OK.
void tst_cli_tools::seriesEnds()
{
    REQUIRE_PTY();
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, args);
    QFETCH(QString, swap);
    QFETCH(int, modules);
    QFETCH(int, exitCode);
    ModSim sim;
    QVERIFY(sim.start(simArgs + QStringList{"--stdin-control"}));
    Cli cli;
    cli.start(QStringList{"-p", sim.pty, "series", "set", "netid=1234", "power=10", "airbaud=4", "channel=05"} + args);
    // The swap waits for the line of module 1. Sent earlier, it would take that module off in the
    // middle of its round and change the verdicts the row expects.
    if (!swap.isEmpty()) {
        QVERIFY2(cli.waitFor(true, QStringLiteral("#1 ")), qPrintable(cli.all()));
        sim.proc.write(swap.toUtf8() + '\n');
        QVERIFY(sim.proc.waitForBytesWritten(ModSim::kWait));
    }
    // There is no interrupt before this, so the program has to end by itself. If it waited for
    // another module, the test would fail here.
    QVERIFY2(cli.finish(), qPrintable(cli.all()));
    QCOMPARE(cli.exitCode(), exitCode);
    QCOMPARE(cli.count(true, QStringLiteral("#")), modules);
    const int failed = cli.count(true, QStringLiteral("FAIL"));
    // The failures are counted from the printed lines and everything else is taken as set. With 2
    // modules of which one failed, the summary has to say 1 set and 1 failed.
    QCOMPARE(cli.out.last(), QStringLiteral("结束：配置成功%1个，失败%2个").arg(modules - failed).arg(failed));
    QCOMPARE(failed > 0, exitCode == 1);
    // The last module is not followed by the request for the next one.
    QCOMPARE(cli.count(false, QStringLiteral("请取下模块")), modules - 1);
    // Each module is followed by the running tally; the last one's is the summary's.
    for (int i = 1; i <= modules; ++i)
        QCOMPARE(cli.count(false, QStringLiteral("已完成 %1：").arg(i)), 1);
    const QString tally = QStringLiteral("已完成 %1：成功 %2，失败 %3").arg(modules).arg(modules - failed).arg(failed);
    QVERIFY2(cli.count(false, tally) == 1, qPrintable(cli.all()));
}

// With --json every module's report carries the tally after it.
void tst_cli_tools::seriesTallyInJson()
{
    REQUIRE_PTY();
    ModSim sim;
    QVERIFY(sim.start({"--keep-settings", "--stdin-control"}));
    Cli cli;
    cli.start({"-p", sim.pty, "--json", "series", "set", "netid=1234", "power=10", "airbaud=4", "channel=05", "--count",
               "3"});
    // Each swap waits for the report of the module that is on, so the reports come in a known
    // order: the first fails because of --keep-settings, and both swapped in with keep=0 are set.
    QVERIFY2(cli.waitFor(true, QStringLiteral("\"index\":1")), qPrintable(cli.all()));
    sim.proc.write("swap 400 keep=0\n");
    QVERIFY(sim.proc.waitForBytesWritten(ModSim::kWait));
    QVERIFY2(cli.waitFor(true, QStringLiteral("\"index\":2")), qPrintable(cli.all()));
    sim.proc.write("swap 400 keep=0 net=0007\n");
    QVERIFY(sim.proc.waitForBytesWritten(ModSim::kWait));
    QVERIFY2(cli.finish(), qPrintable(cli.all()));
    QCOMPARE(cli.exitCode(), 1);
    QCOMPARE(cli.out.size(), 4); // three modules and the summary
    // Done, OK and failed after each module. The failure of the first stays in the later rows, and
    // done is the sum of the other two each time: 3 = 2 + 1 at the end.
    const int tallies[3][3] = {{1, 0, 1}, {2, 1, 1}, {3, 2, 1}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject module = jsonAt(cli, i);
        QCOMPARE(module.value("index").toInt(), i + 1);
        QCOMPARE(module.value("done").toInt(), tallies[i][0]);
        QCOMPARE(module.value("ok").toInt(), tallies[i][1]);
        QCOMPARE(module.value("failed").toInt(), tallies[i][2]);
    }
    QCOMPARE(lastJson(cli).value("configured").toInt(), 2);
}

// The retries come on top of the first attempt, so a module that never takes the values gets 1 + 2
// = 3 settings with two retries and one with none. A module that is set at once uses none of its
// retries.
void tst_cli_tools::seriesRetries_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("retries");
    QTest::addColumn<int>("settings"); // setting frames the module gets
    QTest::addColumn<bool>("ok");
    QTest::newRow("values kept, 2 retries") << QStringList{"--keep-settings"} << "2" << 3 << false;
    QTest::newRow("values kept, no retries") << QStringList{"--keep-settings"} << "0" << 1 << false;
    QTest::newRow("set at once, 2 retries") << QStringList{} << "2" << 1 << true;
}

// A module that does not take the values is set again while it is on, up to --retries
// times, then counts once: as FAIL, one line.
void tst_cli_tools::seriesRetries()
{
    REQUIRE_PTY();
    QFETCH(QStringList, simArgs);
    QFETCH(QString, retries);
    QFETCH(int, settings);
    QFETCH(bool, ok);
    ModSim sim;
    QVERIFY(sim.start(simArgs));
    Cli cli;
    cli.start({"-p", sim.pty, "--json", "series", "set", "netid=1234", "power=10", "airbaud=4", "channel=05", "--count",
               "1", "--retries", retries});
    QVERIFY2(cli.finish(), qPrintable(cli.all()));
    QCOMPARE(cli.exitCode(), ok ? 0 : 1);
    QCOMPARE(cli.out.size(), 2); // one module and the summary
    const QJsonObject module = jsonAt(cli, 0);
    QCOMPARE(module.value("attempts").toInt(), settings);
    QCOMPARE(module.value("result").toString(), ok ? QStringLiteral("ok") : QStringLiteral("mismatch"));
    QCOMPARE(module.value("failed").toInt(), ok ? 0 : 1);
    // The first attempt is not announced, so three settings give two retry lines.
    QCOMPARE(cli.count(false, QStringLiteral("次重试（")), settings - 1);
    // The last retry line carries the number settings - 1, which is 2 for three settings, and the
    // reason the attempt before it failed. With a single setting there is no such line to look
    // for.
    if (settings > 1)
        QVERIFY(cli.count(false, QStringLiteral("#1 第%1次重试（组网ID:应为1234，回读为0000").arg(settings - 1)) == 1);
    // The simulator has to have received the settings as well: the report only says how many the
    // program counted.
    for (int i = 0; i < settings; ++i)
        QVERIFY2(!sim.waitLine(QStringLiteral("RX AA 5A")).isEmpty(), qPrintable(sim.log()));
}

// The numbers lie just outside the limits: 0 and 100001 for a count of 1 to 100000, -1 and 11 for
// 0 to 10 retries. The other rows cover a value that is no number, one that is absent, one too
// many, and the options with a command that does not take them.
void tst_cli_tools::seriesEndRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("count 0") << QStringList{"series", "set", "--count", "0"} << "选项 --count 必须是1~100000：0";
    QTest::newRow("count too large") << QStringList{"series", "set", "--count", "100001"}
                                     << "选项 --count 必须是1~100000：100001";
    QTest::newRow("count not a number") << QStringList{"series", "set", "--count", "ten"}
                                        << "选项 --count 必须是1~100000：ten";
    QTest::newRow("count without a value") << QStringList{"series", "set", "--count"} << "选项 --count 缺少值";
    QTest::newRow("count with set") << QStringList{"set", "--count", "2"} << "选项 --count 只用于 series";
    QTest::newRow("retries too many") << QStringList{"series", "set", "--retries", "11"}
                                      << "选项 --retries 必须是0~10：11";
    // Written with "=", so -1 arrives as the value and cannot be mistaken for another option.
    QTest::newRow("retries below 0") << QStringList{"series", "set", "--retries=-1"} << "选项 --retries 必须是0~10：-1";
    QTest::newRow("retries with set") << QStringList{"set", "--retries", "1"} << "选项 --retries 只用于 series";
    QTest::newRow("stop on fail with query")
        << QStringList{"query", "--stop-on-fail"} << "选项 --stop-on-fail 只用于 series";
    QTest::newRow("stop on fail with a value")
        << QStringList{"series", "set", "--stop-on-fail=1"} << "选项 --stop-on-fail 不带值";
}

// Runs the parser alone, without a program or a simulator, since these errors are found before a
// port is needed.
void tst_cli_tools::seriesEndRefused()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const CliParse p = parseCliOptions(args, QStringLiteral("星KV"));
    QVERIFY(!p.options);
    QCOMPARE(p.error, error);
    // Text that inEnglish does not know stays whole, so the Chinese word for "option" left in the
    // result shows that the error has no translation.
    QCOMPARE(inEnglish(error).contains(QStringLiteral("选项")), false);
}

// Makes a main() with a QCoreApplication, so the tests run without a display. The moc file has to
// be included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(tst_cli_tools)
#include "tst_cli_tools.moc"
