#pragma once
#include <QDateTime>
#include <QString>

struct Pub;

// The diagnostic log. While logging is on, every line goes to pub_LogList and, once
// startLogFile has run, on to a working file in the program folder: the lines of the
// last moments are written every 100 ms (logTick, called by the tick) and
// whenever a megabyte of text waits. At exit the working file is renamed to the log's
// name. A run that ends abnormally leaves its working file with all but the last
// moments' lines.
//
// Memory stays bounded: pub_LogList keeps at most pub.logFile.memoryCap (64 MiB) of
// lines. Beyond it the oldest lines already in the file are let go first; only when
// the file cannot take them (a full disk, a read-only folder) are unwritten lines
// dropped, oldest first, and a marker line stands in their place saying how many.

// Appends "hh:mm:ss text" when logging is on; does nothing otherwise.
void WriteLog(Pub &pub, const QString &text);

// Name of the log file for a run ending at the given moment: Log<yyyymmdd-hhnnss>.log.
QString logFileName(const QDateTime &when);

// Name of the working file of a run that started at the given moment:
// Log<yyyymmdd-hhnnss>.running.log (with -2, -3 ... when that name is taken).
QString logWorkFileName(const QDateTime &start, int attempt = 1);

// Creates the working file in pub_AppPath when logging is on. A folder that takes no
// file leaves the lines in memory, to be written at exit.
void startLogFile(Pub &pub, const QDateTime &start);

// Writes the lines not yet in the working file; false when it could not take them
// (they stay and are written by a later call). True when there is no working file.
bool flushLog(Pub &pub);

// The tick's share: writes what waits, at every tick while the file takes it and
// about once a second while it refuses.
void logTick(Pub &pub);

// At exit, when logging is on: the working file holds every line and is renamed to
// pub_AppPath + logFileName(when), replacing a file of that name; without a working
// file the lines are written to that name. Either way the log file appears complete
// or not at all. Throws AppError naming the file on failure (the working file then
// keeps what it holds).
void writeLogFile(Pub &pub, const QDateTime &when);

// Local time as hh:mm:ss, as used by log and traffic lines.
QString timeStamp(const QTime &t);
QString timeStampNow();
