/*
 * Checks the conversions under the protocol code with data-driven Qt tests: hex digits to numbers,
 * bytes and back, Unicode text to and from GBK, and the table of fixed command frames. QtTest
 * pairs a slot named x_data with the slot x: the first fills a table of rows, the second runs once
 * per row and fetches the columns, so each QFETCH must repeat a column's name and type. The tests
 * share no state. Malformed input has exact expected results too, so changing how a bad digit or
 * an odd length is converted breaks rows here.
 */
#include "core/TextFile.h"
#include "platform/GbkCodec.h"
#include "profiles/ModuleTypes.h"
#include "protocol/FrameTable.h"
#include "protocol/HexCodec.h"

#include <QtTest>

// QtTest finds the tests through the meta-object and runs the private slots in the order they are
// declared. A test method declared outside this section would compile but not be run.
class tst_protocol_codec : public QObject {
    Q_OBJECT
private slots:
    void byteToHex_data();
    void byteToHex();
    void hexToInt_data();
    void hexToInt();
    void hexPairToByte_data();
    void hexPairToByte();
    void hexTextToBytes_data();
    void hexTextToBytes();
    void bytesToHexText_data();
    void bytesToHexText();
    void hexTextToAscii_data();
    void hexTextToAscii();
    void removeSpacesOnlyRemovesBlanks();
    void gbkAsTheConverter_data();
    void gbkAsTheConverter();
    void gbkGoldenBytes_data();
    void gbkGoldenBytes();
    void fixedFrames_data();
    void fixedFrames();
    void missingFixedFrames_data();
    void missingFixedFrames();
};

// The result has two upper-case digits, so 10 gives 0A with its leading zero. The rows include
// both ends of the byte range, 0 and 255.
void tst_protocol_codec::byteToHex_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("hex");
    QTest::newRow("0") << 0 << "00";
    QTest::newRow("10") << 10 << "0A";
    QTest::newRow("30") << 30 << "1E";
    QTest::newRow("255") << 255 << "FF";
}

void tst_protocol_codec::byteToHex()
{
    QFETCH(int, value);
    QFETCH(QString, hex);
    QCOMPARE(ByteToHex(value), hex);
}

// An empty text counts as 0, while a single bad character turns the whole result into -1; the
// blank inside "1 2" is such a character and is not skipped. "1234" is 1*4096 + 2*256 + 3*16 + 4 =
// 4660.
void tst_protocol_codec::hexToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("00") << "00" << 0;
    QTest::newRow("ff") << "ff" << 255;
    QTest::newRow("FF") << "FF" << 255;
    QTest::newRow("mixed case") << "aB" << 171;
    QTest::newRow("1234") << "1234" << 4660;
    QTest::newRow("1G") << "1G" << -1;
    QTest::newRow("embedded space") << "1 2" << -1;
    QTest::newRow("minus sign") << "-1" << -1;
    QTest::newRow("double-byte character") << QStringLiteral("1中") << -1;
    // Unicode classes this character as a digit, so a conversion built on a general digit test
    // would accept it. The expected result is the error mark -1.
    QTest::newRow("fullwidth digit") << QStringLiteral("１") << -1;
}

void tst_protocol_codec::hexToInt()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(HexToInt(text), value);
}

// The expected bytes follow high * 16 + low, cut to eight bits, where a missing or bad digit
// counts as -1. A lone "A" is 10*16 - 1 = 159 = 0x9F, "G0" is -16 = 0xF0, and an empty text is -16
// - 1 = -17 = 0xEF. Bad input therefore still yields a definite byte and no error.
void tst_protocol_codec::hexPairToByte_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("byte");
    QTest::newRow("0a") << "0a" << 0x0A;
    QTest::newRow("FF") << "FF" << 0xFF;
    QTest::newRow("only the first two count") << "ABC" << 0xAB;
    QTest::newRow("lone A") << "A" << 0x9F;
    QTest::newRow("G0") << "G0" << 0xF0;
    QTest::newRow("0G") << "0G" << 0xFF;
    QTest::newRow("empty") << "" << 0xEF;
    QTest::newRow("leading space") << " 1" << 0xF1;
    // A double-byte character is two non-hex bytes in the code page, so a digit
    // after it is not part of the pair.
    QTest::newRow("double-byte character") << QStringLiteral("中1") << 0xEF;
}

void tst_protocol_codec::hexPairToByte()
{
    QFETCH(QString, text);
    QFETCH(int, byte);
    QCOMPARE(int(HexPairToByte(text)), byte);
    // The overload for code-page bytes must agree with the one for QString, also where one
    // character becomes two bytes.
    QCOMPARE(int(HexPairToByte(toGbk(text))), byte);
}

