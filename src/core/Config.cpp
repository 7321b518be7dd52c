#include "core/Config.h"

#include "core/AppError.h"
#include "core/DiagLog.h"
#include "core/IniFile.h"
#include "core/Pub.h"

namespace {

const QString kSection = QStringLiteral("POPSetup");

// Capitals of the letters a to z only, as the log switch is compared.
QString asciiUpper(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

// The stored adapter mode as a whole number, or -1 when it is not one.
int modeNumber(const QString &s)
{
    bool ok = false;
    const int n = s.trimmed().toInt(&ok, 10);
    return ok ? n : -1;
}

// Writes one key; false when it could not be written and the user has been told
// before (then only logged). The first failure throws for the caller to report.
bool storeKey(Pub &pub, const QString &key, const QString &value)
{
    IniFile ini(pub.pub_AppPath + configFileName());
    try {
        ini.writeString(kSection, key, value);
    } catch (const AppError &e) {
        if (!pub.configUnsavedReported) {
            pub.configUnsavedReported = true; // the caller reports this one
            throw;
        }
        WriteLog(pub, QStringLiteral("★配置文件仍不能写入：") + e.text());
        return false;
    }
    pub.configUnsavedReported = false;
    return true;
}

} // namespace

QString strayKeysNote(const QStringList &keys)
{
    if (keys.isEmpty())
        return QString();
    constexpr int kNamed = 3;
    QString named = keys.mid(0, kNamed).join(QStringLiteral("、"));
    if (keys.size() > kNamed)
        named += QStringLiteral("等%1个").arg(keys.size());
    return QStringLiteral("配置文件中有不属于任何小节的键：%1（已忽略）").arg(named);
}

ConfigEffects readConfiguration(Pub &pub)
{
    IniFile ini(pub.pub_AppPath + configFileName());
    ConfigEffects fx;
    // The values put back are written together at the end, in one replacement of the
    // file: the same content as one write each, without a sync for every key.
    QVector<QPair<QString, QString>> writes;
    auto writeBack = [&](const QString &key, const QString &value) { writes.append({key, value}); };

    // A key above every section is read by nothing; the user is told, as it is
    // usually a setting written without its section line.
    fx.strayKeysNote = strayKeysNote(ini.keysOutsideSections());

    QString v = ini.readString(kSection, QStringLiteral("Port"), QStringLiteral("-"));
    if (v.isEmpty())
        v = QStringLiteral("-");
    if (v == QLatin1String("-")) {
        writeBack(QStringLiteral("Port"), QStringLiteral("-"));
        fx.openButtonHint = QStringLiteral("自动搜索模式打开COM口");
    } else {
        fx.openButtonHint = QStringLiteral("配置指定方式打开COM口");
    }
    pub.pub_CfgPort = v;

    v = ini.readString(kSection, QStringLiteral("Debug"), QStringLiteral("False"));
    const bool debug = asciiUpper(v) == QLatin1String("TRUE");
    if (!debug)
        writeBack(QStringLiteral("Debug"), QStringLiteral("False"));
    pub.pub_Debug = debug;

    v = ini.readString(kSection, QStringLiteral("HardwareMode"), QStringLiteral("-"));
    if (v != QLatin1String("1"))
        writeBack(QStringLiteral("HardwareMode"), QStringLiteral("0"));
    pub.pub_HardwareMode = v;
    fx.selectModeB = (v == QLatin1String("1"));

    // Not one of the three keys: read as it stands, nothing put back.
    fx.autoReconnect =
        ini.readString(kSection, QStringLiteral("AutoReconnect"), QString()).trimmed() == QLatin1String("1");
    try {
        ini.writeStrings(kSection, writes);
    } catch (const AppError &e) {
        fx.writeError = e.text();
    }
    return fx;
}

void adapterModeWriteBack(Pub &pub, int flowModeIndex)
{
    const int m = flowModeIndex == 0 ? 0 : 1;
    if (modeNumber(pub.pub_HardwareMode) == m)
        return;
    const QString text = QString::number(m);
    if (storeKey(pub, QStringLiteral("HardwareMode"), text))
        pub.pub_HardwareMode = text;
}

void storeAutoReconnect(Pub &pub, bool on)
{
    storeKey(pub, QStringLiteral("AutoReconnect"), on ? QStringLiteral("1") : QStringLiteral("0"));
}
