/*
 * Checks how the compact hex text of a module's reply is turned into the texts shown to the user.
 * decodeQuery cuts the fields out by position and adds a name from the display tables, while
 * decodeVersion returns a version text or throws AppError. The tables sit in one Pub that
 * initTestCase fills before the first test, and both the decoder and some expected values read
 * them. Short or cut replies are expected to give partial fields, not errors.
 */
#include "core/AppError.h"
#include "core/Pub.h"
#include "profiles/ModuleTypes.h"
#include "protocol/ReplyDecode.h"

#include <QtTest>

class tst_protocol_decode : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void query_data();
    void query();
    void version_data();
    void version();
    void versionNotDecimal_data();
    void versionNotDecimal();

private:
    // QtTest uses one object for the whole run, so the tables filled in initTestCase stay
    // available to each row.
    Pub m_pub;
};

// QtTest calls this slot by its name, once and before the data functions. query_data needs the
// filled tables as well, since it takes power names from them.
void tst_protocol_decode::initTestCase()
{
    fillDisplayTables(m_pub);
}

// A query reply of 星KV's defaults with bytes 8, 10 and 12 replaced.
static QString reply(const char *power, const char *baud, const char *channel)
{
    // Two digits make a byte, so offset 14 is the eighth byte, 18 the tenth and 22 the twelfth.
    // Each argument must have exactly two digits, or the later offsets shift. The check byte stays
    // 80 whatever is put in, and the rows still expect decoded fields, so decoding does not depend
    // on a matching checksum.
    return QStringLiteral("AA5C33445566001E0004001400000012"
                          "0080")
        .replace(14, 2, QLatin1String(power))
        .replace(18, 2, QLatin1String(baud))
        .replace(22, 2, QLatin1String(channel));
}

void tst_protocol_decode::query_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("compact");
    QTest::addColumn<QStringList>("fields"); // module ID, network ID, power, baud, channel
    // The codes are hexadecimal: power 1E is 30, channel 14 is 20. The KV channels in these rows
    // fit 423.92 MHz plus 0.5 MHz per step, so 20 steps give 433.92 and 40 steps (28) give 443.92;
    // 29 is 41 and out of range.
    QTest::newRow("KV 1E 04 14") << ModeType::KV << reply("1E", "04", "14")
                                 << QStringList{"3344", "5566", "1E(20dBm)", "04(9600bps)", "14(433.92MHz)"};
    // The same bytes read differently by type: power 1E has no name for QD_47A, and the channel is
    // shown without a frequency.
    QTest::newRow("QD_47A same reply") << ModeType::QD_47A << reply("1E", "04", "14")
                                       << QStringList{"3344", "5566", "1E(返回参数错误)", "04(9600bps)", "14"};
    // 0E is the last power code with a name for QD_47A and 0F in the next row is the first without
    // one. For KVL the same border lies between 04 and 05.
    QTest::newRow("QD_47A power 0E") << ModeType::QD_47A << reply("0E", "00", "7F")
                                     << QStringList{"3344", "5566", "0E(-35dbm)", "00(600bps)", "7F"};
    QTest::newRow("QD_47A power 0F") << ModeType::QD_47A << reply("0F", "06", "00")
                                     << QStringList{"3344", "5566", "0F(返回参数错误)", "06(38400bps)", "00"};
    QTest::newRow("KVL power 04") << ModeType::KVL << reply("04", "04", "64")
                                  << QStringList{"3344", "5566", "04(-8dbm)", "04(9600bps)", "64"};
    QTest::newRow("KVL power 05, baud not limited")
        << ModeType::KVL << reply("05", "02", "64")
        << QStringList{"3344", "5566", "05(返回参数错误)", "02(2400bps)", "64"};
    QTest::newRow("KV power 00, channel 28")
        << ModeType::KV << reply("00", "04", "28")
        << QStringList{"3344", "5566", "00(-10dBm)", "04(9600bps)", "28(443.92MHz)"};
    QTest::newRow("KV channel 29") << ModeType::KV << reply("1E", "04", "29")
                                   << QStringList{"3344", "5566", "1E(20dBm)", "04(9600bps)", "29(参数错误)"};
    QTest::newRow("KV power 1F") << ModeType::KV << reply("1F", "04", "14")
                                 << QStringList{"3344", "5566", "1F(返回参数错误)", "04(9600bps)", "14(433.92MHz)"};
    // Baud code 07 is out of range for each of the three types. The name of power code 00 differs
    // between them, so it is looked up in the tables; KV alone adds a frequency to the channel.
    for (const QString &type : {ModeType::QD_47A, ModeType::KVL, ModeType::KV}) {
        QTest::addRow("%s baud 07", qPrintable(type))
            << type << reply("00", "07", "00")
            << QStringList{"3344", "5566", QStringLiteral("00(") + powerNames(m_pub, type).at(0) + ")",
                           "07(返回参数错误)", type == ModeType::KV ? "00(423.92MHz)" : "00"};
    }
    // A byte value 10 is not the decimal code 10: its digits 0A are not a number.
    QTest::newRow("baud 0A") << ModeType::QD_47A << reply("00", "0A", "00")
                             << QStringList{"3344", "5566", "00(12dbm)", "0A(返回参数错误)", "00"};
    // Read as ten or as sixteen, 10 lies beyond 07, which already has no name.
    QTest::newRow("baud 10") << ModeType::QD_47A << reply("00", "10", "00")
                             << QStringList{"3344", "5566", "00(12dbm)", "10(返回参数错误)", "00"};
    // The reply ends after the first byte of the module ID, so the other fields are empty. An
    // empty power is treated as code 0 and gets the first name, and so does an empty KV channel,
    // but an empty baud code is an error.
    QTest::newRow("three bytes") << ModeType::QD_47A << "AA5B12"
                                 << QStringList{"12", "", "(12dbm)", "(返回参数错误)", ""};
    QTest::newRow("three bytes KV") << ModeType::KV << "AA5B12"
                                    << QStringList{"12", "", "(-10dBm)", "(返回参数错误)", "(423.92MHz)"};
    QTest::newRow("empty") << ModeType::QD_47A << "" << QStringList{"", "", "(12dbm)", "(返回参数错误)", ""};
    // One digit of the power byte is left. F is 15, the same code as 0F, and has no name for
    // QD_47A.
    QTest::newRow("cut inside the power byte") << ModeType::QD_47A << "AA5C3344556600F"
                                               << QStringList{"3344", "5566", "F(返回参数错误)", "(返回参数错误)", ""};
}

