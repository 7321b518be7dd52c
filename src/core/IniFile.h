#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

// A small INI file reader/writer with the semantics of the classic profile API:
// every read and write goes to the file itself (nothing is cached); a read gives the
// default when the file, the section or the key is missing; a write replaces one
// key's value (or adds the key, the section, the file) and leaves every other line,
// comment and byte of the file as it was. Section and key names are matched without
// regard to letter case and surrounding blanks; the first matching section and key
// count. Text is GBK with CR LF line ends; a file that starts with a UTF-8 byte-order
// mark is read and extended as UTF-8 instead, so the editor's choice survives.
class IniFile {
public:
    explicit IniFile(QString path) : m_path(std::move(path)) {}

    const QString &path() const { return m_path; }

    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;

    // Throws AppError naming the file when it cannot be written.
    void writeString(const QString &section, const QString &key, const QString &value);

private:
    struct Line {
        QByteArray raw;  // the line's bytes without its terminator
        QByteArray eol;  // "\r\n", "\n" or empty for a last line without one
    };
    struct Parsed {
        bool utf8 = false;
        QByteArray bom;
        QVector<Line> lines;
    };
    Parsed load(bool *exists) const;
    QString decode(const Parsed &p, const QByteArray &raw) const;
    QByteArray encode(const Parsed &p, const QString &text) const;
    // Index of the section line, or -1.
    int findSection(const Parsed &p, const QString &section) const;
    // Index of the key line within the section starting after sectionLine, or -1;
    // lastLine receives the last non-blank line of the section.
    int findKey(const Parsed &p, int sectionLine, const QString &key, int *lastLine, QString *value) const;

    QString m_path;
};
