/*
 * Turns reply text, two hex characters per byte, into what the read-out labels show. A query reply
 * is cut at fixed character positions, and a power, speed or channel code outside its table gets
 * an error note after the received digits, so decoding goes on. A version reply is stricter:
 * outside the text form, a pair that is not decimal raises AppError.
 */
#include "protocol/ReplyDecode.h"

#include "core/AppError.h"
#include "core/Pub.h"
#include "profiles/ModuleTypes.h"
#include "protocol/HexCodec.h"

namespace {

// Value of a text made of decimal digits only, -1 for anything else (empty included).
int decimalOrMinusOne(const QString &t)
{
    if (t.isEmpty())
        return -1;
    int value = 0;
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        // The bound is tested after each digit, so value is at most 1000000 before the
        // multiplication and the result fits an int.
        value = value * 10 + (c.unicode() - u'0');
        if (value > 1000000) // far beyond any byte; keeps the arithmetic bounded
            return -1;
    }
    return value;
}

int decimalPair(const QString &pair)
{
    const int value = decimalOrMinusOne(pair);
    if (value < 0)
        throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(pair));
    return value;
}

} // namespace

QString readOutFieldName(ReadOut label)
{
    switch (label) {
    case ReadOut::A:
        return QStringLiteral("模块ID:");
    case ReadOut::B:
        return QStringLiteral("组网ID:");
    case ReadOut::C:
        return QStringLiteral("RF Power:");
    case ReadOut::D:
        return QStringLiteral("波特率:");
    case ReadOut::E:
        return QStringLiteral("RF信道:");
    case ReadOut::F:
        return QStringLiteral("模块版本号：");
    }
    return QString();
}

QueryReadOut decodeQuery(const Pub &pub, const QString &compact, const QString &modeType)
{
    static const QString paramError = QStringLiteral("(返回参数错误)");
    QueryReadOut out;
    out.moduleId = compact.mid(4, 4);
    out.netId = compact.mid(8, 4);

    // Byte n starts at character (n - 1) * 2, so byte 8 is at 14. A code above powerLimit for the
    // type keeps its digits and gets the error note.
    const QString p = compact.mid(14, 2);
    const int n = HexToInt(p);
    const QStringList &names = powerNames(pub, modeType);
    if (n >= 0 && n <= powerLimit(modeType))
        out.power = p + QLatin1Char('(') + names.value(n) + QLatin1Char(')');
    else
        out.power = p + paramError;

    // Unlike power and channel, this pair is read as decimal: "04" selects entry 4, while "0A"
    // gives -1 and the error note.
    const QString b = compact.mid(18, 2);
    const int c = decimalOrMinusOne(b);
    if (c >= 0 && c <= 6)
        out.baud = b + QLatin1Char('(') + pub.pub_BaudNames.value(c) + QLatin1Char(')');
    else
        out.baud = b + paramError;

    const QString r = compact.mid(22, 2);
    out.channel = r;
    if (modeType == ModeType::KV) {
        // The channel is hexadecimal: "14" selects entry 20, "28" the last one, 40, and "29" is
        // reported as an error.
        const int k = HexToInt(r);
        if (k >= 0 && k <= 40)
            out.channel += QLatin1Char('(') + pub.pub_FreqNames_KV.value(k) + QLatin1Char(')');
        else
            out.channel += QStringLiteral("(参数错误)");
    }
    return out;
}

bool versionIsText(const QString &modeType)
{
    return modeType == ModeType::KV;
}

QString decodeVersion(const QString &compact, const QString &modeType)
{
    if (versionIsText(modeType))
        return HexTextToAscii(compact);
    const int major = decimalPair(compact.mid(0, 2));
    const int minor = decimalPair(compact.mid(2, 2));
    const int patch = decimalPair(compact.mid(4, 2));
    return QString::number(major) + QLatin1Char('.') + QString::number(minor) + QString::number(patch);
}
