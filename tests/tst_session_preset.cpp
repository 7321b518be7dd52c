// Settings files (presets): the file as written, read back for each type, and every
// fault named with its line; files that cannot be read or written.
#include "core/Pub.h"
#include "core/TextFile.h"
#include "kit/TestSupport.h"
#include "profiles/ModuleTypes.h"
#include "session/Preset.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Builds a Pub whose display tables are filled. The preset code needs them to turn an index into
// its list text and back, for example power index 30 into "30: 20dBm(默认)". Tests that need the
// tables call this themselves, so they share no state.
Pub tables()
{
    Pub pub;
    fillDisplayTables(pub);
    return pub;
}

// Expected files are compared byte for byte, so the literals with Chinese text go through the
// program's own GBK conversion first.
QByteArray gbk(const QString &text)
{
    return toGbk(text);
}

} // namespace

// Qt Test runs a slot once for each row of the slot that bears its name plus _data, and takes the
// row's label into the failure message. The class has no members, so the tests can run alone or in
// another order.
class tst_session_preset : public QObject {
    Q_OBJECT
private slots:
    void fileAsWritten();
    void roundTrip_data();
    void roundTrip();
    void valuesAsTheyMayBeTyped_data();
    void valuesAsTheyMayBeTyped();
    void faultsNameTheLine_data();
    void faultsNameTheLine();
    void encodings_data();
    void encodings();
    void fromAReply();
    void fromTheFields();
    void filesThatCannotBeUsed();
};

// Pins the exact bytes of a file: key order, the blank after the code, CRLF line ends and the
// fields that a type leaves out. A change in the display tables shows up here as well, since the
// Power and AirBaud texts come from them.
void tst_session_preset::fileAsWritten()
{
    const Pub pub = tables();
    Preset kv;
    kv.type = ModeType::KV;
    kv.netId = QStringLiteral("1234");
    kv.powerIndex = 30;
    kv.baudIndex = 4;
    kv.channel = QStringLiteral("14");
    kv.nodeId = QStringLiteral("0001"); // 星KV has no such field: not written
    // For 星KV the air rate is written with its code, index 4 giving "4: 9600bps", and neither
    // NodeID nor UserData appears.
    QCOMPARE(presetFileBytes(pub, kv),
             gbk(QStringLiteral("[Module]\r\nType=星KV\r\nNetID=1234\r\nPower=30: 20dBm(默认)\r\n"
                                "AirBaud=4: 9600bps\r\nChannel=14\r\n")));
    Preset qd;
    qd.type = ModeType::QD_47A;
    qd.nodeId = QStringLiteral("AB12");
    qd.netId = QStringLiteral("00FF");
    qd.powerIndex = 0;
    qd.baudIndex = 6;
    qd.channel = QStringLiteral("7F");
    qd.userDef = QStringLiteral("0D0A");
    // For QD_47A the same key carries the rate alone: index 6 becomes "38400bps" with no code
    // before it. Power keeps the two blanks its list item has after the colon.
    QCOMPARE(presetFileBytes(pub, qd),
             gbk(QStringLiteral("[Module]\r\nType=QD_47A\r\nNodeID=AB12\r\nNetID=00FF\r\nPower=0:  12dbm(默认)\r\n"
                                "AirBaud=38400bps\r\nChannel=7F\r\nUserData=0D0A\r\n")));
    // The command words follow another order than the file, with nodeid and userdata last, and
    // carry bare indices: airbaud=6 where the file says 38400bps.
    QCOMPARE(qd.setWords(),
             (QStringList{"netid=00FF", "power=0", "airbaud=6", "channel=7F", "nodeid=AB12", "userdata=0D0A"}));
}

// One row for each module type. The 星KVL row uses power 4, the top of its range, and baud index 4,
// the 9600bps that is fixed for that type.
void tst_session_preset::roundTrip_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("power");
    QTest::addColumn<int>("baud");
    QTest::newRow("QD_47A") << ModeType::QD_47A << 14 << 0;
    QTest::newRow("星KVL") << ModeType::KVL << 4 << 4;
    QTest::newRow("星KV") << ModeType::KV << 9 << 6;
}

