/*
 * Moves settings between files and the command line: a file's values are merged into the argument
 * words before a command uses them, and a query's answer is written out as a file.
 */
#include "cli/PresetOptions.h"

#include "cli/CliOptions.h"
#include "core/Pub.h"
#include "profiles/ModuleTypes.h"
#include "session/Preset.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// Lower-cased so that NetID=0001 and netid=0002 count as the same key; a word without "=" is its
// own key.
QString keyOf(const QString &word)
{
    return word.section(QLatin1Char('='), 0, 0).toLower();
}

} // namespace

bool applyPresetFile(CliOptions &o, QString *error)
{
    if (o.fromFile.isEmpty())
        return true;
    Pub pub;
    fillDisplayTables(pub);
    const std::optional<Preset> p = loadPresetFile(pub, o.fromFile, o.typeGiven ? o.type : QString(), error);
    if (!p)
        return false;
    if (!o.typeGiven)
        o.type = p->type;
    // series set/check ...: the words after "set" or "check"; a series without one is
    // refused later.
    const qsizetype first = o.command == QLatin1String("series") ? 1 : 0;
    if (first > 0 && o.args.value(0) != QLatin1String("set") && o.args.value(0) != QLatin1String("check"))
        return true;
    // Collected before anything is appended. With netid=0001 typed and a file holding netid and
    // power, only the file's power is added.
    QSet<QString> given;
    for (qsizetype i = first; i < o.args.size(); ++i)
        given.insert(keyOf(o.args.at(i)));
    for (const QString &w : p->setWords()) {
        if (!given.contains(keyOf(w)))
            o.args.append(w);
    }
    return true;
}

bool checkSaveTarget(const QString &path, QString *error)
{
    const QFileInfo info(path);
    // An existing regular file passes, so a save may go to a file already there.
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("参数文件%1不是普通文件").arg(path);
        return false;
    }
    if (!info.absoluteDir().exists()) {
        *error = QStringLiteral("参数文件%1的文件夹不存在").arg(path);
        return false;
    }
    return true;
}

int saveQueryPreset(const Pub &pub, const QString &path, const QByteArray &reply, const QString &type, QString *error)
{
    QString problem;
    const std::optional<Preset> p = presetFromReply(pub, reply, type, &problem);
    // An answer that gives no preset returns here, before the target file is touched.
    if (!p) {
        *error = QStringLiteral("参数未保存：%1").arg(problem);
        return 1;
    }
    if (!savePresetFile(pub, path, *p, error))
        return 3;
    return 0;
}
