#include "core/LogWriter.h"

#include "core/TextFile.h"
#include "core/TimeStamp.h"

#include <algorithm>

namespace {

// A refused write is tried again after this long, unless the log ends or a sync asks.
constexpr auto kRetry = std::chrono::seconds(1);

qint64 charsOf(const QStringList &lines)
{
    qint64 n = 0;
    for (const QString &l : lines)
        n += l.size();
    return n;
}

} // namespace

LogWriter::LogWriter(FilePlatform::HeldFile file) : m_file(std::move(file))
{
    // Started in the body, when every member is already constructed, because run uses them at
    // once.
    m_thread = std::thread([this] { run(); });
}

// Stops the worker without writing what is still queued or pending; finish does that and has to
// come first if those lines matter.
LogWriter::~LogWriter()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LogWriter::post(QStringList lines)
{
    if (lines.isEmpty())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_queued += charsOf(lines);
        m_queue.push_back(std::move(lines));
    }
    m_wake.notify_one();
}

// Characters posted but not yet taken by the worker; text held in m_pending after a refused write
// is not counted.
qint64 LogWriter::backlog() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_queued;
}

bool LogWriter::sync()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_thread.joinable())
        return !m_failing;
    // Forces an attempt even before m_retryAt, and keeps the wait below from ending before the
    // worker has made its round.
    m_retryNow = true;
    m_wake.notify_one();
    m_idle.wait(lock, [this] { return m_stopping || (!m_retryNow && m_queue.empty() && !m_busy); });
    return !m_failing;
}

QString LogWriter::failure() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

void LogWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const auto due = [this] { return !m_failing || m_retryNow || Clock::now() >= m_retryAt; };
        // New blocks wake the worker even between retries, so they reach m_pending, where the cap
        // applies.
        const auto work = [&] { return m_stopping || m_retryNow || !m_queue.empty() || (m_failing && due()); };
        if (m_failing)
            m_wake.wait_until(lock, m_retryAt, work);
        else
            m_wake.wait(lock, work);
        if (m_stopping)
            break;
        std::deque<QStringList> blocks;
        blocks.swap(m_queue);
        m_queued = 0;
        // Has to be read before m_retryNow is cleared, or a sync during the retry pause would
        // write nothing.
        const bool write = due();
        m_retryNow = false;
        // The queue is empty from here on, so this flag alone tells sync that the blocks are still
        // in hand.
        m_busy = true;
        lock.unlock();

        takeUp(blocks);
        blocks.clear(); // the strings go here, not under the lock
        if (write)
            writePending();
        else if (m_pending.size() > kPendingCap)
            dropOldest();

        lock.lock();
        m_busy = false;
        m_idle.notify_all();
    }
    m_busy = false;
    m_idle.notify_all();
}

void LogWriter::takeUp(std::deque<QStringList> &blocks)
{
    for (const QStringList &b : blocks)
        appendGbkLines(m_pending, b, 0, b.size(), &m_ends);
}

void LogWriter::writePending()
{
    if (m_ends.isEmpty() && m_dropped == 0)
        return;
    FilePlatform::HeldFile::Appended a;
    if (m_dropped == 0) {
        a = m_file.appendLines(m_pending, m_ends);
        discardWritten(a.lines);
    } else {
        // The marker goes first, where the dropped lines were.
        const QByteArray m = marker(m_dropped, m_full);
        // The marker counts as a line of its own: with 30 marker bytes, ends 10 and 25 become 30,
        // 40 and 55. Hence one less is discarded below, and m_dropped stays until the marker is
        // written.
        QList<qsizetype> ends;
        ends.reserve(m_ends.size() + 1);
        ends.append(m.size());
        for (const qsizetype e : std::as_const(m_ends))
            ends.append(m.size() + e);
        a = m_file.appendLines(m + m_pending, ends);
        if (a.lines > 0) {
            m_dropped = 0;
            discardWritten(a.lines - 1);
        }
    }
    const bool failing = !a.reason.isEmpty();
    if (failing) {
        m_full = a.full;
        m_retryAt = Clock::now() + kRetry;
        if (m_pending.size() > kPendingCap)
            dropOldest();
    }
    // Locked only now, so callers are not held up during the write; run and finish must call this
    // without the mutex.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_failing = failing;
    m_failure = a.reason;
}

