#pragma once
#include "cli/CliText.h"
#include "session/Panels.h"

#include <QByteArray>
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
// With --retries a module that answers but does not take the values is set again while
// it is on, before it counts as FAIL.
// series check writes nothing: every module met is read (version, settings) and
// compared with the values; one that holds them and is seen again after a gap is the
// same module ("同一模块，已核对"), one that does not is checked and counted again.
// Every line a series prints names its port ("[<port>] "), but the summary.
class Series {
public:
    Series(const CliOptions &options, Pub &pub, CliOutput &out, PortSession &session, InterruptWatcher &interrupts,
           const BuilderFields &fields, SeriesLog *log);

    // Returns the exit code: 0 when every module was set and verified, 1 when one
    // failed, 3 when the log could not be written.
    int run();

private:
    enum class Step { Waiting, On }; // no module on; the last module met is on

    struct ModuleRun;

    // Reads, sets and verifies (or only checks) the module whose query answer was detected.
    void configure(const QByteArray &detected);
    // The steps of configure: each sets the run's stop when the module fails.
    void readVersion(ModuleRun &m);
    void sendSetting(ModuleRun &m, const QByteArray &frame, const QString &text);
    void verify(ModuleRun &m, const QByteArray &frame);
    // Decodes a query answer into the run and compares it with the setting frame.
    void compare(ModuleRun &m, const QByteArray &frame, const QByteArray &reply, bool answered);
    // The module's line and its --json report.
    void showModule(const ModuleRun &m);
    // Its log line; a line that cannot be written stops the series.
    void logModule(const LogRecord &record);
    // While the adapter is away: one attempt to open it again after a pause (the loss
    // said once, lostSaid keeps that; reopening judges which failures to say); false
    // when the wait was interrupted.
    bool awaitAdapter(bool &lostSaid, ReconnectPolicy &reopening);
    // The summary line and report; returns the exit code.
    int summary();
    bool stopRequested() const;
    // "check" or "set", for the reports.
    QString modeName() const;
    // The modules asked for are done (--count), or one failed with --stop-on-fail.
    bool seriesDone() const;
    bool waitRest(qint64 elapsedMs);
    // The series' lines, each beginning with its port; errors after "yunfanrf-cli: ".
    QString onPort(const QString &text) const;
    void line(const QString &text);
    void note(const QString &text);
    void error(const QString &text);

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
    // The last module met: its read-back after the setting (without one, the answer
    // that started it), and whether that holds the values set.
    QByteArray m_readBack;
    bool m_holdsTarget = false;
};
