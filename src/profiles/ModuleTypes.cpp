/*
 * Keeps what differs between the three module types in one place: accepted names, highest codes,
 * display names and the look of the main window. Types are told apart by exact comparison with the
 * ModeType constants, so text typed by a user has to go through modeTypeFromName first.
 * fillDisplayTables has to run before powerNames and adaptationFor give useful results, since both
 * read lists it fills in Pub. The position of a name in a power, baud or frequency list is its
 * code, so order and length must stay in step with the limits here.
 */
#include "profiles/ModuleTypes.h"

#include "BuildInfo.h"
#include "core/Pub.h"

QString startupModeType()
{
    // The constant is decoded as UTF-8 because type names may contain 星, which has to compare
    // equal to the ModeType constants.
    return QString::fromUtf8(YF_STARTUP_TYPE);
}

QString modeTypeFromName(const QString &name)
{
    // Capitals of the ASCII letters only: 星 and other characters compare as they are.
    auto upper = [](QString s) {
        for (QChar &c : s)
            if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                c = QChar(c.unicode() - 'a' + 'A');
        return s;
    };
    // Both sides of the full-name comparison are raised to capitals, but the short names are not,
    // so a new short name has to be written in capitals in the table. "kv" becomes "KV" and
    // returns "星KV", the spelling that the exact comparisons elsewhere need.
    const QString n = upper(name);
    const struct {
        const char *shortName;
        const QString &type;
    } names[] = {{"QD", ModeType::QD_47A}, {"KVL", ModeType::KVL}, {"KV", ModeType::KV}};
    for (const auto &t : names)
        if (n == upper(t.type) || n == QLatin1String(t.shortName))
            return t.type;
    return QString();
}

int powerLimit(const QString &type)
{
    // The limit is the last position in the type's power list: 14 for the fifteen QD_47A names, 4
    // for the five 星KVL names and 30 for the 31 星KV names. Changing a list means changing its
    // limit too.
    if (type == ModeType::QD_47A)
        return 14;
    if (type == ModeType::KVL)
        return 4;
    if (type == ModeType::KV)
        return 30;
    return -1;
}

int channelLimit(const QString &type)
{
    // These are decimal values, while the user types the channel in hex: 127 is 7F, 100 is 64 and
    // 40 is 28.
    if (type == ModeType::QD_47A)
        return 127;
    if (type == ModeType::KVL)
        return 100;
    if (type == ModeType::KV)
        return 40;
    return -1;
}

const QStringList &powerNames(const Pub &pub, const QString &type)
{
    // Static, because the function returns a reference and a local list would be gone by the time
    // the caller reads it. The other returns refer to the lists inside pub, so pub must outlive
    // the result.
    static const QStringList none;
    if (type == ModeType::QD_47A)
        return pub.pub_PowerNames_QD_47A;
    if (type == ModeType::KVL)
        return pub.pub_PowerNames_KVL;
    if (type == ModeType::KV)
        return pub.pub_PowerNames_KV;
    return none;
}

void fillDisplayTables(Pub &pub)
{
    pub.pub_PowerNames_QD_47A = {QStringLiteral("12dbm"),  QStringLiteral("10dbm"),  QStringLiteral("9dbm"),
                                 QStringLiteral("8dbm"),   QStringLiteral("6dbm"),   QStringLiteral("3dbm"),
                                 QStringLiteral("0dbm"),   QStringLiteral("-2dbm"),  QStringLiteral("-5dbm"),
                                 QStringLiteral("-10dbm"), QStringLiteral("-15dbm"), QStringLiteral("-20dbm"),
                                 QStringLiteral("-25dbm"), QStringLiteral("-30dbm"), QStringLiteral("-35dbm")};
    pub.pub_PowerNames_KVL = {QStringLiteral("6dbm"), QStringLiteral("3dbm"), QStringLiteral("1dbm"),
                              QStringLiteral("-2dbm"), QStringLiteral("-8dbm")};
    // The generated lists are appended to, so they are cleared first; otherwise a second call
    // would double them. Code n stands for n - 10 dBm: 0 gives "-10dBm" and 30 gives "20dBm".
    pub.pub_PowerNames_KV.clear();
    for (int n = 0; n <= 30; ++n)
        pub.pub_PowerNames_KV.append(QString::number(n - 10) + QStringLiteral("dBm"));
    pub.pub_BaudNames = {QStringLiteral("600bps"),  QStringLiteral("1200bps"), QStringLiteral("2400bps"),
                         QStringLiteral("4800bps"), QStringLiteral("9600bps"), QStringLiteral("19200bps"),
                         QStringLiteral("38400bps")};
    pub.pub_FreqNames_KV.clear();
    for (int n = 0; n <= 40; ++n) {
        // 423.92 + 0.5 n in hundredths of a MHz, so the two decimals are exact.
        const int centi = 42392 + 50 * n;
        // Quotient and remainder give the two sides of the decimal point: channel 20 makes 43392,
        // shown as "433.92MHz", and channel 1 makes 42442, shown as "424.42MHz".
        pub.pub_FreqNames_KV.append(
            QStringLiteral("%1.%2MHz").arg(centi / 100).arg(centi % 100, 2, 10, QLatin1Char('0')));
    }
}

