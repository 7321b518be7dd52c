/*
 * Tests the functions that turn baud names into codes and rates, COMn names into device paths, and
 * device records into the tool tips, short names and adapter labels shown to the user. The checks
 * are table-driven: a slot ending in _data fills rows, and QtTest runs the slot of the same name
 * once per row. The platform is passed as an argument and the device lists are fixed in the code,
 * so Linux, macOS and Windows rules are checked on whatever machine runs this. The resolve and
 * toolTip tables both depend on the contents of those lists.
 */
#include "serial/ComPort.h"
#include "serial/PortNames.h"

#include <QtTest>

// addColumn and QFETCH pass values through Qt's meta-type system, hence the registration. The
// macro specialises a template and has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(PortPlatform)

namespace {

SerialDeviceInfo device(const QString &name, const QString &description = QString(),
                        const QString &manufacturer = QString(), std::optional<quint16> vid = std::nullopt,
                        std::optional<quint16> pid = std::nullopt)
{
    // Filled by position, so a changed field order in SerialDeviceInfo has to be followed here.
    // The path comes from the name: ttyS0 gets /dev/ttyS0. Ids left out stay unset rather than 0.
    return {name, QStringLiteral("/dev/") + name, description, manufacturer, vid, pid, QString()};
}

// A Linux machine with three USB adapters and two on-board UARTs, listed in the
// platform's own (unsorted) order.
QList<SerialDeviceInfo> linuxDevices()
{
    // As plain text ttyUSB10 sorts before ttyUSB2, so this list tells natural order from text
    // order. The tests expect ttyACM0, ttyUSB2, ttyUSB10, ttyS0, ttyS4 as COM1 to COM5; a device
    // added here shifts those numbers in both tables. ttyACM0 is written out because device()
    // takes no serial number.
    return {
        device(QStringLiteral("ttyUSB10"), QStringLiteral("FT232R USB UART"), QStringLiteral("FTDI"), 0x0403, 0x6001),
        device(QStringLiteral("ttyS0")),
        device(QStringLiteral("ttyUSB2"), QStringLiteral("USB2.0-Serial"), QStringLiteral("QinHeng"), 0x1a86, 0x7523),
        device(QStringLiteral("ttyS4")),
        {QStringLiteral("ttyACM0"), QStringLiteral("/dev/ttyACM0"), QStringLiteral("CDC Serial"), QString(),
         quint16(0x2341), std::nullopt, QStringLiteral("75735323")},
    };
}

// macOS lists every device twice, as call-out (cu.) and dial-in (tty.) node.
QList<SerialDeviceInfo> macDevices()
{
    // Four nodes for two devices: the USB call-out node is expected as COM1, the Bluetooth one as
    // COM2, and COM3 finds nothing. The twins are not neighbours, so dropping them cannot rely on
    // adjacency.
    return {
        device(QStringLiteral("tty.usbserial-1410"), QStringLiteral("USB Serial"), QString(), 0x0403, 0x6001),
        device(QStringLiteral("cu.Bluetooth-Incoming-Port")),
        device(QStringLiteral("cu.usbserial-1410"), QStringLiteral("USB Serial"), QString(), 0x0403, 0x6001),
        device(QStringLiteral("tty.Bluetooth-Incoming-Port")),
    };
}

QList<SerialDeviceInfo> windowsDevices()
{
    return {{QStringLiteral("COM3"), QStringLiteral("\\\\.\\COM3"), QStringLiteral("Prolific USB-to-Serial Comm Port"),
             QStringLiteral("Prolific"), quint16(0x067b), quint16(0x2303), QString()}};
}

QList<SerialDeviceInfo> devicesFor(PortPlatform p)
{
    // Without a default label a compiler can warn when PortPlatform gains a value that has no list
    // here. The return after the switch covers a value outside the three cases.
    switch (p) {
    case PortPlatform::Linux:
        return linuxDevices();
    case PortPlatform::MacOS:
        return macDevices();
    case PortPlatform::Windows:
        return windowsDevices();
    }
    return {};
}

} // namespace

// The slots share no members, so a single one can be run alone.
class tst_serial_names : public QObject {
    Q_OBJECT
private slots:
    void baudNameToCode_data();
    void baudNameToCode();
    void baudCodeToRate_data();
    void baudCodeToRate();
    void resolve_data();
    void resolve();
    void orderIndependentOfTheList();
    void toolTip_data();
    void toolTip();
    void shortName_data();
    void shortName();
    void adapterLabel_data();
    void adapterLabel();
};

