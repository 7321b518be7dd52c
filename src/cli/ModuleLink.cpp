#include "cli/ModuleLink.h"

#include "core/Clock.h"
#include "core/Waiter.h"
#include "serial/ComPort.h"
#include "session/ModuleSession.h"
#include "session/Replies.h"

namespace {

// Whether the time at has come by now, on a clock that wraps.
bool reached(quint32 now, quint32 at)
{
    return qint32(now - at) >= 0;
}

} // namespace

ModuleLink::ModuleLink(ComPort &port, Clock &clock, Waiter &waiter, QObject *parent)
    : QObject(parent), m_port(port), m_clock(clock), m_waiter(waiter), m_timeoutMs(int(ReplyFraming::kTimeoutMs))
{
    connect(&m_port, &ComPort::OnRxChar, this, &ModuleLink::onBytes);
    connect(&m_port, &ComPort::OnDeviceLost, this, &ModuleLink::onLost);
}

void ModuleLink::setTimeout(int ms)
{
    m_timeoutMs = ms;
}

bool ModuleLink::drainQueue()
{
    bool any = false;
    while (!m_port.ReadStr(4096).isEmpty())
        any = true;
    if (any)
        m_lastBytesAt = m_clock.tickCount();
    return any;
}

bool ModuleLink::lineQuiet()
{
    return !m_lastBytesAt || elapsedMs(m_clock.tickCount(), *m_lastBytesAt) >= ReplyFraming::kTickMs;
}

ModuleLink::Exchange ModuleLink::exchange(const QByteArray &frame, const Taker &take)
{
    Exchange x;
    if (m_interrupted) {
        x.outcome = Outcome::Interrupted;
        return x;
    }
    if (!m_port.Connected()) {
        x.outcome = Outcome::Lost;
        return x;
    }
    // A late answer to an earlier frame must be over and gone before this one goes out:
    // while bytes are still coming, the line is waited out. A line quiet for 100 ms
    // already (the input of a port just opened was dropped) needs no wait.
    if (drainQueue() || !lineQuiet()) {
        run(Phase::Settling, m_timeoutMs);
        if (m_outcome != Outcome::Silent) {
            x.outcome = m_outcome;
            return x;
        }
    }
    if (!m_port.Connected()) {
        x.outcome = Outcome::Lost;
        return x;
    }
    drainQueue();

    m_take = take;
    m_piece.clear();
    m_reply.clear();
    m_ignored.clear();
    m_timeoutPassed = false;
    m_echoed = false;
    m_late = false;
    m_lateBytes.clear();
    m_sent = frame;
    try {
        m_port.WriteStr(frame);
    } catch (const ComPortError &e) {
        x.outcome = m_port.Connected() ? Outcome::WriteFailed : Outcome::Lost;
        x.error = e.text();
        return x;
    }
    x.written = true;
    if (!m_port.Connected()) { // lost during the write
        x.outcome = Outcome::Lost;
        return x;
    }
    m_writtenAt = m_clock.tickCount();
    run(Phase::Collecting, m_timeoutMs);
    x.outcome = m_outcome;
    x.ignored = m_ignored;
    x.echoed = m_echoed;
    if (x.outcome == Outcome::Late)
        x.ignored.append(m_lateBytes);
    if (x.outcome == Outcome::Answered) {
        x.reply = m_reply;
        x.replyMs = qint64(m_clock.tickCount() - m_writtenAt);
    } else if (x.outcome == Outcome::Unfit) {
        x.reply = m_ignored.value(0);
        x.ignored.removeFirst();
    }
    m_take = {};
    m_sent.clear();
    m_piece.clear();
    m_reply.clear();
    m_ignored.clear();
    return x;
}

bool ModuleLink::wait(int ms, bool stopOnLoss)
{
    if (m_interrupted)
        return false;
    m_stopOnLoss = stopOnLoss;
    run(Phase::Waiting, qMax(0, ms));
    m_stopOnLoss = false;
    return m_outcome == Outcome::Silent;
}

void ModuleLink::interrupt()
{
    // The flag is never cleared. When nothing is under way finish() does nothing, and the flag
    // alone stops the next exchange or wait.
    m_interrupted = true;
    finish(Outcome::Interrupted);
}

void ModuleLink::run(Phase phase, int timeoutMs)
{
    m_phase = phase;
    m_done = false;
    m_outcome = Outcome::Silent;
    const quint32 now = m_clock.tickCount();
    if (phase == Phase::Settling) // quiet for 100 ms since the last byte
        m_silenceAt = (m_lastBytesAt ? *m_lastBytesAt : now) + ReplyFraming::kTickMs;
    m_timeoutAt = now + quint32(timeoutMs);
    while (!m_done) {
        passTime();
        if (m_done)
            break;
        // Until the nearest end of a wait; bytes, a loss or an interrupt wake it earlier.
        const quint32 at = m_clock.tickCount();
        qint64 rest = qint64(timeoutMs) * 3 + 1000;
        for (const std::optional<quint32> &end : {m_silenceAt, m_timeoutAt, m_trailQuietAt}) {
            if (end)
                rest = qMin(rest, qint64(qint32(*end - at)));
        }
        m_waiter.waitUpTo(int(qMax<qint64>(0, rest)));
    }
    m_phase = Phase::Idle;
}

