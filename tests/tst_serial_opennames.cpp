// From the name the user or discovery gives to the name Qt Serial Port opens.
#include "serial/PortNames.h"

#include <QtTest>

Q_DECLARE_METATYPE(PortPlatform)

class tst_serial_opennames : public QObject {
    Q_OBJECT
private slots:
    void nameQtOpens_data();
    void nameQtOpens();
};

void tst_serial_opennames::nameQtOpens_data()
{
    QTest::addColumn<PortPlatform>("platform");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("opened");
    const PortPlatform win = PortPlatform::Windows;
    // Qt prefixes only names starting with capital "COM"; Windows needs the prefix
    // from COM10 on, and discovery spells the names in small letters.
    QTest::newRow("COM3") << win << "COM3"
                          << "\\\\.\\COM3";
    QTest::newRow("com3 from a configuration file") << win << "com3"
                                                    << "\\\\.\\com3";
    QTest::newRow("com10 from discovery") << win << "com10"
                                          << "\\\\.\\com10";
    QTest::newRow("com20 last discovered") << win << "com20"
                                           << "\\\\.\\com20";
    QTest::newRow("COM256") << win << "COM256"
                            << "\\\\.\\COM256";
    QTest::newRow("already prefixed") << win << "\\\\.\\COM12"
                                      << "\\\\.\\COM12";
    QTest::newRow("slash form") << win << "//./COM12"
                                << "//./COM12";
    QTest::newRow("empty stays empty") << win << ""
                                       << "";
    QTest::newRow("linux path") << PortPlatform::Linux << "/dev/ttyUSB0"
                                << "/dev/ttyUSB0";
    QTest::newRow("linux bare device name") << PortPlatform::Linux << "ttyACM0"
                                            << "/dev/ttyACM0";
    QTest::newRow("mac call-out node") << PortPlatform::MacOS << "/dev/cu.usbserial-1410"
                                       << "/dev/cu.usbserial-1410";
}

void tst_serial_opennames::nameQtOpens()
{
    QFETCH(PortPlatform, platform);
    QFETCH(QString, name);
    QFETCH(QString, opened);
    const PortTarget target = resolvePortName(name, {}, platform);
    if (platform == PortPlatform::Windows)
        QCOMPARE(target.device, name); // the program keeps the name as given
    QCOMPARE(serialOpenName(target.device, platform), opened);
}

QTEST_GUILESS_MAIN(tst_serial_opennames)
#include "tst_serial_opennames.moc"