QStringList designPowerItems()
{
    const QStringList names = {QStringLiteral("12dbm(默认)"), QStringLiteral("10dbm"),  QStringLiteral("9dbm"),
                               QStringLiteral("8dbm"),        QStringLiteral("6dbm"),   QStringLiteral("3dbm"),
                               QStringLiteral("0dbm"),        QStringLiteral("-2dbm"),  QStringLiteral("-5dbm"),
                               QStringLiteral("-10dbm"),      QStringLiteral("-15dbm"), QStringLiteral("-20dbm"),
                               QStringLiteral("-25dbm"),      QStringLiteral("-30dbm"), QStringLiteral("-35dbm")};
    QStringList items;
    // One-digit numbers get a second space so that the names line up under two-digit ones: "9:
    // -10dbm" above "10: -15dbm".
    for (int n = 0; n < names.size(); ++n)
        items.append(QString::number(n) + (n < 10 ? QStringLiteral(":  ") : QStringLiteral(": ")) + names.at(n));
    return items;
}

QStringList designBaudItems()
{
    // The order is the baud code, the same as in pub_BaudNames: position 4 is 9600bps.
    return {QStringLiteral("600bps"),  QStringLiteral("1200bps"),  QStringLiteral("2400bps"), QStringLiteral("4800bps"),
            QStringLiteral("9600bps"), QStringLiteral("19200bps"), QStringLiteral("38400bps")};
}

WindowAdaptation adaptationFor(const Pub &pub, const QString &type)
{
    WindowAdaptation a;
    if (type == ModeType::QD_47A) {
        a.image = QStringLiteral("img_QD_47A");
        a.channelNote = QStringLiteral("(16进制单字节0x00~0x80)");
    }
    if (type == ModeType::KVL) {
        a.image = QStringLiteral("img_KVL");
        a.channelNote = QStringLiteral("(16进制单字节0x00~0x64)");
        // The baud index stays at -1 here, so the list keeps whatever selection it has while it is
        // disabled.
        a.baudEnabled = false;
        a.baudHint = QStringLiteral("波特率9600bps不可调整");
        a.powerItems = {QStringLiteral("0: 6dBm(默认)"), QStringLiteral("1: 3dBm"), QStringLiteral("2: 1dBm"),
                        QStringLiteral("3:-2dBm"), QStringLiteral("4:-8dBm")};
        a.powerIndex = 0;
    }
    if (type == ModeType::KV) {
        a.hideNodeAndUserData = true;
        a.showRestart = true;
        a.channelCaptionHint =
            QStringLiteral("RF 信道 1Byte(0~ 40) , 每500kHZ为一个信道，即423.92 至443.92MHZ,默认为20,即433.92Mhz");
        a.image = QStringLiteral("img_KV");
        a.channelNote = QStringLiteral("(16进制单字节0x00~0x28)");
        a.baudHint = QStringLiteral("Baud 1Byte(0~6)波特率,分别对应600/1200/2400/4800/9600/19200/38400, 默认9600 即4");
        a.baudItems = {QStringLiteral("0: 600bps"),  QStringLiteral("1: 1200bps"), QStringLiteral("2: 2400bps"),
                       QStringLiteral("3: 4800bps"), QStringLiteral("4: 9600bps"), QStringLiteral("5:19200bps"),
                       QStringLiteral("6:38400bps")};
        a.baudIndex = 4;
        // value(n) gives an empty text where the table is not filled, so an early call yields bare
        // numbers instead of reading out of range. With the table filled, the last item is "30:
        // 20dBm(默认)", the one powerIndex selects.
        for (int n = 0; n <= 30; ++n)
            a.powerItems.append(QString::number(n) + QStringLiteral(": ") + pub.pub_PowerNames_KV.value(n)
                                + (n == 30 ? QStringLiteral("(默认)") : QString()));
        a.powerIndex = 30;
    }
    // Set outside the type branches, so that the value "-" is captioned as well.
    a.typeCaption = type;
    a.typeHint = QStringLiteral("当前要设置的模块类型为：【") + type + QStringLiteral("】");
    return a;
}
