/*
 * Pairs the symbolic links of a folder with the files they finally resolve to.
 */
#include "platform/SerialPlatform.h"

#include <QDir>
#include <QFileInfo>

QList<SerialLink> serialDeviceLinks(const QString &folder)
{
    QList<SerialLink> links;
    const QDir dir(folder);
    if (!dir.exists())
        return links;
    // System lets links to device nodes through, but dangling ones too; those have an empty
    // canonical path and are skipped.
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &e : entries) {
        if (!e.isSymLink())
            continue;
        const QString target = e.canonicalFilePath();
        if (!target.isEmpty())
            links.append({e.absoluteFilePath(), target});
    }
    return links;
}
