/*
 * Feeds command texts to explainCommand() and checks what comes back for each module type: the
 * outcome, the 18 byte fields with their hints, the seven explanation lines and the captions. The
 * data slots stream rows into QTest tables; the matching test slot fetches one row, builds a local
 * Pub, fills its display tables unless the row leaves them empty, and compares the result. Filling
 * has to come before the call, since with empty tables a 星KV frame's power, baud and channel read
 * as errors. Many frames are one query frame with a single byte swapped. decimalOrMinusOne(),
 * which reads a text as a decimal number, is tested on its own at the end.
 */
#include "core/Pub.h"
#include "profiles/ModuleTypes.h"
#include "protocol/CmdExplain.h"

#include <QtTest>

class tst_cmd_explain : public QObject {
    Q_OBJECT
private slots:
    // QTest pairs a slot with the one of the same name plus _data and runs it once per row.
    // Renaming only one of the two leaves the test slot with no row to fetch from.
    // spacedReplyEqualsCompactFrame() has no such partner and runs once.
    void explains_data();
    void explains();
    void byteHints_data();
    void byteHints();
    void captionsPerType_data();
    void captionsPerType();
    void spacedReplyEqualsCompactFrame();
    void decimalPair_data();
    void decimalPair();
};

using Outcome = CmdExplanation::Outcome;
// Lets the enum be a column type that QFETCH can read back. The macro specializes a Qt template,
// so it must stay at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(CmdExplanation::Outcome)

namespace {

// Counted from 1, bytes 3-4 hold the module ID, 5-6 the network ID, 8 the power, 10 the baud code,
// 12 the channel and 14-15 the user data. Byte 18 is the low byte of the sum of the 17 before it:
// they add up to 640, and 640 - 512 = 128 = 0x80.
const QString kKvQuery = QStringLiteral("AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80");

// The frame of kKvQuery with byte n (1-based) replaced.
QString withByte(int n, const QString &pair)
{
    // n must lie in 1..18, because indexing does not grow the list. Byte 18 is not recomputed
    // after the swap, so the sum no longer fits; rows built this way still expect Outcome::Frame,
    // so the sum does not decide the outcome.
    QStringList bytes = kKvQuery.split(QLatin1Char(' '));
    bytes[n - 1] = pair;
    return bytes.join(QLatin1Char(' '));
}

QStringList noExplanation(const QString &sm0)
{
    // SM_0 carries the message and SM_1 to SM_6 are empty. The list must keep seven entries, since
    // explains() compares whole lists.
    return {sm0, QString(), QString(), QString(), QString(), QString(), QString()};
}

} // namespace