// The number of bytes is half the number of digits, with a half rounded to the even neighbour: 1
// digit gives 0 bytes, 3 give 2, 5 give 2 and 7 give 4. When the count is rounded up, the last
// pair lacks its low digit, which counts as -1: the C of "ABC" becomes 12*16 - 1 = 191 = 0xBF.
// When it is rounded down, the last digit is dropped, as the E of "ABCDE".
void tst_protocol_codec::hexTextToBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("compact query frame") << "AA5C000000000000000000000000001200"
                                            "18"
                                         << QByteArray::fromHex("AA5C000000000000000000000000001200"
                                                                "18");
    QTest::newRow("lower case") << "aa5c" << QByteArray::fromHex("AA5C");
    QTest::newRow("1 digit: no byte") << "A" << QByteArray();
    QTest::newRow("3 digits: 2 bytes") << "ABC" << QByteArray::fromHex("ABBF");
    QTest::newRow("5 digits: 2 bytes") << "ABCDE" << QByteArray::fromHex("ABCD");
    QTest::newRow("7 digits: 4 bytes") << "ABCDEF1" << QByteArray::fromHex("ABCDEF0F");
    QTest::newRow("empty") << "" << QByteArray();
    // The four characters form the pairs "A " and "B ". The blank is a bad digit, which gives 160
    // - 1 = 0x9F and 176 - 1 = 0xAF, so callers must strip the blanks first.
    QTest::newRow("spaces are not skipped") << "A B " << QByteArray::fromHex("9FAF");
    QTest::newRow("non-hex pair") << "G0" << QByteArray::fromHex("F0");
    // Lengths count code-page bytes: one double-byte character is one pair.
    QTest::newRow("double-byte character") << QStringLiteral("中") << QByteArray::fromHex("EF");
}

void tst_protocol_codec::hexTextToBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(HexTextToBytes(text), bytes);
}

// Each byte becomes two digits and a blank, the last byte included, so the expected texts end in a
// blank.
void tst_protocol_codec::bytesToHexText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0A FF") << QByteArray::fromHex("0AFF") << "0A FF ";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("query frame") << QByteArray::fromHex("AA5C334455660"
                                                        "01E0004001400000012"
                                                        "0080")
                                 << "AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80 ";
}

void tst_protocol_codec::bytesToHexText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(BytesToHexText(bytes), text);
    // The way back has to strip the blanks, because HexTextToBytes would take them for bad digits.
    QCOMPARE(HexTextToBytes(removeSpaces(text)), bytes);
}

// Unlike HexTextToBytes, this conversion accepts blanks between the pairs and ignores an odd last
// digit. Bytes from 20 to 7E come out as their characters and the others as a dot, so the CR LF
// after a version shows as two dots.
void tst_protocol_codec::hexTextToAscii_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ascii");
    QTest::newRow("version with CR LF") << "56 31 2E 30 0D 0A "
                                        << "V1.0..";
    QTest::newRow("odd last digit ignored") << "41 42 4"
                                            << "AB";
    QTest::newRow("compact") << "56312E30"
                             << "V1.0";
    QTest::newRow("printable limits") << "1F 20 7E 7F FF "
                                      << ". ~..";
    QTest::newRow("empty") << ""
                           << "";
}

void tst_protocol_codec::hexTextToAscii()
{
    QFETCH(QString, text);
    QFETCH(QString, ascii);
    QCOMPARE(HexTextToAscii(text), ascii);
}

void tst_protocol_codec::gbkAsTheConverter_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("hex text") << QStringLiteral("AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80");
    // Includes the characters below 0x20 and NUL, which is why the text is built in a loop and not
    // written as a literal.
    QTest::newRow("every ASCII character") << [] {
        QString all;
        for (int c = 0; c < 0x80; ++c)
            all += QChar(c);
        return all;
    }();
    QTest::newRow("Chinese") << QStringLiteral("星KV 总和1234");
    QTest::newRow("the reply marks") << QStringLiteral("12:00:00█Rec:AA □Rec:V1.0");
    // These characters lie below 256 but outside ASCII. A shortcut that tested for Latin-1 where
    // it should test for ASCII would be caught by this row.
    QTest::newRow("Latin-1 beyond ASCII") << QStringLiteral("é\u00A0\u0080");
}

void tst_protocol_codec::gbkAsTheConverter()
{
    // Texts of ASCII only skip the converter, the others take the character table;
    // every text comes out as the system's converter gives it.
    QFETCH(QString, text);
    const std::optional<QByteArray> bytes = GbkCodec::encode(text);
    // The encoder returns an optional; checking it first makes a failed conversion a test failure
    // here, before the value is used below.
    QVERIFY(bytes);
    QCOMPARE(toGbk(text), *bytes);
    QCOMPARE(fromGbk(*bytes), GbkCodec::decode(*bytes).value());
    // The bytes are 80 FF A8 80 20 41. The blank before the A also ends the last hex escape, which
    // would otherwise take the A as a further digit.
    QByteArray high("\x80\xFF\xA8\x80 A");
    QCOMPARE(fromGbk(high), GbkCodec::decode(high).value());
}

