#pragma once
#include "cli/CliText.h"
#include "session/Panels.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

class CliOutput;
class InterruptWatcher;
class PortSession;
class ReconnectPolicy;
struct CliOptions;
struct Pub;

// The production log of a series: one CSV line per module, in GBK with CR LF like
// every text file of the program, appended as soon as its module is done. The file
// only ever grows by whole lines: a line that does not fit (a full disk) is cut back.
// What a file already holds is never rewritten: one that starts with the header of
// the earlier layout gets its lines in that layout.
// Several threads may append to one log, and several processes to one file: each line
// goes in whole, and only a new or empty file gets the header.
class SeriesLog {
public:
    explicit SeriesLog(const QString &path);

    // Checks that the log can be written (a header line starts a new or empty file)
    // and reads which layout it has. Only a regular file, or a path where one can be
    // made: a FIFO or a device is refused, so writing can neither block nor go
    // somewhere else. *error says why.
    bool open(QString *error);
    // Appends one line; false (and *error, with the system's reason) when it could not
    // be written whole.
    bool append(const LogRecord &record, QString *error);

    LogLayout layout() const { return m_layout; }
    QString path() const { return m_path; }

private:
    QString m_path;
    LogLayout m_layout = LogLayout::Current;
    bool m_lineOpen = false; // the file does not end with a line end (edited by hand)
    QMutex m_lock;
};

// What a series has done so far, over all its ports (each runs on its own thread):
// the modules counted from 1 over the series, how many were set and failed, and
// whether the series is to end: --count modules begun, a FAIL with --stop-on-fail,
// a log line that could not be written.
class SeriesTally : public QObject {
    Q_OBJECT
public:
    SeriesTally(int count, bool stopOnFail);

    struct Counts {
        int done = 0;
        int configured = 0;
        int failed = 0;
        int unrecorded = 0; // done, but its log line could not be written
    };

    // A port about to set a module takes its number; 0 when the series begins no
    // more modules (so that it never does more than --count).
    int take();
    // A module taken is done; the counts with it.
    Counts finish(bool ok);
    // A module's log line could not be written: counted, and the series ends.
    void logFailed();

    Counts counts() const;
    bool hasLogFailed() const;
    // No more modules are begun; those in hand are finished.
    bool ending() const;

signals:
    // Once, when the series begins to end (emitted on the thread that decided it).
    void ends();

private:
    bool endingLocked() const;
    // Whether ends() is due now (said once); called with the lock held.
    bool endDue();

    const int m_count;
    const bool m_stopOnFail;
    mutable QMutex m_lock;
    int m_taken = 0;
    Counts m_counts;
    bool m_logFailed = false;
    bool m_endSaid = false;
};

// series set … and series check …: queries the adapter over and over (at most one query per 250 ms).
// Every module it meets is read (version), set, verified and reported on one line
// (and one log line). A module is met when a query is answered
//  - while no module is on (at the start, after two queries without an answer), or
//  - with other settings than the last module read back after its setting (another
//    module put in its place, however quickly), or
//  - after a query without an answer or a lost adapter, by a module that answers as
//    the last one did but does not hold the values set (put on again, or a fresh one
//    in place of one that failed).
// The last module answering as it read back holds on; after a gap (one query without
// an answer, the adapter pulled out and back) with the values set it is the same
// module put back: said ("同一模块，已设置"), not counted again. A lost adapter is said
// once and the port opened again as soon as it can be. Ctrl+C ends it with a summary;
// a module being set when Ctrl+C comes is finished first (a second Ctrl+C stops at
// once, and that module counts as failed). A log line that cannot be written stops it;
// so do --count modules met and, with --stop-on-fail, the first FAIL.
// Each port of a series has its own Series on its own thread; they share the tally,
// the output and the log.
// With --retries a module that answers but does not take the values is set again while
// it is on, before it counts as FAIL.
// series check writes nothing: every module met is read (version, settings) and
// compared with the values; one that holds them and is seen again after a gap is the
// same module ("同一模块，已核对"), one that does not is checked and counted again.
// Every line a series prints names its port ("[<port>] "), but the summary.
class Series {
public:
    Series(const CliOptions &options, const Pub &pub, CliOutput &out, PortSession &session,
           InterruptWatcher &interrupts, const BuilderFields &fields, SeriesLog *log, SeriesTally &tally);

    // Runs until the series ends (Ctrl+C, or the tally says so).
    void run();

    // This port's modules.
    int configured() const { return m_configured; }
    int failed() const { return m_failed; }

private:
    enum class Step { Waiting, On }; // no module on; the last module met is on

    struct ModuleRun;

    // Reads, sets and verifies (or only checks) the module whose query answer was
    // detected; index is its number over the series.
    void configure(const QByteArray &detected, int index);
    // The steps of configure: each sets the run's stop when the module fails.
    void readVersion(ModuleRun &m);
    void sendSetting(ModuleRun &m, const QByteArray &frame, const QString &text);
    void verify(ModuleRun &m, const QByteArray &frame);
    // Decodes a query answer into the run and compares it with the setting frame.
    void compare(ModuleRun &m, const QByteArray &frame, const QByteArray &reply, bool answered);
    // The module's line and its --json report.
    void showModule(const ModuleRun &m);
    // Its log line; a line that cannot be written stops the series.
    void logModule(const ModuleRun &m);
    // Ends the waiting under way, unless a module is being set (then finished first)
    // or force.
    void endWaiting(bool force);
    // While the adapter is away: one attempt to open it again after a pause (the loss
    // said once, lostSaid keeps that; reopening judges which failures to say); false
    // when the wait was interrupted.
    bool awaitAdapter(bool &lostSaid, ReconnectPolicy &reopening);
    bool stopRequested() const;
    bool waitRest(qint64 elapsedMs);
    // The series' lines, each beginning with its port; errors after "yunfanrf-cli: ".
    QString onPort(const QString &text) const;
    void line(const QString &text);
    void note(const QString &text);
    void error(const QString &text);

    const CliOptions &m_o;
    const Pub &m_pub;
    CliOutput &m_out;
    PortSession &m_session;
    InterruptWatcher &m_interrupts;
    BuilderFields m_fields;
    SeriesLog *m_log;
    SeriesTally &m_tally;

    bool m_configuring = false;
    int m_configured = 0;
    int m_failed = 0;
    // The last module met: its read-back after the setting (without one, the answer
    // that started it), and whether that holds the values set.
    QByteArray m_readBack;
    bool m_holdsTarget = false;
};

// "check" for series check, else "set": the mode the reports name.
QString seriesModeName(const CliOptions &options);

// series: one Series per port (--port given once or more), each port on its own
// thread. Every port is opened before any module is touched (one that cannot be
// opened: said, exit code 3). Then one summary over all ports. Returns the exit code:
// 3 when the log could not be written, else 1 when a module failed, else 0.
int runSeries(const CliOptions &options, const Pub &pub, CliOutput &out, const BuilderFields &fields, SeriesLog *log);
