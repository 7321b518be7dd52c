/*
 * Looks for a Chinese catalog of Qt's own texts, folder by folder, and installs the first that
 * loads, wrapped in a translator that corrects one word on each lookup.
 */
#include "app/QtTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// Qt's own catalog, or the one windeployqt merges from Qt's catalogs.
const QStringList kCatalogs = {QStringLiteral("qtbase_zh_CN"), QStringLiteral("qt_zh_CN")};

// Qt's catalog writes "undo" in the older form 撤消; the program and today's
// standard characters write 撤销.
class QtTranslator : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        // A text the catalog lacks comes back null and stays null through the replacement, so Qt
        // can still fall back to the source text.
        QString text = QTranslator::translate(context, sourceText, disambiguation, n);
        text.replace(QStringLiteral("撤消"), QStringLiteral("撤销"));
        return text;
    }
};

} // namespace

QStringList qtTranslationFolders(const QString &programFolder)
{
    QStringList folders;
    if (!programFolder.isEmpty()) {
        const QDir dir(programFolder);
        folders << dir.absolutePath() << dir.absoluteFilePath(QStringLiteral("translations"));
    }
    const QString qt = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Both sides are absolute paths, so a folder already listed is not searched twice.
    if (!qt.isEmpty() && !folders.contains(QDir(qt).absolutePath()))
        folders << QDir(qt).absolutePath();
    return folders;
}

QString installQtTranslation(const QString &programFolder)
{
    // Folders go before names: qt_zh_CN in the program's folder wins over qtbase_zh_CN in Qt's
    // own.
    for (const QString &folder : qtTranslationFolders(programFolder)) {
        for (const QString &catalog : kCatalogs) {
            // The application object must exist by now, as it becomes the owner.
            auto *translator = new QtTranslator(QCoreApplication::instance());
            if (translator->load(catalog, folder)) {
                QCoreApplication::installTranslator(translator);
                return translator->filePath();
            }
            delete translator;
        }
    }
    return QString();
}
