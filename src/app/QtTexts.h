#pragma once
#include <QString>
#include <QStringList>

// Qt's own texts (the context menus of fields and lists, the buttons of message
// boxes) in Chinese, like every other text of the program: Qt's translation
// qtbase_zh_CN.qm, whatever the system's language.

// Where the translation is looked for, in this order: the program's folder (where it
// is shipped beside the program on Windows), its translations folder (where
// windeployqt puts it), then Qt's own translations folder (Debian's
// qt6-translations-l10n).
QStringList qtTranslationFolders(const QString &programFolder);

// In each folder qtbase_zh_CN.qm is taken, else qt_zh_CN.qm (what windeployqt makes).
// Loads the first translation found and installs it in the application, which owns
// it. Returns the file loaded, or an empty text when none was found (Qt's texts then
// stay English).
QString installQtTranslation(const QString &programFolder);