// The expected bytes are written out, so these rows do not depend on what a converter of the
// system returns.
void tst_protocol_codec::gbkGoldenBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("reply mark") << QStringLiteral("\u2588") << QByteArray("\xA8\x80");
    QTest::newRow("send mark") << QStringLiteral("\u25A1") << QByteArray("\xA1\xF5");
    QTest::newRow("star") << QStringLiteral("\u2605") << QByteArray("\xA1\xEF");
    QTest::newRow("INI value") << QStringLiteral("串口=COM5") << QByteArray("\xB4\xAE\xBF\xDA=COM5");
    QTest::newRow("DataSave line") << QStringLiteral("12:00:00\u2588Rec:AA 星KV")
                                   << QByteArray("12:00:00\xA8\x80Rec:AA \xD0\xC7KV");
    // The euro sign is the single byte 80, which is also the second byte of the reply mark A8 80.
    // Decoding must therefore consume a lead byte together with the byte after it.
    QTest::newRow("euro sign") << QStringLiteral("\u20AC") << QByteArray("\x80");
}

void tst_protocol_codec::gbkGoldenBytes()
{
    // The same bytes on every system, whichever converter the system has.
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(toGbk(text), bytes);
    QCOMPARE(fromGbk(bytes), text);
    // Every line gets its own CR LF, the last one included.
    QCOMPARE(gbkLines({text, text}), bytes + "\r\n" + bytes + "\r\n");
}

void tst_protocol_codec::removeSpacesOnlyRemovesBlanks()
{
    // Only the blank is removed; the tab and the line feed stay in the text.
    QCOMPARE(removeSpaces(QStringLiteral(" A A\t5C\n 0 ")), QStringLiteral("AA\t5C\n0"));
}

// The operation is stored as an int column and cast back to FixedOp in fixedFrames.
void tst_protocol_codec::fixedFrames_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("frame");
    // The last byte of a frame is the low byte of the sum of the 17 before it. For the first frame
    // AA + 5C + 12 is 170 + 92 + 18 = 280 = 0x118, which leaves 18. The third gives 170 + 90 + 4 +
    // 100 + 18 = 382 = 0x17E, so 7E.
    const QString common[3] = {QStringLiteral("AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00 18"),
                               QStringLiteral("AA 5D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 07"),
                               QStringLiteral("AA 5A 00 00 00 00 00 00 00 04 00 64 00 00 00 12 00 7E")};
    // These two types share the same three frames, whereas KV has its own four.
    for (const QString &type : {ModeType::QD_47A, ModeType::KVL}) {
        QTest::addRow("%s query", qPrintable(type)) << int(FixedOp::Query) << type << common[0];
        QTest::addRow("%s version", qPrintable(type)) << int(FixedOp::Version) << type << common[1];
        QTest::addRow("%s factory reset", qPrintable(type)) << int(FixedOp::FactoryReset) << type << common[2];
    }
    QTest::newRow("KV query") << int(FixedOp::Query) << ModeType::KV
                              << "AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80";
    QTest::newRow("KV version") << int(FixedOp::Version) << ModeType::KV
                                << "AA 59 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 7D";
    QTest::newRow("KV factory reset") << int(FixedOp::FactoryReset) << ModeType::KV
                                      << "AA 57 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 7B";
    QTest::newRow("KV restart") << int(FixedOp::Restart) << ModeType::KV
                                << "AA 56 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 7A";
}

void tst_protocol_codec::fixedFrames()
{
    QFETCH(int, op);
    QFETCH(QString, type);
    QFETCH(QString, frame);
    QCOMPARE(fixedFrame(FixedOp(op), type), frame);
    const QByteArray bytes = HexTextToBytes(removeSpaces(frame));
    QCOMPARE(bytes.size(), 18);
    QCOMPARE(bytes.at(0), char(0xAA));
    // Byte 17 goes through quint8 because char may be signed: a check byte of 80 would otherwise
    // become -128 and not 128. The sum must leave out byte 17 itself, although the whole frame is
    // passed in.
    QCOMPARE(int(frameChecksum(bytes)), int(quint8(bytes.at(17))));
}

// A combination without a frame gives an empty text and no error, so a caller has to test for that
// before it sends. The type is matched with its case, and a lower-case spelling finds nothing.
void tst_protocol_codec::missingFixedFrames_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("type");
    QTest::newRow("QD_47A restart") << int(FixedOp::Restart) << ModeType::QD_47A;
    QTest::newRow("KVL restart") << int(FixedOp::Restart) << ModeType::KVL;
    QTest::newRow("no type") << int(FixedOp::Query) << ModeType::None;
    QTest::newRow("type compared as a whole") << int(FixedOp::Query) << QStringLiteral("qd_47a");
}

void tst_protocol_codec::missingFixedFrames()
{
    QFETCH(int, op);
    QFETCH(QString, type);
    QVERIFY(fixedFrame(FixedOp(op), type).isEmpty());
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_protocol_codec)
#include "tst_protocol_codec.moc"
