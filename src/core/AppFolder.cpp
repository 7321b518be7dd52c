#include "core/AppFolder.h"

#include "BuildInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The per-user folder of this platform.
QString platformPerUserFolder()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    return perUserDataFolder(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
#else
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : withSlash(base) + QStringLiteral("yunfanrf/");
#endif
}

// The old launcher ran a copy of the program from the per-user folder; the copy and
// the launcher's half-written ones (.YunFanRF.<pid>) are no longer used.
void removeOldProgramCopy(const QString &folder, const QString &programFile)
{
    QDir dir(folder);
    QStringList stale = dir.entryList({QStringLiteral(".YunFanRF.*")}, QDir::Files | QDir::Hidden | QDir::System);
    stale << QStringLiteral("YunFanRF");
    const QString running = QFileInfo(programFile).canonicalFilePath();
    for (const QString &name : stale) {
        const QFileInfo fi(dir.filePath(name));
        if (fi.isFile() && fi.canonicalFilePath() != running)
            QFile::remove(fi.filePath());
    }
}

} // namespace

QString perUserDataFolder(const QString &xdgDataHome, const QString &home)
{
    // Only an absolute XDG_DATA_HOME counts; a relative one is to be ignored.
    if (QDir::isAbsolutePath(xdgDataHome))
        return withSlash(QDir::cleanPath(xdgDataHome)) + QStringLiteral("yunfanrf/");
    if (home.isEmpty())
        return QString();
    return withSlash(QDir::cleanPath(home)) + QStringLiteral(".local/share/yunfanrf/");
}

QString chooseAppFolder(const QString &programFolder, bool installed, bool programFolderWritable,
                        const QString &perUserFolder)
{
    if ((installed || !programFolderWritable) && !perUserFolder.isEmpty())
        return withSlash(perUserFolder);
    return withSlash(programFolder);
}

bool isInstalledProgram(const QString &programFolder)
{
    return QFileInfo::exists(withSlash(programFolder) + QStringLiteral("../share/applications/")
                             + QStringLiteral(YF_APP_ID) + QStringLiteral(".desktop"));
}

bool folderIsWritable(const QString &folder)
{
    QTemporaryFile probe(withSlash(folder) + QStringLiteral(".yunfanrf-probe-XXXXXX"));
    return probe.open();
}

QString resolveAppFolder(const QString &programFile, bool prepare)
{
    const QString programFolder = QFileInfo(programFile).absolutePath();
    const bool installed = isInstalledProgram(programFolder);
    const bool writable = !installed && folderIsWritable(programFolder);
    const QString perUser = (installed || !writable) ? platformPerUserFolder() : QString();
    const QString folder = chooseAppFolder(programFolder, installed, writable, perUser);
    if (prepare && folder == withSlash(perUser)) {
        // Created with the user's rights; when that fails, the first write names the
        // file and its reason.
        QDir().mkpath(folder);
        removeOldProgramCopy(folder, programFile);
    }
    return QDir::toNativeSeparators(folder);
}
