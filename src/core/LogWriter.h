#pragma once
#include "platform/FilePlatform.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// Writes the diagnostic log's working file on a thread of its own. The lines come in
// blocks and are converted to GBK and written there, so a flood of log lines never
// waits for the converter or the disk.
//
// The file is written in whole lines only. A disk that refuses (full, failing) makes
// the lines wait; they are tried again about once a second. While they wait they take
// at most kPendingCap bytes: beyond it the oldest waiting lines are dropped and a
// marker line stands where they were, so the file keeps its first lines and its
// newest ones. The file keeps a reserve of kReserveBytes past its end for the end of
// the log: if the disk is still full when the log ends, the marker and as many of the
// last lines as fit go there, the closing line among them.
class LogWriter {
public:
    static constexpr qint64 kReserveBytes = 64 * 1024;
    static constexpr qint64 kPendingCap = 64 * 1024 * 1024;

    // Takes over the working file, open and locked.
    explicit LogWriter(FilePlatform::HeldFile file);
    // Stops the thread; what was not written by then stays unwritten.
    ~LogWriter();
    LogWriter(const LogWriter &) = delete;
    LogWriter &operator=(const LogWriter &) = delete;

    // Hands over whole, time-stamped lines; never waits for the disk.
    void post(QStringList lines);

    // Characters handed over that the thread has not yet taken up: grows only while
    // the disk takes the lines more slowly than they come.
    qint64 backlog() const;

    // Waits until the thread has written what was handed over, trying a refusing
    // disk once more; false when lines still wait.
    bool sync();

    // Why the last write failed; empty when it worked.
    QString failure() const;

    struct Ending {
        bool complete = true;        // every line is in the file
        bool lastLineWritten = true; // the file ends with the last line handed over
        qint64 missing = 0;          // lines that are not, counted by the marker line
        QString failure;             // why not, when not complete
    };
    // Ends the thread and writes what still waits, as the thread would; where the
    // disk takes not all of it, the marker and the last lines that fit. The file
    // stays open.
    Ending finish();

    FilePlatform::HeldFile &file() { return m_file; }

private:
    using Clock = std::chrono::steady_clock;

    void run();
    // Takes up handed-over blocks into m_pending; called with nothing locked.
    void takeUp(std::deque<QStringList> &blocks);
    // Writes what waits, as much as the disk takes; the lock is not held.
    void writePending();
    void dropOldest();
    void discardWritten(qsizetype lines);
    // The marker with its time stamp, GBK and CR LF: count lines are missing here.
    static QByteArray marker(qint64 count, bool diskFull);

    FilePlatform::HeldFile m_file;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<QStringList> m_queue;
    qint64 m_queued = 0;
    bool m_stopping = false;
    bool m_busy = false;
    bool m_retryNow = false;
    bool m_failing = false;
    QString m_failure;

    // The thread's own (finish's once it has ended): lines converted, waiting to be
    // written; m_ends[i] is where line i ends in m_pending.
    QByteArray m_pending;
    QList<qsizetype> m_ends;
    qint64 m_dropped = 0; // lines dropped while waiting, counted ahead of m_pending
    bool m_full = false;  // the last refusal was a full disk
    Clock::time_point m_retryAt;
};

// The marker line's text where count lines are missing from the log file.
QString logGapText(qint64 count, bool diskFull);
