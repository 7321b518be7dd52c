#pragma once
#include <QByteArray>
#include <QString>

// Conversions between frames and their hex texts. None of these functions fails or
// reports: malformed input gives a defined result. Texts are handled as 8-bit GBK
// strings, so lengths and positions count bytes.

// Two upper-case hex digits of v (0 to 255; higher bits are ignored).
QString ByteToHex(int v);

// Value of the hex digits of t (either case), or -1 when any character is not a hex
// digit. The empty text gives 0.
int HexToInt(const QString &t);

// Byte of the first two characters of t. A missing or non-hex character counts as
// the digit -1 and the result is taken modulo 256 ("A" gives 0x9F, "" gives 0xEF).
quint8 HexPairToByte(const QByteArray &t);
quint8 HexPairToByte(const QString &t);

// Bytes of a compact hex text: half its length in pairs, an odd length rounded to
// the even neighbour (3 digits give 2 bytes, 5 give 2). Spaces are not skipped.
QByteArray HexTextToBytes(const QString &t);

// Each byte as two upper-case hex digits followed by one space.
QString BytesToHexText(const QByteArray &b);

// Each byte as two upper-case hex digits, without spaces: the compact text the
// decoders take.
QString bytesToCompactHex(const QByteArray &b);

// The bytes of a hex text (spaces allowed) as characters: printable ASCII as itself,
// anything else as '.'. A last odd digit is ignored.
QString HexTextToAscii(const QString &t);

// t without the space character U+0020 (other white space stays).
QString removeSpaces(const QString &t);

// Half of m, an exact half rounded to the even neighbour (banker's rounding).
int halfRoundedToEven(int m);

// Checksum byte of a frame: the sum of bytes 1 to 17 (or of all bytes when there
// are fewer) modulo 256.
quint8 frameChecksum(const QByteArray &frame);