void tst_cmd_explain::explains_data()
{
    // Rows stream their values in the order of these columns and with the same types. A new column
    // therefore needs a value at the same place in every row below.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tablesFilled");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("bytes");  // the 18 byte fields joined by blanks; empty: all empty
    QTest::addColumn<QStringList>("sm"); // SM_0 .. SM_6

    const QString kv = ModeType::KV, qd = ModeType::QD_47A, kvl = ModeType::KVL;

    // Power 0x1E is 30 and reads as 20dBm, baud code 04 as 9600bps, and channel 0x14 is 20 and
    // reads as 433.92MHz.
    QTest::newRow("星KV query frame") << kv << kKvQuery << true << Outcome::Frame << kKvQuery
                                      << QStringList{QStringLiteral("查询"),
                                                     QStringLiteral("模块ID:0x3344"),
                                                     QStringLiteral("网络ID:0x5566"),
                                                     QStringLiteral("发射功率:20dBm"),
                                                     QStringLiteral("波特率:9600bps"),
                                                     QStringLiteral("通信信道:433.92MHz"),
                                                     QStringLiteral("自定义数据:0x0000")};
    // The type alone changes the reading: power 30 lies beyond the 0~14 of QD_47A and becomes an
    // error, and the channel is printed as its hex byte instead of a frequency.
    QTest::newRow("same frame as QD_47A") << qd << kKvQuery << true << Outcome::Frame << kKvQuery
                                          << QStringList{QStringLiteral("查询"),
                                                         QStringLiteral("模块ID:0x3344"),
                                                         QStringLiteral("网络ID:0x5566"),
                                                         QStringLiteral("发射功率:设置错误."),
                                                         QStringLiteral("波特率:9600bps"),
                                                         QStringLiteral("通信信道:0x14"),
                                                         QStringLiteral("自定义数据:0x0000")};
    // The text has no blanks, yet the byte fields come out separately. Power 0 is the lowest
    // value, baud 6 and channel 0x28 = 40 are the highest; 20 channels above 433.92MHz gives
    // 443.92MHz, so 0.5MHz a channel. AB CD in bytes 14-15 shows the order of the user data.
    QTest::newRow("setting confirmed, limits of 星KV")
        << kv << QStringLiteral("AA5B0102030400000006002800ABCD12003C") << true << Outcome::Frame
        << QStringLiteral("AA 5B 01 02 03 04 00 00 00 06 00 28 00 AB CD 12 00 3C")
        << QStringList{QStringLiteral("设置确认(返回)"),   QStringLiteral("模块ID:0x0102"),
                       QStringLiteral("网络ID:0x0304"),    QStringLiteral("发射功率:-10dBm"),
                       QStringLiteral("波特率:38400bps"),  QStringLiteral("通信信道:443.92MHz"),
                       QStringLiteral("自定义数据:0xABCD")};
    // Each value is one past its limit: power 0x1F = 31, baud 7, channel 0x29 = 41. A bad value
    // changes only its own line and the outcome stays Frame. The baud and channel errors have no
    // colon and end in a bracket, unlike the power error, and are compared exactly.
    QTest::newRow("星KV beyond its limits")
        << kv << QStringLiteral("AA 5A 00 00 00 00 00 1F 00 07 00 29 00 00 00 12 00 00") << true << Outcome::Frame
        << QStringLiteral("AA 5A 00 00 00 00 00 1F 00 07 00 29 00 00 00 12 00 00")
        << QStringList{QStringLiteral("设置"),
                       QStringLiteral("模块ID:0x0000"),
                       QStringLiteral("网络ID:0x0000"),
                       QStringLiteral("发射功率:设置错误."),
                       QStringLiteral("波特率设置错误)"),
                       QStringLiteral("通信信道设置错误)"),
                       QStringLiteral("自定义数据:0x0000")};
    // Power 0x0E = 14 is the last valid entry. The unit is spelled dbm here but dBm for 星KV, and
    // the comparison is case-sensitive.
    QTest::newRow("QD_47A limits") << qd << QStringLiteral("AA 5A 00 00 00 00 00 0E 00 06 00 7F 00 00 00 12 00 00")
                                   << true << Outcome::Frame
                                   << QStringLiteral("AA 5A 00 00 00 00 00 0E 00 06 00 7F 00 00 00 12 00 00")
                                   << QStringList{QStringLiteral("设置"),
                                                  QStringLiteral("模块ID:0x0000"),
                                                  QStringLiteral("网络ID:0x0000"),
                                                  QStringLiteral("发射功率:-35dbm"),
                                                  QStringLiteral("波特率:38400bps"),
                                                  QStringLiteral("通信信道:0x7F"),
                                                  QStringLiteral("自定义数据:0x0000")};
    // Power 15 and baud 7 are refused, but the channel has no error text for this type: 0xFF is
    // printed as it stands, although the caption gives 0~127. The baud error also differs from the
    // one of 星KV.
    QTest::newRow("QD_47A beyond its limits")
        << qd << QStringLiteral("AA 5A 00 00 00 00 00 0F 00 07 00 FF 00 00 00 12 00 00") << true << Outcome::Frame
        << QStringLiteral("AA 5A 00 00 00 00 00 0F 00 07 00 FF 00 00 00 12 00 00")
        << QStringList{QStringLiteral("设置"),
                       QStringLiteral("模块ID:0x0000"),
                       QStringLiteral("网络ID:0x0000"),
                       QStringLiteral("发射功率:设置错误."),
                       QStringLiteral("波特率:设置错误."),
                       QStringLiteral("通信信道:0xFF"),
                       QStringLiteral("自定义数据:0x0000")};
    // An unnamed command byte gives "-" in SM_0 only; the other six lines are still decoded. Power
    // 0 reads as 12dbm, the first entry for QD_47A.
    QTest::newRow("5E (not kept) is not named")
        << qd << QStringLiteral("AA 5E 00 01 00 02 00 00 00 04 00 10 00 00 00 12 00 2F") << true << Outcome::Frame
        << QStringLiteral("AA 5E 00 01 00 02 00 00 00 04 00 10 00 00 00 12 00 2F")
        << QStringList{QStringLiteral("-"),
                       QStringLiteral("模块ID:0x0001"),
                       QStringLiteral("网络ID:0x0002"),
                       QStringLiteral("发射功率:12dbm"),
                       QStringLiteral("波特率:9600bps"),
                       QStringLiteral("通信信道:0x10"),
                       QStringLiteral("自定义数据:0x0000")};
    // With 星KVL a baud byte other than 04, here 00, gives the fixed-rate text instead of an error.
    // Power 0 reads as 6dbm, so the three types each have their own power values.
    QTest::newRow("version frame 5D") << kvl << QStringLiteral("AA 5D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 07")
                                      << true << Outcome::Frame
                                      << QStringLiteral("AA 5D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 07")
                                      << QStringList{QStringLiteral("-"),
                                                     QStringLiteral("模块ID:0x0000"),
                                                     QStringLiteral("网络ID:0x0000"),
                                                     QStringLiteral("发射功率:6dbm"),
                                                     QStringLiteral("波特率固定9600bps)"),
                                                     QStringLiteral("通信信道:0x00"),
                                                     QStringLiteral("自定义数据:0x0000")};
    // Byte 2 is the only difference from the first row, so SM_0 changes to "-" and the other lines
    // must stay the same.
    QTest::newRow("version frame 59") << kv << withByte(2, QStringLiteral("59")) << true << Outcome::Frame
                                      << withByte(2, QStringLiteral("59"))
                                      << QStringList{QStringLiteral("-"),
                                                     QStringLiteral("模块ID:0x3344"),
                                                     QStringLiteral("网络ID:0x5566"),
                                                     QStringLiteral("发射功率:20dBm"),
                                                     QStringLiteral("波特率:9600bps"),
                                                     QStringLiteral("通信信道:433.92MHz"),
                                                     QStringLiteral("自定义数据:0x0000")};
    // Both values sit on their limits: power 4 is the highest for 星KVL, and 04 is the baud code
    // that this type shows as a rate.
    QTest::newRow("星KVL baud 04") << kvl << QStringLiteral("AA 5A 00 00 00 00 00 04 00 04 00 64 00 00 00 12 00 00")
                                   << true << Outcome::Frame
                                   << QStringLiteral("AA 5A 00 00 00 00 00 04 00 04 00 64 00 00 00 12 00 00")
                                   << QStringList{QStringLiteral("设置"),
                                                  QStringLiteral("模块ID:0x0000"),
                                                  QStringLiteral("网络ID:0x0000"),
                                                  QStringLiteral("发射功率:-8dbm"),
                                                  QStringLiteral("波特率:9600bps"),
                                                  QStringLiteral("通信信道:0x64"),
                                                  QStringLiteral("自定义数据:0x0000")};
    // One step off on both values: power 5 is an error, while baud 03 falls back to the fixed-rate
    // text.
    QTest::newRow("星KVL baud 03, power beyond 4")
        << kvl << QStringLiteral("AA 5A 00 00 00 00 00 05 00 03 00 64 00 00 00 12 00 00") << true << Outcome::Frame
        << QStringLiteral("AA 5A 00 00 00 00 00 05 00 03 00 64 00 00 00 12 00 00")
        << QStringList{QStringLiteral("设置"),
                       QStringLiteral("模块ID:0x0000"),
                       QStringLiteral("网络ID:0x0000"),
                       QStringLiteral("发射功率:设置错误."),
                       QStringLiteral("波特率固定9600bps)"),
                       QStringLiteral("通信信道:0x64"),
                       QStringLiteral("自定义数据:0x0000")};
    // The baud byte is read as a decimal number: a sign is allowed, hex letters are not.
    QTest::newRow("baud +4 reads as 4") << kv << withByte(10, QStringLiteral("+4")) << true << Outcome::Frame
                                        << withByte(10, QStringLiteral("+4"))
                                        << QStringList{QStringLiteral("查询"),
                                                       QStringLiteral("模块ID:0x3344"),
                                                       QStringLiteral("网络ID:0x5566"),
                                                       QStringLiteral("发射功率:20dBm"),
                                                       QStringLiteral("波特率:9600bps"),
                                                       QStringLiteral("通信信道:433.92MHz"),
                                                       QStringLiteral("自定义数据:0x0000")};
    // The error text fits either reading: as a decimal number 0A fails and gives -1, and as hex it
    // would be 10, beyond 6. decimalPair() is the test that pins the -1. The power error comes
    // from 0x1E under QD_47A, not from the swapped byte.
    QTest::newRow("baud 0A is no decimal")
        << qd << withByte(10, QStringLiteral("0A")) << true << Outcome::Frame << withByte(10, QStringLiteral("0A"))
        << QStringList{QStringLiteral("查询"),
                       QStringLiteral("模块ID:0x3344"),
                       QStringLiteral("网络ID:0x5566"),
                       QStringLiteral("发射功率:设置错误."),
                       QStringLiteral("波特率:设置错误."),
                       QStringLiteral("通信信道:0x14"),
                       QStringLiteral("自定义数据:0x0000")};
    // An unreadable pair still counts as a byte, so the length is right and the frame is
    // explained. Only the power line turns into an error, and the byte field keeps ZZ as typed.
    QTest::newRow("non-hex ZZ in byte 8")
        << kv << withByte(8, QStringLiteral("ZZ")) << true << Outcome::Frame << withByte(8, QStringLiteral("ZZ"))
        << QStringList{QStringLiteral("查询"),
                       QStringLiteral("模块ID:0x3344"),
                       QStringLiteral("网络ID:0x5566"),
                       QStringLiteral("发射功率:设置错误."),
                       QStringLiteral("波特率:9600bps"),
                       QStringLiteral("通信信道:433.92MHz"),
                       QStringLiteral("自定义数据:0x0000")};
    // A double-byte character takes two of the 36 places, as in every hex text.
    QTest::newRow("double-byte character as byte 18")
        << kv << QStringLiteral("AA5C33445566001E0004001400000012 00 中") << true << Outcome::Frame
        << QStringLiteral("AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 中")
        << QStringList{QStringLiteral("查询"),
                       QStringLiteral("模块ID:0x3344"),
                       QStringLiteral("网络ID:0x5566"),
                       QStringLiteral("发射功率:20dBm"),
                       QStringLiteral("波特率:9600bps"),
                       QStringLiteral("通信信道:433.92MHz"),
                       QStringLiteral("自定义数据:0x0000")};
    // Tables that were never filled are not indexed: the values read as errors.
    QTest::newRow("empty tables") << kv << kKvQuery << false << Outcome::Frame << kKvQuery
                                  << QStringList{QStringLiteral("查询"),
                                                 QStringLiteral("模块ID:0x3344"),
                                                 QStringLiteral("网络ID:0x5566"),
                                                 QStringLiteral("发射功率:设置错误."),
                                                 QStringLiteral("波特率设置错误)"),
                                                 QStringLiteral("通信信道设置错误)"),
                                                 QStringLiteral("自定义数据:0x0000")};
    // Six digits make a third outcome beside the frame and the wrong length. The frame fields stay
    // empty even though there are three bytes to show.
    QTest::newRow("three-byte reply") << qd << QStringLiteral("01 02 03") << true << Outcome::VersionReply << QString()
                                      << noExplanation(QStringLiteral("模块版本参数"));
    // The trailing blank of a received reply is dropped before the length is judged, so nine
    // characters still count as six digits.
    QTest::newRow("three-byte reply, received form")
        << kvl << QStringLiteral("01 02 03 ") << true << Outcome::VersionReply << QString()
        << noExplanation(QStringLiteral("模块版本参数"));
    QTest::newRow("empty") << kv << QString() << true << Outcome::WrongLength << QString()
                           << noExplanation(QStringLiteral("设置参数长度异常"));
    // Once the blanks are dropped nothing is left, so this ends like the empty text.
    QTest::newRow("blanks only") << kv << QStringLiteral("   ") << true << Outcome::WrongLength << QString()
                                 << noExplanation(QStringLiteral("设置参数长度异常"));
    // 50 characters are 17 pairs with 16 blanks between them (34 + 16), which leaves 34 digits,
    // one pair short.
    QTest::newRow("17 bytes") << kv << kKvQuery.left(50) << true << Outcome::WrongLength << QString()
                              << noExplanation(QStringLiteral("设置参数长度异常"));
    // An extra half byte makes the length wrong; the surplus digit is not cut off to save the
    // frame.
    QTest::newRow("37 digits") << kv << kKvQuery + QLatin1Char('0') << true << Outcome::WrongLength << QString()
                               << noExplanation(QStringLiteral("设置参数长度异常"));
    // Only the blank is dropped; a tab counts as a character.
    QTest::newRow("tab inside") << kv << QString(kKvQuery).remove(QLatin1Char(' ')).insert(10, QLatin1Char('\t'))
                                << true << Outcome::WrongLength << QString()
                                << noExplanation(QStringLiteral("设置参数长度异常"));
}