void tst_serial_names::baudNameToCode_data()
{
    // The codes rise with the rates, from 1 for br110 to 15 for br256000, and 0 means the name was
    // not recognised.
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");

    // The seven items of rg_Port.
    QTest::newRow("600") << "br600" << 3;
    QTest::newRow("1200") << "br1200" << 4;
    QTest::newRow("2400") << "br2400" << 5;
    QTest::newRow("4800") << "br4800" << 6;
    QTest::newRow("9600") << "br9600" << 7;
    QTest::newRow("19200") << "br19200" << 9;
    QTest::newRow("38400") << "br38400" << 10;
    // The rest of the table.
    QTest::newRow("110") << "br110" << 1;
    QTest::newRow("300") << "br300" << 2;
    QTest::newRow("14400") << "br14400" << 8;
    QTest::newRow("56000") << "br56000" << 11;
    QTest::newRow("57600") << "br57600" << 12;
    QTest::newRow("115200") << "br115200" << 13;
    QTest::newRow("128000") << "br128000" << 14;
    QTest::newRow("256000") << "br256000" << 15;
    // Exact and case-sensitive; anything else is 0.
    QTest::newRow("upper case") << "BR9600" << 0;
    QTest::newRow("mixed case") << "Br9600" << 0;
    QTest::newRow("bare rate") << "9600" << 0;
    // Rules out a lookup that parses the digits after br: as a number 09600 equals 9600, but the
    // text differs.
    QTest::newRow("leading zero") << "br09600" << 0;
    QTest::newRow("trailing blank") << "br9600 " << 0;
    QTest::newRow("leading blank") << " br9600" << 0;
    QTest::newRow("prefix only") << "br" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("rate not in table") << "br7200" << 0;
    QTest::newRow("custom") << "brCustom" << 0;
}

void tst_serial_names::baudNameToCode()
{
    QFETCH(QString, name);
    QFETCH(int, code);
    QCOMPARE(int(BaudNameToCode(name)), code);
}

void tst_serial_names::baudCodeToRate_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("rate");
    // The position gives the code: rates[0] is 110 with code 1, rates[7] is 14400 with code 8,
    // rates[14] is 256000 with code 15. The array has to stay in code order, and the loop bound
    // has to match its length.
    const int rates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                         19200, 38400, 56000, 57600, 115200, 128000, 256000};
    for (int i = 0; i < 15; ++i)
        QTest::addRow("code %d", i + 1) << i + 1 << rates[i];
    QTest::newRow("custom code 0") << 0 << 0;
    // 16 is the first code past the table and 255 the largest a quint8 holds; both must give 0
    // instead of reading beyond the table.
    QTest::newRow("16") << 16 << 0;
    QTest::newRow("255") << 255 << 0;
}

void tst_serial_names::baudCodeToRate()
{
    QFETCH(int, code);
    QFETCH(int, rate);
    QCOMPARE(BaudCodeToRate(quint8(code)), rate);
    // Code 13 gives 115200, and br115200 must lead back to 13. Rows with rate 0 stop earlier,
    // since 16 or 255 could not be recovered from a rate of 0.
    if (rate != 0) // the two tables agree
        QCOMPARE(int(BaudNameToCode(QStringLiteral("br%1").arg(rate))), code);
}

void tst_serial_names::resolve_data()
{
    QTest::addColumn<PortPlatform>("platform");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("device");

    const PortPlatform lx = PortPlatform::Linux;
    // USB adapters first in natural order, then the others.
    QTest::newRow("COM1 first USB") << lx << "COM1"
                                    << "/dev/ttyACM0";
    QTest::newRow("com2 lower case") << lx << "com2"
                                     << "/dev/ttyUSB2";
    QTest::newRow("Com3 natural order") << lx << "Com3"
                                        << "/dev/ttyUSB10";
    QTest::newRow("cOM4 first non-USB") << lx << "cOM4"
                                        << "/dev/ttyS0";
    QTest::newRow("COM5 last") << lx << "COM5"
                               << "/dev/ttyS4";
    QTest::newRow("COM6 beyond the list") << lx << "COM6"
                                          << "";
    QTest::newRow("COM20 beyond the list") << lx << "COM20"
                                           << "";
    // More digits than a 64-bit integer holds: the number must count as too large and not wrap
    // round to a small one.
    QTest::newRow("huge number") << lx << "COM99999999999999999999999"
                                 << "";
    // COM01 is read as the number 1. COM0 below is not a valid position and is taken as a device
    // name.
    QTest::newRow("leading zero counts") << lx << "COM01"
                                         << "/dev/ttyACM0";
    // Not of the COMn form: used as a device name.
    QTest::newRow("COM0") << lx << "COM0"
                          << "/dev/COM0";
    // QString's number parsing accepts a leading plus sign and blanks, so a bare toInt on the rest
    // would let COM+1 or "COM 1" open the first adapter.
    QTest::newRow("signed") << lx << "COM+1"
                            << "/dev/COM+1";
    QTest::newRow("negative") << lx << "COM-1"
                              << "/dev/COM-1";
    QTest::newRow("blank inside") << lx << "COM 1"
                                  << "/dev/COM 1";
    QTest::newRow("suffix") << lx << "COM1x"
                            << "/dev/COM1x";
    QTest::newRow("no number") << lx << "COM"
                               << "/dev/COM";
    // ttyUSB0 is not in linuxDevices(). A name without a slash gets /dev/ in front even when
    // unlisted; one with a slash, even the relative ./ttyFake, passes as typed.
    QTest::newRow("bare device name") << lx << "ttyUSB0"
                                      << "/dev/ttyUSB0";
    QTest::newRow("path") << lx << "/dev/pts/3"
                          << "/dev/pts/3";
    QTest::newRow("by-id path") << lx << "/dev/serial/by-id/usb-FTDI-if00"
                                << "/dev/serial/by-id/usb-FTDI-if00";
    QTest::newRow("relative path") << lx << "./ttyFake"
                                   << "./ttyFake";
    QTest::newRow("empty") << lx << ""
                           << "";

    const PortPlatform mac = PortPlatform::MacOS;
    QTest::newRow("mac COM1 call-out node") << mac << "COM1"
                                            << "/dev/cu.usbserial-1410";
    QTest::newRow("mac COM2") << mac << "COM2"
                              << "/dev/cu.Bluetooth-Incoming-Port";
    QTest::newRow("mac twins dropped") << mac << "COM3"
                                       << "";

    const PortPlatform win = PortPlatform::Windows;
    QTest::newRow("windows unchanged") << win << "COM3"
                                       << "COM3";
    QTest::newRow("windows lower case unchanged") << win << "com3"
                                                  << "com3";
    QTest::newRow("windows unlisted unchanged") << win << "COM7"
                                                << "COM7";
}

