#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// The code page of every text file the program writes and of the hex texts it handles.
QByteArray toGbk(const QString &text);
QString fromGbk(const QByteArray &bytes);

// Writes every line followed by CR LF, in GBK, replacing the file. The file is first
// written beside the target and then renamed over it, so a failed save never leaves a
// half-written file. Throws AppError naming the file on failure.
void writeGbkLines(const QString &path, const QStringList &lines);