void tst_session_preset::roundTrip()
{
    QFETCH(QString, type);
    QFETCH(int, power);
    QFETCH(int, baud);
    const Pub pub = tables();
    Preset p;
    p.type = type;
    p.netId = QStringLiteral("BEEF");
    p.channel = QStringLiteral("28");
    p.powerIndex = power;
    p.baudIndex = baud;
    // 星KV has neither field, and reading refuses a UserData line for it, so only the other two
    // types get these values.
    if (type != ModeType::KV) {
        p.nodeId = QStringLiteral("0102");
        p.userDef = QStringLiteral("FFFF");
    }
    int line = -1;
    QString problem;
    for (const QString &as : {type, QString()}) { // the type in force, or the file's own
        const std::optional<Preset> back = readPreset(pub, presetFileBytes(pub, p), as, &line, &problem);
        QVERIFY2(back, qPrintable(problem));
        QCOMPARE(back->type, type);
        // The words compare all the settings in one step. The type is not among them, which is why
        // it is checked separately above.
        QCOMPARE(back->setWords(), p.setWords());
    }
}

// Rows of hand-typed files that must be accepted. The words also show that a key the file leaves
// out is not filled in with a default: a file with only a channel gives one word.
void tst_session_preset::valuesAsTheyMayBeTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    // Section name, key and type are in lower case or capitals unlike the written form, there are
    // blanks around the equals sign, and the type is plain "kv" for 星KV. The rows built on this
    // head therefore test that tolerance too.
    const QString head = QStringLiteral("[module]\nTYPE = kv\n");
    // Hex digits come back in capitals, abcd as ABCD and 0a as 0A, so the words do not depend on
    // how the file was typed.
    QTest::newRow("bare numbers, lower case, LF") << head + "netid=abcd\npower=10\nairbaud=2\nchannel=0a\n"
                                                  << QStringList{"netid=ABCD", "power=10", "airbaud=2", "channel=0A"};
    // The written item is "30: 20dBm(默认)"; here the blank after the colon is missing. Code and
    // text are still checked against each other, but blanks do not count as a difference.
    QTest::newRow("item with other blanks") << head + "Power = 30:20dBm(默认)\nAirBaud=6:38400bps\n"
                                            << QStringList{"power=30", "airbaud=6"};
    QTest::newRow("air rate by name") << head + "AirBaud=19200bps\n" << QStringList{"airbaud=5"};
    // A bare number may be an index or a rate. 600 is no index from 0 to 6, so it is taken as 600
    // bit/s, which is index 0; the 2 in the first row is taken as an index.
    QTest::newRow("air rate as a number of bit/s") << head + "AirBaud=600\n" << QStringList{"airbaud=0"};
    // Who=Li would be an unknown key inside [Module], but other sections are skipped. Comment
    // lines may start with a semicolon or a hash sign, and blank lines are allowed.
    QTest::newRow("comments and other sections")
        << QStringLiteral("; saved at the bench\n[Notes]\nWho=Li\n[Module]\n# type\nType=星KV\n\nChannel=05\n")
        << QStringList{"channel=05"};
    QTest::newRow("UTF-8 with a byte-order mark")
        << QStringLiteral("\uFEFF[Module]\r\nType=星KV\r\nNetID=0001\r\n") << QStringList{"netid=0001"};
}

void tst_session_preset::valuesAsTheyMayBeTyped()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    const Pub pub = tables();
    // The byte-order-mark row is UTF-8; the others are GBK as the program writes them.
    const QByteArray bytes = text.startsWith(QChar(0xFEFF)) ? text.toUtf8() : gbk(text);
    int line = -1;
    QString problem;
    const std::optional<Preset> p = readPreset(pub, bytes, ModeType::KV, &line, &problem);
    // The message is evaluated only when reading fails, and then shows the line and the fault of
    // the row.
    QVERIFY2(p, qPrintable(QStringLiteral("line %1: %2").arg(line).arg(problem)));
    QCOMPARE(p->setWords(), words);
}