void tst_serial_names::resolve()
{
    QFETCH(PortPlatform, platform);
    QFETCH(QString, name);
    QFETCH(QString, device);
    const PortTarget t = resolvePortName(name, devicesFor(platform), platform);
    QCOMPARE(t.device, device);
    // A record is attached when the list holds the target; /dev/pts/3 has a device but no record.
    // On Linux COM2 must carry the record located at /dev/ttyUSB2. On Windows com3 is passed on in
    // lower case while the list says COM3, so both sides are raised to upper case.
    if (t.info && platform == PortPlatform::Windows) // Windows names ignore letter case
        QCOMPARE(t.info->portName.toUpper(), device.toUpper());
    else if (t.info) // the listed device is the one opened
        QCOMPARE(t.info->systemLocation, device);
}

// Devices whose names differ only in leading zeros: COMn names the same device
// whatever order the platform lists them in.
void tst_serial_names::orderIndependentOfTheList()
{
    // Read as numbers the three names are equal, so a further rule must order them; a stable sort
    // alone would keep the platform's order.
    QList<SerialDeviceInfo> devices = {device(QStringLiteral("ttyS01")), device(QStringLiteral("ttyS1")),
                                       device(QStringLiteral("ttyS001"))};
    for (const PortPlatform platform : {PortPlatform::Linux, PortPlatform::MacOS}) {
        const QString first = resolvePortName(QStringLiteral("COM1"), devices, platform).device;
        const QString second = resolvePortName(QStringLiteral("COM2"), devices, platform).device;
        // Reversing gives 001, 1, 01 in the first round, and the rotation below gives 1, 01, 001.
        // The answers are compared with those from the start of the round, so the test prescribes
        // no particular winner.
        std::reverse(devices.begin(), devices.end());
        QCOMPARE(resolvePortName(QStringLiteral("COM1"), devices, platform).device, first);
        QCOMPARE(resolvePortName(QStringLiteral("COM2"), devices, platform).device, second);
        std::rotate(devices.begin(), devices.begin() + 1, devices.end());
        QCOMPARE(resolvePortName(QStringLiteral("COM1"), devices, platform).device, first);
    }
}

