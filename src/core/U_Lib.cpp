/*
 * Supplies the build's version record as data held in code and reads the file version back out of
 * such a record. The lookup derives its key from the record's translation value, so the key stored
 * by the first function must match the one the second assembles.
 */
#include "core/U_Lib.h"

#include "BuildInfo.h"

VersionInfo programVersionInfo()
{
    VersionInfo info;
    info.present = true;
    info.translation = 0x03A80804u; // Chinese (simplified), code page 936
    info.strings.insert(QStringLiteral("StringFileInfo\\080403A8\\FileVersion"), QStringLiteral(YF_VERSION_TEXT));
    return info;
}

QString GetVersionString(const VersionInfo &info)
{
    QString result = QStringLiteral("NoVer.");
    if (!info.present)
        return result;
    QString language;
    QString codePage;
    if (info.translation) {
        // The low half comes first: 0x03A80804 yields language "0804" and code page "03A8", which
        // join to "080403A8" as in the stored key.
        language = QStringLiteral("%1").arg(*info.translation & 0xFFFFu, 4, 16, QLatin1Char('0')).toUpper();
        codePage = QStringLiteral("%1").arg(*info.translation >> 16, 4, 16, QLatin1Char('0')).toUpper();
    }
    const QString key = QStringLiteral("StringFileInfo\\") + language + codePage + QStringLiteral("\\FileVersion");
    result.clear();
    for (auto it = info.strings.cbegin(); it != info.strings.cend(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0)
            result = it.value();
    return result;
}