void LogWriter::discardWritten(qsizetype lines)
{
    if (lines <= 0)
        return;
    if (lines >= m_ends.size()) {
        m_pending.clear();
        m_ends.clear();
        return;
    }
    // Later ends move down with the bytes: for ends 10, 25, 40 and two lines written, 25 bytes go
    // and the one end left is 15.
    const qsizetype bytes = m_ends.at(lines - 1);
    m_pending.remove(0, bytes);
    m_ends.remove(0, lines);
    for (qsizetype &e : m_ends)
        e -= bytes;
}

void LogWriter::dropOldest()
{
    // Down to three quarters of the cap, the newest line always kept.
    const qint64 target = kPendingCap / 4 * 3;
    qsizetype n = 0; // the first n lines go
    while (n < m_ends.size() - 1 && m_pending.size() - (n > 0 ? m_ends.at(n - 1) : 0) > target)
        ++n;
    discardWritten(n);
    m_dropped += n;
}

QByteArray LogWriter::marker(qint64 count, bool diskFull)
{
    QByteArray out;
    appendGbkLines(out, {timeStampNow() + QLatin1Char(' ') + logGapText(count, diskFull)}, 0, 1);
    return out;
}

LogWriter::Ending LogWriter::finish()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // The worker left its loop without taking these; after the join this thread may use m_pending.
    std::deque<QStringList> blocks;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        blocks.swap(m_queue);
        m_queued = 0;
    }
    takeUp(blocks);
    writePending();

    Ending e;
    if (m_ends.isEmpty() && m_dropped == 0)
        return e;
    e.complete = false;
    e.failure = failure();

    // The disk is still refusing: the marker and the last lines that fit into the
    // reserve, all of them or none; else the last line alone; else the marker alone.
    const qsizetype waiting = m_ends.size();
    const qint64 missing = m_dropped + waiting;
    auto tailBytes = [&](qsizetype k) {
        return k == 0 ? qint64(0) : qint64(m_pending.size() - (waiting > k ? m_ends.at(waiting - k - 1) : 0));
    };
    qsizetype fit = 0;
    const qint64 room = kReserveBytes - marker(missing, m_full).size();
    while (fit < waiting && tailBytes(fit + 1) <= room)
        ++fit;
    // Tail sizes to try, largest first: a fit of 3 gives 3, 1, 0.
    QList<qsizetype> tries{fit};
    if (fit > 1)
        tries.append(1);
    if (fit > 0)
        tries.append(0);
    for (const qsizetype k : std::as_const(tries)) {
        // With 5 dropped, 3 waiting and k of 2, the marker reports 6 missing.
        const QByteArray m = marker(missing - k, m_full);
        const qsizetype from = waiting > k ? m_ends.at(waiting - k - 1) : 0;
        QList<qsizetype> ends{m.size()};
        for (qsizetype i = waiting - k; i < waiting; ++i)
            ends.append(m.size() + m_ends.at(i) - from);
        const auto a = m_file.appendLines(m + m_pending.mid(from), ends, true);
        if (a.reason.isEmpty()) {
            e.missing = missing - k;
            e.lastLineWritten = k > 0;
            return e;
        }
    }
    e.missing = missing;
    e.lastLineWritten = false;
    return e;
}

QString logGapText(qint64 count, bool diskFull)
{
    return diskFull ? QStringLiteral("……此处有%1行因磁盘已满未能写入……").arg(count)
                    : QStringLiteral("……此处有%1行未能写入……").arg(count);
}