void tst_serial_names::toolTip_data()
{
    // The expected pieces may occur anywhere in the tip. The link's target is passed in, so no
    // real symbolic link has to exist on the test machine.
    QTest::addColumn<PortPlatform>("platform");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("linkTarget");

    const PortPlatform lx = PortPlatform::Linux;
    QTest::newRow("stable link: the device it leads to")
        << lx << "/dev/serial/by-id/usb-1a86_USB2.0-Serial-if00-port0"
        << QStringList{"端口 /dev/serial/by-id/usb-1a86_USB2.0-Serial-if00-port0 → 设备 /dev/ttyUSB2", "USB2.0-Serial",
                       "1a86:7523"}
        << "/dev/ttyUSB2";
    QTest::newRow("USB adapter") << lx << "COM2" << QStringList{"/dev/ttyUSB2", "USB2.0-Serial", "QinHeng", "1a86:7523"}
                                 << "";
    QTest::newRow("vendor without product, serial number")
        << lx << "COM1" << QStringList{"/dev/ttyACM0", "CDC Serial", "USB：2341", "序列号：75735323"} << "";
    QTest::newRow("by its own name") << lx << "ttyUSB2" << QStringList{"/dev/ttyUSB2", "USB2.0-Serial", "1a86:7523"}
                                     << "";
    QTest::newRow("on-board UART") << lx << "COM4" << QStringList{"端口 COM4 → 设备 /dev/ttyS0"} << "";
    // The 5 is the number of devices in linuxDevices(), which COM7 exceeds.
    QTest::newRow("nothing behind") << lx << "COM7" << QStringList{"COM7", "没有对应的串口设备", "5"} << "";
    QTest::newRow("unlisted path") << lx << "/dev/pts/3" << QStringList{"/dev/pts/3", "本机串口列表中没有此设备"} << "";
    QTest::newRow("windows listed") << PortPlatform::Windows << "COM3"
                                    << QStringList{"COM3", "Prolific USB-to-Serial Comm Port", "067b:2303"} << "";
    QTest::newRow("windows unlisted") << PortPlatform::Windows << "COM9"
                                      << QStringList{"COM9", "本机串口列表中没有此端口"} << "";
}

void tst_serial_names::toolTip()
{
    QFETCH(PortPlatform, platform);
    QFETCH(QString, name);
    QFETCH(QStringList, expected);
    QFETCH(QString, linkTarget);
    const QString tip = portToolTip(name, devicesFor(platform), platform, linkTarget);
    for (const QString &part : expected)
        QVERIFY2(tip.contains(part), qPrintable(tip + QStringLiteral(" lacks ") + part));
    // Searching for pieces cannot notice surplus text, so this row is compared whole: ttyS0 has no
    // description, maker or ids, and a blank line for one of them would show here.
    if (name == QLatin1String("COM4"))
        QCOMPARE(tip, expected.first()); // no empty description lines
}

void tst_serial_names::shortName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::newRow("USB adapter") << "/dev/ttyUSB0"
                                 << "ttyUSB0";
    QTest::newRow("CDC adapter") << "/dev/ttyACM0"
                                 << "ttyACM0";
    QTest::newRow("on-board UART") << "/dev/ttyS0"
                                   << "ttyS0";
    // The folder stays because a bare 2 would not tell the user which device is meant.
    QTest::newRow("pseudo-terminal keeps its folder") << "/dev/pts/2"
                                                      << "pts/2";
    QTest::newRow("link not followed: its file name") << "/dev/serial/by-id/usb-FTDI-if00"
                                                      << "usb-FTDI-if00";
    QTest::newRow("macOS call-out node") << "/dev/cu.usbserial-1410"
                                         << "cu.usbserial-1410";
    QTest::newRow("outside /dev") << "/tmp/yf/adapter"
                                  << "adapter";
    QTest::newRow("bare name") << "ttyUSB3"
                               << "ttyUSB3";
}

void tst_serial_names::shortName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(deviceShortName(path), name);
}

void tst_serial_names::adapterLabel_data()
{
    QTest::addColumn<int>("vid"); // -1: none
    QTest::addColumn<int>("pid");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("label");
    // A recognised chip wins over the description, here the vague "USB Serial". Ids without an
    // entry fall back to the description, with the blanks around it removed.
    QTest::newRow("CH340") << 0x1a86 << 0x7523 << "USB Serial"
                           << "CH340";
    QTest::newRow("CP2102") << 0x10c4 << 0xea60 << "CP2102 USB to UART Bridge Controller"
                            << "CP210x";
    QTest::newRow("FT232R") << 0x0403 << 0x6001 << "FT232R USB UART"
                            << "FT232R";
    QTest::newRow("PL2303") << 0x067b << 0x2303 << "USB-Serial Controller"
                            << "PL2303";
    QTest::newRow("unknown chip: description") << 0x2341 << 0x0043 << " Arduino Uno "
                                               << "Arduino Uno";
    QTest::newRow("no USB ids") << -1 << -1 << ""
                                << "";
}

void tst_serial_names::adapterLabel()
{
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(QString, description);
    QFETCH(QString, label);
    SerialDeviceInfo d = device(QStringLiteral("ttyUSB0"), description);
    // Cast to quint16, -1 would become 65535 and look like a real id, so both ids are left unset
    // instead.
    if (vid >= 0) {
        d.vendorId = quint16(vid);
        d.productId = quint16(pid);
    }
    // The slot of the same name hides the function under test inside the class; the leading ::
    // reaches the global one.
    QCOMPARE(::adapterLabel(d), label);
}

QTEST_GUILESS_MAIN(tst_serial_names)
#include "tst_serial_names.moc"