void tst_session_preset::faultsNameTheLine_data()
{
    QTest::addColumn<QString>("type"); // the type in force; empty: the file's
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("problem");
    const QString kv = QStringLiteral("[Module]\r\nType=星KV\r\n");
    const QString qd = QStringLiteral("[Module]\r\nType=QD_47A\r\n");
    QTest::newRow("net ID of three digits") << ModeType::KV << kv + "NetID=123\r\n"
                                            << 3 << "输入错误，【网络ID项】必须是四位的16进制";
    // The range in hex, as the channel is written and as the command line says it.
    QTest::newRow("channel beyond 星KV") << ModeType::KV << kv + "NetID=1234\r\nChannel=29\r\n"
                                         << 4 << "输入错误，(星KV)模块【通讯信道】范围应该是0~28之间（16进制）";
    // Code 10 belongs to 0dBm and not to 20dBm. Neither half wins: the line is refused, and the
    // message quotes the item that the code stands for.
    QTest::newRow("power code and text disagree") << ModeType::KV << kv + "Power=10: 20dBm\r\n"
                                                  << 3 << "RF Power 的代码与文字不符：10: 20dBm（代码10是 10: 0dBm）";
    QTest::newRow("air rate code and text disagree") << ModeType::KV << kv + "AirBaud=2: 9600bps\r\n"
                                                     << 3 << "波特率的代码与文字不符：2: 9600bps（代码2是 2: 2400bps）";
    QTest::newRow("lines ended by CR alone") << ModeType::KV << QStringLiteral("[Module]\rType=星KV\rNetID=123\r") << 3
                                             << "输入错误，【网络ID项】必须是四位的16进制";
    // 12G4 has the right length, so it passes the four-digit rule and fails on the letter G, with
    // a message of its own.
    QTest::newRow("module ID not hex") << ModeType::QD_47A << qd + "NodeID=12G4\r\n"
                                       << 3 << "输入错误，【模块ID项】包含非法字符";
    QTest::newRow("user data of 星KV") << ModeType::KV << kv + "UserData=0000\r\n"
                                       << 3 << "(星KV)模块没有【自定义数据】";
    // The limit depends on the type: 5 is refused here because 星KVL stops at 4, while 星KV goes up
    // to 30.
    QTest::newRow("power beyond 星KVL") << ModeType::KVL << QStringLiteral("[Module]\r\nType=星KVL\r\nPower=5\r\n") << 3
                                        << "输入错误，(星KVL)模块【RF Power】范围应该是0~4之间";
    // A power needs its code; the text alone is not looked up. The air rate differs, as 19200bps
    // by itself is accepted.
    QTest::newRow("power as dBm") << ModeType::KV << kv + "Power=20dBm\r\n"
                                  << 3 << "RF Power 应为列表中的一项或0~30之间的数字：20dBm";
    QTest::newRow("air rate of 星KVL") << ModeType::KVL
                                       << QStringLiteral("[Module]\r\nType=星KVL\r\nAirBaud=2400bps\r\n") << 3
                                       << "输入错误，(星KVL)模块波特率9600bps不可调整";
    // 7 is neither an index from 0 to 6 nor one of the rates, so both readings of a bare number
    // fail.
    QTest::newRow("air rate 7") << ModeType::KV << kv + "AirBaud=7\r\n"
                                << 3 << "波特率应为列表中的一项、0~6之间的数字或600~38400bps：7";
    QTest::newRow("another type than in force")
        << ModeType::KV << qd << 2 << "文件中的模块类型是QD_47A，当前模块类型是星KV";
    // With no type in force the file's own decides, so a name that is not in the list has to be
    // refused here.
    QTest::newRow("unknown type") << QString() << QStringLiteral("[Module]\r\nType=KX\r\n") << 2
                                  << "不认识的模块类型：KX（可用 QD_47A、星KVL、星KV）";
    QTest::newRow("unknown key") << ModeType::KV << kv + "Freq=433\r\n"
                                 << 3
                                 << "不认识的参数：Freq（可用 Type、NodeID、NetID、Power、AirBaud、Channel、UserData）";
    // Keys are compared without regard to case, so netid repeats NetID. The second of the two
    // lines is the faulty one, and the message shows the key as typed there.
    QTest::newRow("key twice") << ModeType::KV << kv + "NetID=1234\r\nnetid=4321\r\n" << 4 << "参数重复：netid";
    QTest::newRow("no value form") << ModeType::KV << kv + "NetID 1234\r\n" << 3 << "应为 名称=值：NetID 1234";
    QTest::newRow("value before any section")
        << ModeType::KV << QStringLiteral("NetID=1234\r\n") << 1 << "参数应写在 [Module] 节中：NetID=1234";
    QTest::newRow("broken section line") << ModeType::KV << QStringLiteral("[Module\r\n") << 1
                                         << "节名应写成 [Module]：[Module";
    // The section [Other] is skipped with its contents, which leaves nothing to read and no line
    // to name.
    QTest::newRow("no Module section") << ModeType::KV << QStringLiteral("[Other]\r\nA=1\r\n") << 0
                                       << "没有 [Module] 节";
    // The type in force does not stand in for a missing Type line; the file must state its own.
    QTest::newRow("no type") << ModeType::KV << QStringLiteral("[Module]\r\nNetID=1234\r\n") << 0
                             << "缺少模块类型 Type=";
    QTest::newRow("empty file") << ModeType::KV << QString() << 0 << "没有 [Module] 节";
}

