/*
 * Converts between frame bytes, numbers and hex text, and computes frame checksums. Text is first
 * turned into GBK bytes wherever it is cut into pairs, so that positions agree with the rest of
 * the protocol code; HexToInt reads the characters directly. Malformed digits are folded into the
 * result or marked by a fixed value, so callers that need valid input must check it themselves.
 */
#include "protocol/HexCodec.h"

#include "core/TextFile.h"

namespace {

// Position equals digit value, for writing as well as for the search in pairDigit. The letters are
// capitals, which is why pairDigit raises its character first.
const char kDigits[] = "0123456789ABCDEF";

// Digit value of an upper-cased character, -1 when it is missing or not hex.
int pairDigit(const QByteArray &t, qsizetype i)
{
    if (i >= t.size())
        return -1;
    char c = t.at(i);
    if (c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    for (int k = 0; k < 16; ++k) {
        if (kDigits[k] == c)
            return k;
    }
    return -1;
}

} // namespace

QString ByteToHex(int v)
{
    // The mask also makes a negative v usable as an index: -1 gives "FF", and 300 gives "2C".
    const int b = v & 0xFF;
    const char text[2] = {kDigits[b / 16], kDigits[b % 16]};
    return QString::fromLatin1(text, 2);
}

int HexToInt(const QString &t)
{
    // Unsigned arithmetic so that an over-long text wraps instead of overflowing.
    quint32 value = 0;
    bool invalid = false;
    for (const QChar ch : t) {
        const char16_t c = ch.unicode();
        if (c >= u'0' && c <= u'9')
            value = value * 16 + (c - u'0');
        else if (c >= u'A' && c <= u'F')
            value = value * 16 + (c - u'A' + 10);
        else if (c >= u'a' && c <= u'f')
            value = value * 16 + (c - u'a' + 10);
        else
            invalid = true;
    }
    // Only the last eight digits count: "100000005" gives 5. Eight digits from 80000000 up come
    // out negative, and "FFFFFFFF" equals the invalid mark -1.
    return invalid ? -1 : qint32(value);
}

quint8 HexPairToByte(const QByteArray &t)
{
    const int high = pairDigit(t, 0);
    const int low = pairDigit(t, 1);
    // With a missing digit as -1, "A" gives 10 * 16 - 1 = 159, and the empty text gives -17, which
    // the mask turns into 239.
    return quint8((high * 16 + low) & 0xFF);
}

quint8 HexPairToByte(const QString &t)
{
    return HexPairToByte(toGbk(t));
}

int halfRoundedToEven(int m)
{
    if (m % 2 == 0)
        return m / 2;
    // Of the two neighbours the even one is taken: 33 has low 16 and gives 16, 35 has low 17 and
    // gives 18.
    const int low = (m - 1) / 2; // exact: m - 1 is even
    return low % 2 == 0 ? low : low + 1;
}

QByteArray HexTextToBytes(const QString &t)
{
    const QByteArray text = toGbk(t);
    // An odd length either drops the last digit or reads it as a pair with its second digit
    // missing: "A1B" gives A1 and AF.
    const int n = halfRoundedToEven(int(text.size()));
    QByteArray out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(char(HexPairToByte(text.mid(2 * i, 2))));
    return out;
}

QString BytesToHexText(const QByteArray &b)
{
    // Written in place: a received burst is converted in one go.
    QString out(b.size() * 3, Qt::Uninitialized);
    // The buffer starts uninitialised, so the loop has to write exactly three characters per byte
    // to match the size above.
    QChar *d = out.data();
    for (const char c : b) {
        // char may be signed, and a byte from 80 up would then index the table with a negative
        // number.
        const quint8 v = quint8(c);
        *d++ = QLatin1Char(kDigits[v / 16]);
        *d++ = QLatin1Char(kDigits[v % 16]);
        *d++ = QLatin1Char(' ');
    }
    return out;
}

QString HexTextToAscii(const QString &t)
{
    const QByteArray text = toGbk(removeSpaces(t));
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        // Large enough that the pair stays below 32 whichever digit is bad, since the other adds
        // at most 240. Lower-case letters count as no digit here, unlike in HexToInt.
        return -256; // not a digit: the pair becomes a '.'
    };
    const qsizetype n = text.size() / 2;
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const int value = digit(text.at(2 * i)) * 16 + digit(text.at(2 * i + 1));
        out += (value >= 32 && value <= 126) ? QChar(char16_t(value)) : QLatin1Char('.');
    }
    return out;
}

QString removeSpaces(const QString &t)
{
    QString out = t;
    out.remove(QLatin1Char(' '));
    return out;
}

QString bytesToCompactHex(const QByteArray &b)
{
    return removeSpaces(BytesToHexText(b));
}

quint8 frameChecksum(const QByteArray &frame)
{
    unsigned sum = 0;
    // Stopping at 17 leaves out byte 18, so the result is the same whether or not the frame
    // already carries its checksum. AA 5D followed by zeros sums to 263 and gives 07.
    for (qsizetype i = 0; i < frame.size() && i < 17; ++i)
        sum += quint8(frame.at(i));
    return quint8(sum & 0xFF);
}
