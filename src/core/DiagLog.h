#pragma once
#include "core/TimeStamp.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>

struct Pub;

// The diagnostic log. While logging is on, every line goes to pub_LogList and, once
// startLogFile has run, on to a working file in the program folder, which a writer on
// a thread of its own writes (LogWriter.h): the lines of the last moments are handed
// to it every 100 ms (logTick, called by the tick) and whenever enough text waits. At
// exit the working file is renamed to the log's name. A run that ends abnormally
// leaves its working file with all but the last moments' lines; the next start gives
// it its name (recoverRunningLogs).
//
// Memory stays bounded: pub_LogList keeps at most pub.logFile.memoryCap (64 MiB) of
// lines; beyond it the oldest lines handed to the writer are let go. Without a
// working file (a folder that takes no file) the oldest lines are dropped, and a
// marker line stands in their place saying how many.

// Appends "hh:mm:ss text" when logging is on; does nothing otherwise.
void WriteLog(Pub &pub, const QString &text);
// The same for a text given in parts, joined into the line at once (the receive path
// logs a text a byte).
void WriteLog(Pub &pub, std::initializer_list<QStringView> parts);

// Name of the log file for a run ending at the given moment: Log<yyyymmdd-hhnnss>.log.
QString logFileName(const QDateTime &when);

// Name of the working file of a run that started at the given moment:
// Log<yyyymmdd-hhnnss>.running.log (with -2, -3 ... when that name is taken).
QString logWorkFileName(const QDateTime &start, int attempt = 1);

// Creates the working file in pub_AppPath when logging is on, locked for as long as
// this run writes it. A folder that takes no file leaves the lines in memory, to be
// written at exit.
void startLogFile(Pub &pub, const QDateTime &start);

// Hands what waits to the writer and waits until it is written; false when the file
// does not take it now (it is tried again). True when there is no working file.
bool flushLog(Pub &pub);

// The tick's share: hands the lines of the last moments to the writer.
void logTick(Pub &pub);

// True while more log text waits for the writer than it takes up: the receive path
// then holds the serial component's input, so a flood waits in the queues instead of
// filling memory. Never while the disk refuses (the writer drops lines then).
bool logBacklogged(const Pub &pub);

// At exit, when logging is on: the working file gets every line and is renamed to
// pub_AppPath + logFileName(when), replacing a file of that name; without a working
// file the lines are written to that name, complete or not at all. On a disk that
// refuses, the working file keeps its first lines and ends with a marker line and
// the last lines that fit; it is renamed when the last line is in it. Throws AppError
// naming the file when any line is missing or a step failed (the working file then
// keeps what it holds, for the next start).
void writeLogFile(Pub &pub, const QDateTime &when);

// Gives every working file that a run left in folder (Log<start>.running.log, as a
// crash or a power loss leaves it) its log name, from the time of its last write:
// Log<yyyymmdd-hhnnss>.log, or the first later second whose name is free; no file is
// replaced or deleted. A working file that a running instance holds is left alone,
// and so is anything that is not a regular file. Returns the names given.
QStringList recoverRunningLogs(const QString &folder);
