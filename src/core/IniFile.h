#pragma once
#include <QByteArray>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// A small INI file reader/writer with the semantics of the classic profile API:
// every read and write goes to the file itself (nothing is cached); a read gives the
// default when the file, the section or the key is missing; a write replaces one
// key's value (or adds the key, the section, the file) and leaves every other line,
// comment and byte of the file as it was. Section and key names are matched without
// regard to letter case and surrounding blanks; the first matching section and key
// count.
//
// Text is GBK. A file that starts with a byte-order mark is read and written in its
// encoding instead (UTF-8, UTF-16 little or big endian), so the editor's choice
// survives. Lines end with CR LF or LF; a file without any LF has CR-only line ends.
// Lines the write adds take the line end the file already uses most (CR LF for a new
// file or one without line ends).
//
// Only a regular file of at most kMaxFileBytes is read. Anything else at the path (a
// FIFO, a device, a larger file) counts as unreadable: reads give the defaults, and
// writes fail without touching it.
class IniFile {
public:
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    explicit IniFile(QString path) : m_path(std::move(path)) {}

    const QString &path() const { return m_path; }

    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;

    // Throws AppError naming the file when it cannot be written; the file is then as it was.
    void writeString(const QString &section, const QString &key, const QString &value);
    // Several keys of one section, in order, as one write: the file ends as after a
    // writeString of each, or stays as it was.
    void writeStrings(const QString &section, const QVector<QPair<QString, QString>> &values);

    // The keys of lines before the first section: no read finds them (a "Port=" line
    // written without its "[POPSetup]" above it). Each name once, in file order; empty
    // when the file cannot be read.
    QStringList keysOutsideSections() const;

    // The same on the bytes of a file, without the file.
    static QString valueIn(const QByteArray &content, const QString &section, const QString &key,
                           const QString &defaultValue);
    static QStringList keysOutsideSections(const QByteArray &content);
    static QByteArray withValue(const QByteArray &content, const QString &section, const QString &key,
                                const QString &value);

private:
    QString m_path;
};
