#pragma once
#include <QDateTime>
#include <QString>

struct Pub;

// Appends "hh:mm:ss text" to pub_LogList when logging is on; does nothing otherwise.
void WriteLog(Pub &pub, const QString &text);

// Name of the log file for a run ending at the given moment: Log<yyyymmdd-hhnnss>.log.
QString logFileName(const QDateTime &when);

// Writes pub_LogList to pub_AppPath + logFileName(when) when logging is on.
// Throws AppError naming the file when it cannot be written.
void writeLogFile(const Pub &pub, const QDateTime &when);

// Local time as hh:mm:ss, as used by log and traffic lines.
QString timeStamp(const QTime &t);
QString timeStampNow();