void tst_cmd_explain::explains()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(bool, tablesFilled);
    QFETCH(Outcome, outcome);
    QFETCH(QString, bytes);
    QFETCH(QStringList, sm);

    // A new Pub per row keeps the "empty tables" row apart from the others: its tables were not
    // filled by this test.
    Pub pub;
    if (tablesFilled)
        fillDisplayTables(pub);
    const CmdExplanation e = explainCommand(text, type, pub);

    QCOMPARE(e.outcome, outcome);
    QCOMPARE(e.explanations, sm);
    // The lists have 18 entries for each outcome, so a caller can index the byte rows even after a
    // wrong length.
    QCOMPARE(e.byteTexts.size(), 18);
    QCOMPARE(e.byteHints.size(), 18);
    // An empty column marks the rows that are not frames. Each hint then holds the length error,
    // for the three-byte reply too, although its SM_0 names it as a version reply.
    if (bytes.isEmpty()) {
        QCOMPARE(e.byteTexts, QStringList(18, QString()));
        QCOMPARE(e.byteHints, QStringList(18, QStringLiteral("命令字长度异常")));
    } else {
        // The hints of a frame are not compared here beyond their number; byteHints() checks their
        // texts.
        QCOMPARE(e.byteTexts.join(QLatin1Char(' ')), bytes);
    }
}