void tst_session_preset::faultsNameTheLine()
{
    QFETCH(QString, type);
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(QString, problem);
    const Pub pub = tables();
    int at = -1;
    QString said;
    QVERIFY(!readPreset(pub, gbk(text), type, &at, &said));
    QCOMPARE(said, problem);
    QCOMPARE(at, line);
}

// The same text in several encodings. It has Chinese characters in both the type and a comment
// line, so a wrong guess at the encoding would lose the type.
void tst_session_preset::encodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("problem"); // empty: read, with NetID=0002
    const QString text = QStringLiteral("[Module]\r\nType=星KV\r\n; 工位2\r\nNetID=0002\r\n");
    QTest::newRow("GBK, as the program writes it") << toGbk(text) << QString();
    QTest::newRow("UTF-8 without a byte-order mark (Notepad, Linux editors)") << text.toUtf8() << QString();
    // FF FE is the mark of little-endian UTF-16. Each unit takes two bytes, hence size() * 2 for
    // the length in bytes.
    QTest::newRow("UTF-16 with a byte-order mark")
        << QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2)
        << QString();
    // 80 cannot start a character in UTF-8, and FF does not occur in GBK, so both decodings fail.
    QTest::newRow("neither GBK nor UTF-8") << QByteArray("[Module]\r\nType=\x80\xFF\xFE\x81\r\n")
                                           << QStringLiteral("文件既不是GBK也不是UTF-8编码，请用GBK或UTF-8保存");
}

// A settings file is read in the encoding its bytes are in; one in neither of the two
// is refused with the reason, not read as garbled text.
void tst_session_preset::encodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, problem);
    const Pub pub = tables();
    int line = -1;
    QString said;
    const std::optional<Preset> p = readPreset(pub, bytes, ModeType::KV, &line, &said);
    // Checked for the good rows too: a file that is read must leave the message empty.
    QCOMPARE(said, problem);
    if (problem.isEmpty()) {
        QVERIFY(p);
        QCOMPARE(p->setWords(), QStringList{"netid=0002"});
    } else {
        QVERIFY(!p);
        // The encoding is a matter of the whole file, so the fault names no line.
        QCOMPARE(line, 0);
    }
}

// Takes a preset out of an 18-byte reply. Counting from 0, the module ID is in bytes 2 and 3, the
// net ID in 4 and 5, the power in 7, the air rate in 9, the channel in 11 and the user data in 13
// and 14.
void tst_session_preset::fromAReply()
{
    const Pub pub = tables();
    QString problem;
    // fromHex skips the blanks. Bytes 0A, 04 and 05 give power 10, air rate 4 and channel 05.
    const std::optional<Preset> kv = presetFromReply(
        pub, QByteArray::fromHex("AA5C0000123400 0A 00 04 00 05 00 00 00 12 00 71"), ModeType::KV, &problem);
    QVERIFY2(kv, qPrintable(problem));
    // The reply has bytes for the module ID and user data too, but 星KV has no such fields and they
    // give no words.
    QCOMPARE(kv->setWords(), (QStringList{"netid=1234", "power=10", "airbaud=4", "channel=05"}));
    const std::optional<Preset> qd =
        presetFromReply(pub, QByteArray::fromHex("AA5CAB1200FF000E0006007F000D0A12007C"), ModeType::QD_47A, &problem);
    QVERIFY(qd);
    QCOMPARE(qd->setWords(),
             (QStringList{"netid=00FF", "power=14", "airbaud=6", "channel=7F", "nodeid=AB12", "userdata=0D0A"}));
    // A value the type's fields cannot hold would make a file that cannot be loaded.
    QVERIFY(
        !presetFromReply(pub, QByteArray::fromHex("AA5C000000000000000400290000001200 00"), ModeType::KV, &problem));
    // Channel byte 29 in hex is 41, one above the limit. The message gives that limit in decimal,
    // 0~40, where the fault in a file says 0~28 in hex; both mean the same channel.
    QCOMPARE(problem, QStringLiteral("输入错误，(星KV)模块【通讯信道】范围应该是0~40之间"));
    QVERIFY(
        !presetFromReply(pub, QByteArray::fromHex("AA5C000000000005000400140000001200 00"), ModeType::KVL, &problem));
    // Power 5 is one above the top of 星KVL. The message shows the byte as two hex digits, 05.
    QCOMPARE(problem, QStringLiteral("RF Power 05 超出(星KVL)模块的范围0~4"));
}

