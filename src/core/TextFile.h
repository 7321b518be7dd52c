#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The code page of every text file the program writes and of the hex texts it handles.
// True when every byte is below 0x80: GBK keeps such text as it is.
bool isAscii(const QByteArray &bytes);
QByteArray toGbk(const QString &text);
QString fromGbk(const QByteArray &bytes);

// Replaces the file's content: the file is either fully replaced or left exactly as
// it was (see FilePlatform::replace). Throws AppError with failureText, in which %1
// stands for the path and %2 for the reason.
void replaceFile(const QString &path, const QByteArray &data, const QString &failureText);

// The text of a file as written by writeGbkLines: every line in GBK followed by CR LF.
QByteArray gbkLines(const QStringList &lines);
// Appends lines from to to (not included) the same way; with ends, the offset in out
// after each line.
void appendGbkLines(QByteArray &out, const QStringList &lines, qsizetype from, qsizetype to,
                    QList<qsizetype> *ends = nullptr);
// The same for the lines of text, separated by '\n'; an empty text has no lines. The
// text may also be a text document's own: its paragraph and line separators end lines
// and its no-break spaces are spaces, as in the document's plain text. A long text is
// converted in up to maxParts parts side by side (0: as many as the machine has cores).
QByteArray gbkTextLines(const QString &text, int maxParts = 0);

// Writes every line followed by CR LF, in GBK, replacing the file as replaceFile does.
// Throws AppError naming the file on failure.
void writeGbkLines(const QString &path, const QStringList &lines);
// Writes the lines of text (as gbkTextLines takes them) the same way.
void writeGbkTextLines(const QString &path, const QString &text);
