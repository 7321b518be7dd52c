#pragma once
#include <QMap>
#include <QString>
#include <optional>

// The version information of the program file, as the platform's version resource
// would give it.
struct VersionInfo {
    bool present = false;               // the file carries version information
    std::optional<quint32> translation; // first entry: language low 16 bits, code page high 16 bits
    QMap<QString, QString> strings;     // "StringFileInfo\<lang><cp>\<name>" -> text
};

// The version information of this build: translation 0804/03A8 and the project's
// version as its FileVersion.
VersionInfo programVersionInfo();

// The file-version text: "NoVer." without version information, the empty text when
// the translation or the FileVersion string is missing.
QString GetVersionString(const VersionInfo &info = programVersionInfo());
