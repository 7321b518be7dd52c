#pragma once
#include "cli/CliText.h"
#include "core/Panels.h"

#include <QByteArray>
#include <QFile>
#include <QString>

class CliOutput;
class InterruptWatcher;
class PortSession;
struct CliOptions;
struct Pub;

// The production log of a series: one CSV line per module, in GBK with CR LF like
// every text file of the program, appended and flushed as soon as its module is done.
class SeriesLog {
public:
    explicit SeriesLog(const QString &path);

    // Opens for appending (a header line starts a new or empty file). Only a regular
    // file, or a path where one can be made: a FIFO or a device is refused, so the
    // open can neither block nor write somewhere else. *error says why on failure.
    bool open(QString *error);
    // Appends one line and hands it to the system; false (and *error) when that failed.
    bool append(const LogRecord &record, QString *error);

private:
    bool write(const QString &text, QString *error);

    QString m_path;
    QFile m_file;
};

// series set …: waits until a module answers a query (one query every 500 ms), reads
// its version, sets and verifies it, reports one line (and a log line), then waits
// until it stops answering (two queries without an answer: it was taken off) or a
// module with other settings answers, and starts again. A lost adapter is said once
// and the port is opened again as soon as it can be. Ctrl+C ends it with a summary;
// a module being set when Ctrl+C comes is finished first (a second Ctrl+C stops at
// once, and that module counts as failed).
class Series {
public:
    Series(const CliOptions &options, Pub &pub, CliOutput &out, PortSession &session, InterruptWatcher &interrupts,
           const BuilderFields &fields, SeriesLog *log);

    // Returns the exit code: 0 when every module was set and verified, 1 when one
    // failed or the log could not be written.
    int run();

private:
    enum class Step { Waiting, Removal };

    void configure();
    bool stopRequested() const;
    bool waitRest(qint64 elapsedMs);

    const CliOptions &m_o;
    Pub &m_pub;
    CliOutput &m_out;
    PortSession &m_session;
    InterruptWatcher &m_interrupts;
    BuilderFields m_fields;
    SeriesLog *m_log;

    bool m_configuring = false;
    bool m_logFailed = false;
    int m_configured = 0;
    int m_failed = 0;
    QByteArray m_detected; // the query reply that started the last module
    QByteArray m_readBack; // its read-back after the setting
};
