#include "cli/ModuleLink.h"

#include "serial/ComPort.h"
#include "session/ModuleSession.h"
#include "session/Replies.h"

#include <QEventLoop>
#include <QTimer>

ModuleLink::ModuleLink(ComPort &port, QObject *parent)
    : QObject(parent), m_port(port), m_timeoutMs(int(ReplyFraming::kTimeoutMs))
{
    m_silence = new QTimer(this);
    m_silence->setSingleShot(true);
    m_silence->setTimerType(Qt::PreciseTimer);
    m_silence->setInterval(ReplyFraming::kTickMs);
    connect(m_silence, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Settling)
            finish(Outcome::Silent); // quiet: the frame may go out
        else if (m_phase == Phase::Collecting)
            pieceEnded();
    });

    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    m_timeout->setTimerType(Qt::PreciseTimer);
    connect(m_timeout, &QTimer::timeout, this, [this] {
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
    });

    m_trailQuiet = new QTimer(this);
    m_trailQuiet->setSingleShot(true);
    m_trailQuiet->setTimerType(Qt::PreciseTimer);
    connect(m_trailQuiet, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::Trailing)
            endTrailing();
    });

    connect(&m_port, &ComPort::OnRxChar, this, &ModuleLink::onBytes);
    connect(&m_port, &ComPort::OnDeviceLost, this, &ModuleLink::onLost);
}

void ModuleLink::setTimeout(int ms)
{
    m_timeoutMs = ms;
}

void ModuleLink::drainQueue()
{
    while (!m_port.ReadStr(4096).isEmpty()) {}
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
    // A late answer to an earlier frame must be over and gone before this one goes out.
    drainQueue();
    run(Phase::Settling, m_timeoutMs);
    if (m_outcome != Outcome::Silent) {
        x.outcome = m_outcome;
        return x;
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
    m_sinceWrite.start();
    run(Phase::Collecting, m_timeoutMs);
    x.outcome = m_outcome;
    x.ignored = m_ignored;
    x.echoed = m_echoed;
    if (x.outcome == Outcome::Late)
        x.ignored.append(m_lateBytes);
    if (x.outcome == Outcome::Answered) {
        x.reply = m_reply;
        x.replyMs = m_sinceWrite.elapsed();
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
    m_interrupted = true;
    finish(Outcome::Interrupted);
}

void ModuleLink::run(Phase phase, int timeoutMs)
{
    m_phase = phase;
    m_done = false;
    m_outcome = Outcome::Silent;
    if (phase == Phase::Settling)
        m_silence->start();
    m_timeout->start(timeoutMs);
    QEventLoop loop;
    m_loop = &loop;
    if (!m_done)
        loop.exec();
    m_loop = nullptr;
    m_phase = Phase::Idle;
}

void ModuleLink::onBytes(int count)
{
    const QByteArray bytes = m_port.ReadStr(count);
    if (m_phase == Phase::Settling) {
        m_silence->start(); // not quiet yet: dropped, and the quiet time starts again
        return;
    }
    if (m_phase == Phase::Trailing) {
        if (!bytes.isEmpty())
            m_late = true; // an answer after the time-out: not taken
        m_lateBytes += bytes;
        m_trailQuiet->start();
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
    m_silence->start();
}

void ModuleLink::pieceEnded()
{
    m_silence->stop();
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
    m_silence->stop();
    m_trailQuiet->start(m_timeoutMs);
    m_timeout->start(3 * m_timeoutMs);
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
    m_silence->stop();
    m_timeout->stop();
    m_trailQuiet->stop();
    if (m_loop)
        m_loop->quit();
}