void ModuleLink::passTime()
{
    for (;;) {
        if (m_done)
            return;
        const quint32 now = m_clock.tickCount();
        // The earliest wait that has ended.
        std::optional<quint32> *first = nullptr;
        for (std::optional<quint32> *end : {&m_silenceAt, &m_timeoutAt, &m_trailQuietAt}) {
            if (*end && reached(now, **end) && (!first || qint32(**end - **first) < 0))
                first = end;
        }
        if (!first)
            return;
        first->reset();
        if (first == &m_silenceAt) {
            if (m_phase == Phase::Settling)
                finish(Outcome::Silent); // quiet: the frame may go out
            else if (m_phase == Phase::Collecting)
                pieceEnded();
        } else if (first == &m_timeoutAt) {
            // A wait is over; a line that never falls quiet gets the frame all the same.
            if (m_phase == Phase::Waiting || m_phase == Phase::Settling) {
                finish(Outcome::Silent);
            } else if (m_phase == Phase::Collecting) {
                m_timeoutPassed = true;
                if (m_piece.isEmpty())
                    timedOut();
            } else if (m_phase == Phase::Trailing) {
                endTrailing(); // a line that never falls quiet: enough is enough
            }
        } else if (m_phase == Phase::Trailing) {
            endTrailing();
        }
    }
}

void ModuleLink::onBytes(int count)
{
    const QByteArray bytes = m_port.ReadStr(count);
    // The waiter sees the times again: a wait may end sooner now.
    m_waiter.wake();
    const quint32 now = m_clock.tickCount();
    if (!bytes.isEmpty())
        m_lastBytesAt = now;
    if (m_phase == Phase::Settling) {
        m_silenceAt = now + ReplyFraming::kTickMs; // not quiet yet: dropped, and the quiet time starts again
        return;
    }
    if (m_phase == Phase::Trailing) {
        if (!bytes.isEmpty())
            m_late = true; // an answer after the time-out: not taken
        m_lateBytes += bytes;
        m_trailQuietAt = now + quint32(m_timeoutMs);
        return;
    }
    if (m_phase != Phase::Collecting)
        return; // not asked for: dropped
    m_piece += bytes;
    if (m_piece.size() >= ReplyFraming::kLongestReplyBytes) {
        // A line that does not pause: the piece ends here, the rest starts the next one.
        const QByteArray rest = m_piece.mid(ReplyFraming::kLongestReplyBytes);
        m_piece.truncate(ReplyFraming::kLongestReplyBytes);
        pieceEnded();
        if (m_done || rest.isEmpty())
            return;
        m_piece = rest;
    }
    m_silenceAt = now + ReplyFraming::kTickMs;
}

void ModuleLink::pieceEnded()
{
    m_silenceAt.reset();
    QByteArray piece = m_piece;
    m_piece.clear();
    // The line's echo of the frame, and what may follow it in the same piece.
    if (takeEcho(&piece, m_sent))
        m_echoed = true;
    if (piece.isEmpty()) {
        if (m_timeoutPassed)
            timedOut();
        return;
    }
    const QByteArray reply = m_take ? m_take(piece) : piece;
    if (!reply.isEmpty()) {
        // What came with the reply in the same piece (a late answer just before it) is not taken.
        QByteArray rest = piece;
        rest.remove(qMax<qsizetype>(0, piece.indexOf(reply)), reply.size());
        if (!rest.isEmpty())
            m_ignored.append(rest);
        m_reply = reply;
        finish(Outcome::Answered);
        return;
    }
    m_ignored.append(piece);
    if (m_timeoutPassed)
        timedOut();
}

void ModuleLink::timedOut()
{
    // No answer began in time: what comes until the line is quiet again is late.
    m_phase = Phase::Trailing;
    const quint32 now = m_clock.tickCount();
    m_silenceAt.reset();
    m_trailQuietAt = now + quint32(m_timeoutMs);
    m_timeoutAt = now + quint32(3 * m_timeoutMs);
}

void ModuleLink::endTrailing()
{
    if (m_late)
        finish(Outcome::Late);
    else if (!m_ignored.isEmpty())
        finish(Outcome::Unfit);
    else
        finish(m_echoed ? Outcome::Echo : Outcome::Silent);
}

void ModuleLink::onLost(const QString &reason)
{
    m_lossReason = reason;
    if (m_phase == Phase::Settling || m_phase == Phase::Collecting || m_phase == Phase::Trailing || m_stopOnLoss)
        finish(Outcome::Lost);
}

void ModuleLink::finish(Outcome outcome)
{
    if (m_done)
        return;
    m_done = true;
    m_outcome = outcome;
    m_silenceAt.reset();
    m_timeoutAt.reset();
    m_trailQuietAt.reset();
    m_waiter.wake();
}
