#pragma once
#include <QString>
#include <QStringList>

#include <memory>

class LogWriter;

// The program-wide values. One instance is owned by the main window and passed by
// reference to every piece of logic that needs it, so each test starts clean.
struct Pub {
    // Module type: "QD_47A", "星KVL", "星KV", or "-" when none is chosen.
    QString pub_ModeType;

    // Directory of the program file, with a trailing separator.
    QString pub_AppPath;

    // Configuration values as read at start-up.
    QString pub_CfgPort = QStringLiteral("-");
    bool pub_Debug = false;
    QString pub_HardwareMode;
    // The user has been told that the configuration file cannot be written; further
    // failures of the same kind are only logged. Cleared by a write that works.
    bool configUnsavedReported = false;

    // Diagnostic log lines. With pub_Debug on they go to the log's file as they are
    // logged (DiagLog.h); the list keeps a bounded tail of them.
    QStringList pub_LogList;
    struct LogFile {
        QString workPath;                  // the file the lines go to while running; empty: none
        std::shared_ptr<LogWriter> writer; // writes it on a thread of its own
        QString failure;                   // why there is no working file; empty when there is
        qsizetype posted = 0;              // leading lines of pub_LogList handed to the writer
        qint64 unpostedChars = 0;          // text of the others
        qint64 memory = 0;                 // estimated memory of pub_LogList
        qint64 memoryCap = 64 * 1024 * 1024;
        qint64 dropped = 0; // without a working file: lines dropped, counted by the first line
    } logFile;

    // Receive accumulator (spaced hex, a blank after every byte), the tick's previous
    // view of it, and the reply completed in the current tick.
    QString pub_RecBuffer;
    QString pub_RecLast;
    QString pub_RecSuccess;
    qint32 pub_RecCount = 0;

    // Pending operation: "QueryBegin", "VerBegin", "DefultBegin", "SendCmdBegin" or empty.
    QString pub_Pending;
    qint64 pub_PendingTick = 0;
    qint64 pub_AutoTick = 0;

    // Status message as seen by the previous tick, and for how many ticks unchanged.
    QString pub_LastStatus;
    qint32 pub_StatusTicks = 0;

    // Items of the last frame built by the command builder.
    QStringList pub_CmdField;

    // Display tables, filled once during the main window's creation.
    QStringList pub_PowerNames_QD_47A;
    QStringList pub_PowerNames_KVL;
    QStringList pub_PowerNames_KV;
    QStringList pub_BaudNames;
    QStringList pub_FreqNames_KV;
};
