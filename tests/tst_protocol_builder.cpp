/*
 * Checks the command text built from a set of BuilderFields, the checksum recomputed for a typed
 * command, and the messages for bad field input. Each test slot runs once per row of its _data
 * slot, and rows are independent because inputs and results are local to the call. A built command
 * has 18 items joined by single blanks, the last being the sum of the earlier ones modulo 256 in
 * hex. The field checks return message text, and an empty message means the input is accepted.
 */
#include "profiles/ModuleTypes.h"
#include "protocol/CommandBuilder.h"

#include <QtTest>

class tst_protocol_builder : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds the rows by name, the test slot's name plus _data, so the two slots must be
    // renamed together.
    void buildCommand_data();
    void buildCommand();
    void checksumTool_data();
    void checksumTool();
    void fieldChecks_data();
    void fieldChecks();
};

void tst_protocol_builder::buildCommand_data()
{
    QTest::addColumn<bool>("powerSave");
    QTest::addColumn<QString>("nodeId");
    QTest::addColumn<QString>("netId");
    QTest::addColumn<int>("power");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("userDef");
    QTest::addColumn<QString>("text");
    // The sum includes the AA 5A header: 170 + 90 + 4 + 34 + 18 = 316, and 316 mod 256 = 60, which
    // is 3C.
    QTest::newRow("QD_47A design values") << true << "0000"
                                          << "0000" << 0 << 4 << "22"
                                          << "0000"
                                          << "AA 5A 00 00 00 00 00 00 00 04 00 22 00 00 00 12 00 3C";
    // The power index is written in hex, so 30 becomes 1E and raises the sum from 316 to 346,
    // leaving 5A.
    QTest::newRow("KV defaults") << true << "0000"
                                 << "0000" << 30 << 4 << "22"
                                 << "0000"
                                 << "AA 5A 00 00 00 00 00 1E 00 04 00 22 00 00 00 12 00 5A";
    // The IDs and the user data each fill two items, high byte first. The sum is 1107, and 1107
    // mod 256 = 83, which is 53.
    QTest::newRow("all fields set") << true << "3344"
                                    << "5566" << 14 << 6 << "7F"
                                    << "ABCD"
                                    << "AA 5A 33 44 55 66 00 0E 00 06 00 7F 00 AB CD 12 00 53";
    // Clearing powerSave changes the second item from 5A to 5E; the sum grows by 4 to 320, leaving
    // 40.
    QTest::newRow("not kept after power-off") << false << "0000"
                                              << "0000" << 0 << 4 << "22"
                                              << "0000"
                                              << "AA 5E 00 00 00 00 00 00 00 04 00 22 00 00 00 12 00 40";
    // The bad text still goes into the command unchanged. In the sum, 12 counts 18 and the whole
    // pair G4 counts -1: 316 + 18 - 1 = 333, leaving 4D.
    QTest::newRow("illegal character counts -1") << true << "12G4"
                                                 << "0000" << 0 << 4 << "22"
                                                 << "0000"
                                                 << "AA 5A 12 G4 00 00 00 00 00 04 00 22 00 00 00 12 00 4D";
    // A single digit is neither padded nor rejected here. It counts 5 in place of 34, so the sum
    // is 287 and leaves 1F.
    QTest::newRow("one-digit channel") << true << "0000"
                                       << "0000" << 0 << 4 << "5"
                                       << "0000"
                                       << "AA 5A 00 00 00 00 00 00 00 04 00 5 00 00 00 12 00 1F";
    // Both user data items stay in the list as empty strings, which gives three blanks in a row
    // before 12. They add nothing to the sum.
    QTest::newRow("empty user data") << true << "0000"
                                     << "0000" << 0 << 4 << "22"
                                     << ""
                                     << "AA 5A 00 00 00 00 00 00 00 04 00 22 00   12 00 3C";
    // The ID is cut after two characters, so AB counts 171 and the lone C counts 12: 316 + 183 =
    // 499, leaving F3.
    QTest::newRow("short module ID") << true << "ABC"
                                     << "0000" << 0 << 4 << "22"
                                     << "0000"
                                     << "AA 5A AB C 00 00 00 00 00 04 00 22 00 00 00 12 00 F3";
}