void tst_cmd_explain::byteHints_data()
{
    QTest::addColumn<QString>("text");
    // Rows count from 1, as the byte numbers in withByte() do.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("hint");
    // A hint shows the pair as text and then its value in brackets: AA is 10 * 16 + 10 = 170.
    // QTest turns the plain literal into a QString, so it fits the column.
    QTest::newRow("flag") << kKvQuery << 1 << "0xAA(170)";
    QTest::newRow("power") << kKvQuery << 8 << "0x1E(30)";
    QTest::newRow("leading zero") << kKvQuery << 16 << "0x12(18)";
    QTest::newRow("checksum") << kKvQuery << 18 << "0x80(128)";
    QTest::newRow("zero") << kKvQuery << 17 << "0x00(0)";
    // The pair is repeated unchanged and -1 stands for a value that could not be read.
    QTest::newRow("not hex") << withByte(8, QStringLiteral("ZZ")) << 8 << "0xZZ(-1)";
    // Hints read the byte as hex and the baud line reads it as decimal. So the same +4 is -1 here
    // and 9600bps in explains().
    QTest::newRow("sign is not hex") << withByte(10, QStringLiteral("+4")) << 10 << "0x+4(-1)";
    // 34 digits and one character that takes two places make 36, so the text passes as a frame.
    // The character fills field 18 alone, though the QString has only 35 characters.
    QTest::newRow("double-byte character")
        << QStringLiteral("AA5C33445566001E000400140000001200中") << 18 << QStringLiteral("0x中(-1)");
}