// Starts from the builder's fields, which hold text as typed and are held to the same rules as a
// file.
void tst_session_preset::fromTheFields()
{
    BuilderFields f;
    f.nodeId = QStringLiteral("0000");
    f.netId = QStringLiteral("12");
    f.channel = QStringLiteral("22");
    f.userDef = QStringLiteral("0000");
    f.powerIndex = 30;
    QString problem;
    // "12" is refused and not padded to 0012, with the message that a short NetID in a file gets.
    QVERIFY(!presetFromFields(f, ModeType::KV, &problem));
    QCOMPARE(problem, QStringLiteral("输入错误，【网络ID项】必须是四位的16进制"));
    f.netId = QStringLiteral("0012");
    const std::optional<Preset> p = presetFromFields(f, ModeType::KV, &problem);
    QVERIFY(p);
    // No air rate was set above, so airbaud=4 is a default. The module ID and user data were
    // filled in, but 星KV drops them.
    QCOMPARE(p->setWords(), (QStringList{"netid=0012", "power=30", "airbaud=4", "channel=22"}));
}

// Faults of the file itself, and of its contents once loaded from disk. The one error string is
// reused, so each check must follow its own call directly.
void tst_session_preset::filesThatCannotBeUsed()
{
    const Pub pub = tables();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString error;
    const QString missing = dir.filePath(QStringLiteral("none.ini"));
    QVERIFY(!loadPresetFile(pub, missing, ModeType::KV, &error));
    QCOMPARE(error, QStringLiteral("参数文件%1不存在").arg(missing));
    // A folder exists, so it gets the message for a failed read and not the one for a missing
    // file. Only the start is compared, up to the bracket that opens the reason.
    QVERIFY(!loadPresetFile(pub, dir.path(), ModeType::KV, &error));
    QVERIFY2(error.startsWith(QStringLiteral("无法读取参数文件%1（").arg(dir.path())), qPrintable(error));

    // Written, then read back from the disk, with the line of a fault.
    Preset p;
    p.type = ModeType::KV;
    p.netId = QStringLiteral("1234");
    const QString path = dir.filePath(QStringLiteral("bench.ini"));
    QVERIFY2(savePresetFile(pub, path, p, &error), qPrintable(error));
    // The empty type leaves the choice to the file, which was saved as 星KV.
    QVERIFY(loadPresetFile(pub, path, QString(), &error));
    QVERIFY(writeFileBytes(path, gbk(QStringLiteral("[Module]\r\nType=星KV\r\nChannel=2\r\n"))));
    QVERIFY(!loadPresetFile(pub, path, QString(), &error));
    // Loading puts the path and the line in front of the fault that readPreset gives. Channel=2 is
    // the third line, and one digit is too short.
    QCOMPARE(error, QStringLiteral("参数文件%1第3行：输入错误，【通讯信道】必须是两位的16进制").arg(path));

#ifdef Q_OS_UNIX
    // A FIFO is never opened (the read would wait for a writer).
    const QString fifo = dir.filePath(QStringLiteral("fifo.ini"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(!loadPresetFile(pub, fifo, ModeType::KV, &error));
    QVERIFY2(error.startsWith(QStringLiteral("无法读取参数文件")), qPrintable(error));
    // A folder that takes no file: the old file stays as it was.
    if (::geteuid() != 0) {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        QVERIFY(!savePresetFile(pub, dir.filePath(QStringLiteral("new.ini")), p, &error));
        QVERIFY2(error.startsWith(QStringLiteral("无法写入参数文件")), qPrintable(error));
        // Write permission has to come back before the test ends, or QTemporaryDir could not
        // remove the files in the folder.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
#endif
    // A folder where the file should be.
    QVERIFY(!savePresetFile(pub, dir.path(), p, &error));
    QVERIFY2(error.startsWith(QStringLiteral("无法写入参数文件%1（").arg(dir.path())), qPrintable(error));
}

// Runs on a QCoreApplication, so no display is needed. The .moc include after it is required
// because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(tst_session_preset)
#include "tst_session_preset.moc"
