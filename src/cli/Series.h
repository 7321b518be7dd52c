#pragma once
#include "cli/CliText.h"
#include "session/Panels.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>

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
//  - with other settings than the last module gave (another module put in its place,
//    however quickly), or
//  - after a query without an answer or a lost adapter, by a module that answers as
//    the last one did but does not hold the values set (put on again, or a fresh one
//    in place of one that failed).
// Only a module set in this series whose read-back held the values is done: answering
// so again it holds on, and after a gap (a query without an answer, the adapter
// pulled out and back) it is the same module put back: said ("同一模块，已设置"), not
// counted again. A module that failed although it answered every frame is left alone
// while it stays on.
// A frame left unanswered within a module's round (the module taken off, another put
// on) ends the round there: nothing more is sent to whatever answers next under that
// module's number, no --retries go to it. The next answer alike, with nothing between,
// is tried again under the same number (it may be another module: each gets its own
// line); a module that again leaves a frame unanswered before taking a setting is
// flaky: said once, and tried again quietly while it answers so (it gets a line again
// once it takes the values, or fails otherwise).
// The adapter lost within a round holds the module's line back: a module answering as
// it did (or holding the values) once the adapter is back is the same one, begun again
// under its number; another answer, a removal or the end says its FAIL.
// After a setting the read-back waits --settle ms for a module that restarts.
// A lost adapter is said once and the port opened again as soon as it can be. Ctrl+C
// ends it with a summary; a module being set when Ctrl+C comes is finished first (a
// second Ctrl+C stops at once, and that module counts as failed). A log line that
// cannot be written stops it; so do --count modules met and, with --stop-on-fail, the
// first FAIL.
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
    ~Series();

    // Runs until the series ends (Ctrl+C, or the tally says so).
    void run();

    // This port's modules.
    int configured() const { return m_configured; }
    int failed() const { return m_failed; }

private:
    enum class Step { Waiting, On }; // no module on; the last module met is on
    // How the last module's round ended: what an answer alike means.
    enum class Last {
        None,
        Ok,     // it holds the values: the same module
        Failed, // it answered every frame but did not take the values: left alone while on
        Unsure, // a frame went unanswered: tried again under its number
        Flaky,  // tried again, a frame unanswered again before a setting took: tried quietly
    };

    struct ModuleRun;

    // Reads, sets and verifies (or only checks) the module whose query answer was
    // detected; index is its number over the series, again when it is tried again
    // under it. False when the adapter was lost within the round: the module is held
    // back (pending) until it is known whether it comes back.
    bool configure(const QByteArray &detected, int index, bool again);
    // A module's round is over: its line, its log line and the counts (a flaky
    // module's second try says only that).
    void finishRun(ModuleRun &m);
    // The module held back by a lost adapter gets its FAIL line.
    void failPending();
    // The steps of configure: each sets the run's stop when the module fails.
    void readVersion(ModuleRun &m);
    void sendSetting(ModuleRun &m);
    void verify(ModuleRun &m);
    // Whether a query answer holds the values set.
    bool holdsValues(const QByteArray &reply) const;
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
    QByteArray m_frame; // the setting frame
    QString m_frameText;
    // The last module met: its read-back after the setting (without one, the answer
    // that started it), whether that holds the values set, how its round ended and
    // its number.
    QByteArray m_readBack;
    bool m_holdsTarget = false;
    Last m_last = Last::None;
    int m_lastIndex = 0;
    std::unique_ptr<ModuleRun> m_pending; // held back by a lost adapter
};

// "check" for series check, else "set": the mode the reports name.
QString seriesModeName(const CliOptions &options);

// series: one Series per port (--port given once or more), each port on its own
// thread. Every port is opened before any module is touched (one that cannot be
// opened: said, exit code 3). Then one summary over all ports. Returns the exit code:
// 3 when the log could not be written, else 1 when a module failed, else 0.
int runSeries(const CliOptions &options, const Pub &pub, CliOutput &out, const BuilderFields &fields, SeriesLog *log);