void tst_cmd_explain::byteHints()
{
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(QString, hint);
    Pub pub;
    fillDisplayTables(pub);
    QCOMPARE(explainCommand(text, ModeType::KV, pub).byteHints.at(row - 1), hint);
}

void tst_cmd_explain::captionsPerType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("title");
    // lc8, lc10 and lc12 are the captions of byte rows 8, 10 and 12, in other words power, baud
    // and channel.
    QTest::addColumn<QString>("lc8");
    QTest::addColumn<QString>("lc10");
    QTest::addColumn<QString>("lc12");
    QTest::addColumn<bool>("hidden");
    // The power caption has no blank at its end, while the other three types have one. The blanks
    // are part of the compared text.
    QTest::newRow("QD_47A") << ModeType::QD_47A << QStringLiteral("（QD_47A）模块 命令字解析") << "RF Power 1Byte(0~14)"
                            << QStringLiteral("Baud 1Byte(0~6)波特率") << QStringLiteral("RF 信道 1Byte(0~127) ")
                            << false;
    QTest::newRow("星KVL") << ModeType::KVL << QStringLiteral("（星KVL）模块 命令字解析") << "RF Power 1Byte(0~4) "
                           << QStringLiteral("Baud 1Byte(4)波特率") << QStringLiteral("RF 信道 1Byte(0~127) ") << false;
    // This is the one type of the four that hides the captions of the ID and user data rows.
    QTest::newRow("星KV") << ModeType::KV << QStringLiteral("（星KV）模块 命令字解析") << "RF Power 1Byte(0~30) "
                          << QStringLiteral("Baud 1Byte(0~6)波特率") << QStringLiteral("RF 信道 1Byte(0~40) ") << true;
    // Without a type the ranges are those of QD_47A, and "-" takes the place of the name in the
    // title.
    QTest::newRow("no type") << ModeType::None << QStringLiteral("（-）模块 命令字解析") << "RF Power 1Byte(0~14) "
                             << QStringLiteral("Baud 1Byte(0~6)波特率") << QStringLiteral("RF 信道 1Byte(0~127) ")
                             << false;
}