void tst_protocol_decode::query()
{
    QFETCH(QString, type);
    QFETCH(QString, compact);
    QFETCH(QStringList, fields);
    const QueryReadOut r = decodeQuery(m_pub, compact, type);
    // The parentheses around the list are needed: the preprocessor would split the macro argument
    // at the commas inside the braces.
    QCOMPARE((QStringList{r.moduleId, r.netId, r.power, r.baud, r.channel}), fields);
}

// For QD_47A and KVL the first three pairs are read as decimal numbers and joined as first, dot,
// second, third. Leading zeros vanish in each pair without padding: 01 00 10 gives "1.010" and 01
// 02 03 gives "1.23". Bytes after the third are ignored. For KV the whole reply is text, and
// unprintable bytes become dots.
void tst_protocol_decode::version_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("compact");
    QTest::addColumn<QString>("version");
    QTest::newRow("01 02 03") << ModeType::QD_47A << "010203"
                              << "1.23";
    QTest::newRow("02 01 00") << ModeType::QD_47A << "020100"
                              << "2.10";
    QTest::newRow("01 00 10") << ModeType::KVL << "010010"
                              << "1.010";
    QTest::newRow("99 99 99 and more bytes") << ModeType::KVL << "999999AA12"
                                             << "99.9999";
    QTest::newRow("lone last digit is a number") << ModeType::QD_47A << "01020"
                                                 << "1.20";
    QTest::newRow("KV text") << ModeType::KV << "56312E30"
                             << "V1.0";
    QTest::newRow("KV text with CR LF") << ModeType::KV << "56312E300D0A"
                                        << "V1.0..";
    QTest::newRow("KV empty") << ModeType::KV << ""
                              << "";
}

void tst_protocol_decode::version()
{
    QFETCH(QString, type);
    QFETCH(QString, compact);
    QFETCH(QString, version);
    QCOMPARE(decodeVersion(compact, type), version);
}

// The pairs are converted from left to right and the first bad one is named in the message. A pair
// missing from a short reply is an empty text, which is no number either, so a version reply needs
// at least three pairs.
void tst_protocol_decode::versionNotDecimal_data()
{
    QTest::addColumn<QString>("compact");
    QTest::addColumn<QString>("message");
    QTest::newRow("01 0A 03") << "010A03"
                              << "'0A' is not a valid integer value";
    QTest::newRow("first bad pair is named") << "0A0B0C"
                                             << "'0A' is not a valid integer value";
    QTest::newRow("third pair") << "0102F0"
                                << "'F0' is not a valid integer value";
    QTest::newRow("two bytes: empty pair") << "0102"
                                           << "'' is not a valid integer value";
    QTest::newRow("empty reply") << ""
                                 << "'' is not a valid integer value";
}

void tst_protocol_decode::versionNotDecimal()
{
    QFETCH(QString, compact);
    QFETCH(QString, message);
    try {
        decodeVersion(compact, ModeType::QD_47A);
        // Reached only if nothing was thrown. QFAIL records the failure and returns from the test.
        QFAIL("no error raised");
    } catch (const AppError &e) {
        QCOMPARE(e.text(), message);
    }
}

QTEST_GUILESS_MAIN(tst_protocol_decode)
#include "tst_protocol_decode.moc"