void tst_protocol_builder::buildCommand()
{
    BuilderFields f;
    QFETCH(bool, powerSave);
    QFETCH(QString, nodeId);
    QFETCH(QString, netId);
    QFETCH(int, power);
    QFETCH(int, baud);
    QFETCH(QString, channel);
    QFETCH(QString, userDef);
    QFETCH(QString, text);
    f.powerSave = powerSave;
    f.nodeId = nodeId;
    f.netId = netId;
    f.powerIndex = power;
    f.baudIndex = baud;
    f.channel = channel;
    f.userDef = userDef;
    // The leading :: is needed because the slot of the same name hides the free function inside
    // this class.
    const BuiltCommand built = ::buildCommand(f);
    QCOMPARE(built.text, text);
    // Empty items count too, so positions in the list stay fixed even when a field is blank.
    QCOMPARE(built.items.size(), 18);
    QCOMPARE(built.items.join(QLatin1Char(' ')), text);
}

void tst_protocol_builder::checksumTool_data()
{
    QTest::addColumn<QString>("cmd1");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("newCmd1");
    QTest::addColumn<bool>("replaced");
    // The old checksum byte is left out of the sum: 170 + 92 + 18 = 280, remainder 24, which is
    // hex 18.
    const QStringList query = {QStringLiteral("总和280"), QStringLiteral("余数24"), QStringLiteral("校验码:18")};
    QTest::newRow("spaced query frame") << "AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00 18" << query
                                        << "AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00 18" << true;
    QTest::newRow("wrong checksum replaced") << "AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00 FF" << query
                                             << "AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00 18" << true;
    QTest::newRow("lower case") << "aa 5c 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00 ff" << query
                                << "aa 5c 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00 18" << true;
    // The sum is the same without blanks, but the command is handed back untouched and replaced is
    // false.
    QTest::newRow("compact frame unchanged")
        << "AA5C00000000000000000000000000120018" << query << "AA5C00000000000000000000000000120018" << false;
    // 51 characters: bytes 1 to 16 are summed, the result goes after the space.
    QTest::newRow("17 bytes with trailing space") << "AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 12 05 " << query
                                                  << "AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 12 05 18" << true;
    // 35 digits: 16 pairs, the 17th (05) and the lone digit are left out.
    QTest::newRow("35 digits") << "AA5C0000000000000000000000000012057" << query
                               << "AA5C0000000000000000000000000012057" << false;
    // 37 digits: 18 pairs, the old checksum 18 is counted.
    QTest::newRow("37 digits") << "AA5C000000000000000000000000001200187"
                               << QStringList{QStringLiteral("总和304"), QStringLiteral("余数48"),
                                              QStringLiteral("校验码:30")}
                               << "AA5C000000000000000000000000001200187" << false;
    // G counts as digit -1, so G0 is -16, which wraps to 240 as a byte: 170 + 240 = 410. This
    // differs from the command builder, where a bad pair counts -1 as a whole.
    QTest::newRow("non-hex pair counts with -1 digits")
        << "AAG000" << QStringList{QStringLiteral("总和410"), QStringLiteral("余数154"), QStringLiteral("校验码:9A")}
        << "AAG000" << false;
    // With nothing to sum, the result is still reported as zeros, and the checksum keeps its two
    // digits.
    QTest::newRow("three digits: no pair")
        << "AA5" << QStringList{QStringLiteral("总和0"), QStringLiteral("余数0"), QStringLiteral("校验码:00")} << "AA5"
        << false;
    QTest::newRow("empty") << ""
                           << QStringList{QStringLiteral("总和0"), QStringLiteral("余数0"), QStringLiteral("校验码:00")}
                           << "" << false;
}

void tst_protocol_builder::checksumTool()
{
    QFETCH(QString, cmd1);
    QFETCH(QStringList, lines);
    QFETCH(QString, newCmd1);
    QFETCH(bool, replaced);
    const ChecksumResult r = ::checksumTool(cmd1);
    QCOMPARE(r.trafficLines, lines);
    QCOMPARE(r.replaced, replaced);
    QCOMPARE(r.cmd1, newCmd1);
    // The status text depends on whether the new checksum was written into the command, so it must
    // agree with the replaced flag.
    QCOMPARE(r.status,
             replaced ? QStringLiteral("校验码已经生成,已经替换入发出命令字.") : QStringLiteral("校验码已经生成"));
}