void tst_cmd_explain::captionsPerType()
{
    QFETCH(QString, type);
    QFETCH(QString, title);
    QFETCH(QString, lc8);
    QFETCH(QString, lc10);
    QFETCH(QString, lc12);
    QFETCH(bool, hidden);
    Pub pub;
    fillDisplayTables(pub);
    // The captions do not depend on the text, whichever outcome it has.
    for (const QString &text : {kKvQuery, QStringLiteral("010203"), QString()}) {
        const CmdExplanation e = explainCommand(text, type, pub);
        QCOMPARE(e.title, title);
        QCOMPARE(e.typeCaption, type);
        QCOMPARE(e.powerCaption, lc8);
        QCOMPARE(e.baudCaption, lc10);
        QCOMPARE(e.channelCaption, lc12);
        QCOMPARE(e.hideIdAndUserData, hidden);
        // meaningCaption() takes a row from 1 and must agree with the caption fields of the same
        // result, so both ways of reading them are compared.
        QCOMPARE(meaningCaption(e, 8), lc8);
        QCOMPARE(meaningCaption(e, 10), lc10);
        QCOMPARE(meaningCaption(e, 12), lc12);
        // Rows 3 and 14 are the first bytes of the module ID and of the user data. Their captions
        // vanish exactly when hideIdAndUserData is set.
        QCOMPARE(meaningCaption(e, 3).isEmpty(), hidden);
        QCOMPARE(meaningCaption(e, 14).isEmpty(), hidden);
        // Row 18 does not depend on the type and gives the design caption for each of them.
        QCOMPARE(meaningCaption(e, 18), designMeaningCaption(18));
        // Row 4, the second byte of the module ID, has no caption for these types, whether the
        // captions are hidden or not.
        QVERIFY(meaningCaption(e, 4).isEmpty());
    }
}

void tst_cmd_explain::spacedReplyEqualsCompactFrame()
{
    // A received reply keeps a blank after every byte: 54 characters.
    const QString received = QStringLiteral("AA 5B 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 7F ");
    // 18 bytes of two digits and a blank make 54; kKvQuery has no blank at its end and is one
    // shorter. The check keeps the last blank from being lost in an edit of the literal.
    QCOMPARE(received.size(), 54);
    Pub pub;
    fillDisplayTables(pub);
    for (const QString &type : {ModeType::QD_47A, ModeType::KVL, ModeType::KV}) {
        const CmdExplanation spaced = explainCommand(received, type, pub);
        // remove() changes the string it is called on, so it works on a copy of the const text.
        const CmdExplanation compact = explainCommand(QString(received).remove(QLatin1Char(' ')), type, pub);
        // Without this check two equally empty results of a wrong length would pass the
        // comparisons below.
        QCOMPARE(spaced.outcome, Outcome::Frame);
        QCOMPARE(spaced.byteTexts, compact.byteTexts);
        QCOMPARE(spaced.byteHints, compact.byteHints);
        QCOMPARE(spaced.explanations, compact.explanations);
        QCOMPARE(spaced.explanations.at(0), QStringLiteral("设置确认(返回)"));
    }
}

void tst_cmd_explain::decimalPair_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("04") << "04" << 4;
    QTest::newRow("+4") << "+4" << 4;
    // A readable number can be negative as well, so a result below zero does not by itself mean
    // that the text was unreadable.
    QTest::newRow("-3") << "-3" << -3;
    QTest::newRow("-0") << "-0" << 0;
    QTest::newRow("10") << "10" << 10;
    // The whole text must be a number: the valid 0 in front of the A is not returned.
    QTest::newRow("hex letter") << "0A" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("sign alone") << "+" << -1;
    QTest::newRow("two signs") << "+-1" << -1;
    QTest::newRow("leading blank") << " 4" << -1;
    QTest::newRow("trailing blank") << "4 " << -1;
    // The $ that marks hex in Pascal is not accepted as a prefix.
    QTest::newRow("hex prefix") << "$4" << -1;
    QTest::newRow("int max") << "2147483647" << 2147483647;
    // 2147483648 does not fit a 32-bit int before the minus is applied, hence LL. The cast back is
    // needed because the column holds int.
    QTest::newRow("int min") << "-2147483648" << int(-2147483648LL);
    // One past the largest int gives -1 and must not wrap round to the smallest int.
    QTest::newRow("too large") << "2147483648" << -1;
    // This does not fit 64 bits either, so reading into a wider integer and then checking the int
    // range would not be enough.
    QTest::newRow("far too large") << "99999999999999999999999" << -1;
}

void tst_cmd_explain::decimalPair()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(decimalOrMinusOne(text), value);
}

// Starts a QCoreApplication, so the test runs without a display. The moc include has to follow the
// class, because Q_OBJECT stands in a .cpp file.
QTEST_GUILESS_MAIN(tst_cmd_explain)
#include "tst_cmd_explain.moc"