void tst_protocol_builder::fieldChecks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    const QString kv = ModeType::KV;
    const QString qd = ModeType::QD_47A;
    const QString kvl = ModeType::KVL;
    QTest::newRow("node ok") << "node"
                             << "12AB" << kv << "";
    QTest::newRow("node illegal") << "node"
                                  << "12G4" << kv << "输入错误，【模块ID项】包含非法字符";
    QTest::newRow("node short") << "node"
                                << "ABC" << kv << "输入错误，【模块ID项】必须是四位的16进制";
    // Both the length and the character test fail for G, and the later message overwrites the
    // earlier one.
    QTest::newRow("node short and illegal: last test wins") << "node"
                                                            << "G" << kv << "输入错误，【模块ID项】包含非法字符";
    QTest::newRow("node empty") << "node"
                                << "" << kv << "输入错误，【模块ID项】必须是四位的16进制";
    QTest::newRow("net short") << "net"
                               << "123" << kv << "输入错误，【网络ID项】必须是四位的16进制";
    // The blank makes up the length of four, so only the character test fails.
    QTest::newRow("net illegal") << "net"
                                 << "12 4" << kv << "输入错误，【网络ID项】包含非法字符";
    QTest::newRow("user ok") << "user"
                             << "ffff" << kv << "";
    QTest::newRow("user short") << "user"
                                << "00" << kv << "输入错误，【自定义数据】必须是四位的16进制";
    QTest::newRow("user illegal") << "user" << QStringLiteral("00中") << kv << "输入错误，【自定义数据】包含非法字符";
    // The channel is typed in hex while the messages give decimal limits: 28 is 40, the last value
    // allowed for KV, and 29 is 41. Likewise 64 is 100 for KVL and 7F is 127 for QD_47A.
    QTest::newRow("channel KV 28") << "channel"
                                   << "28" << kv << "";
    QTest::newRow("channel KV 29") << "channel"
                                   << "29" << kv << "输入错误，(星KV)模块【通讯信道】范围应该是0~40之间";
    QTest::newRow("channel KVL 64") << "channel"
                                    << "64" << kvl << "";
    QTest::newRow("channel KVL 65") << "channel"
                                    << "65" << kvl << "输入错误，(星KVL)模块【通讯信道】范围应该是0~100之间";
    QTest::newRow("channel QD 7F") << "channel"
                                   << "7F" << qd << "";
    QTest::newRow("channel QD 80") << "channel"
                                   << "80" << qd << "输入错误，(QD_47A)模块【通讯信道】范围应该是0~127之间";
    QTest::newRow("channel one digit") << "channel"
                                       << "5" << kv << "输入错误，【通讯信道】必须是两位的16进制";
    // FFF fails on length and on range, and the range message is the one kept.
    QTest::newRow("channel long and out of range")
        << "channel"
        << "FFF" << kv << "输入错误，(星KV)模块【通讯信道】范围应该是0~40之间";
    QTest::newRow("channel empty: only the length") << "channel"
                                                    << "" << kv << "输入错误，【通讯信道】必须是两位的16进制";
    // An illegal character gives its own message, with no range error in its place.
    QTest::newRow("channel illegal is never out of range") << "channel"
                                                           << "G9" << kv << "输入错误，【通讯信道】包含非法字符";
}

void tst_protocol_builder::fieldChecks()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, type);
    QFETCH(QString, message);
    QString actual;
    // Only the channel check uses the module type; the other rows carry one just to fill the
    // column. A field name that matches none of these comparisons also ends up in the channel
    // check.
    if (field == QLatin1String("node"))
        actual = checkNodeId(text);
    else if (field == QLatin1String("net"))
        actual = checkNetId(text);
    else if (field == QLatin1String("user"))
        actual = checkUserDef(text);
    else
        actual = checkChannel(text, type);
    QCOMPARE(actual, message);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file must be included
// after the class because Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(tst_protocol_builder)
#include "tst_protocol_builder.moc"
