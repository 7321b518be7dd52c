#include "cli/ModuleLink.h"

#include "protocol/ModuleSession.h"
#include "serial/ComPort.h"

#include <QEventLoop>
#include <QTimer>

ModuleLink::ModuleLink(ComPort &port, QObject *parent) : QObject(parent), m_port(port)
{
    m_silence = new QTimer(this);
    m_silence->setSingleShot(true);
    m_silence->setTimerType(Qt::PreciseTimer);
    m_silence->setInterval(ReplyFraming::kTickMs);
    connect(m_silence, &QTimer::timeout, this, [this] { finish(Outcome::Answered); });

    m_timeout = new QTimer(this);
    m_timeout->setSingleShot(true);
    m_timeout->setTimerType(Qt::PreciseTimer);
    m_timeout->setInterval(int(ReplyFraming::kTimeoutMs));
    connect(m_timeout, &QTimer::timeout, this, [this] {
        if (m_reply.isEmpty())
            finish(Outcome::Silent);
    });

    connect(&m_port, &ComPort::OnRxChar, this, &ModuleLink::onBytes);
    connect(&m_port, &ComPort::OnDeviceLost, this, &ModuleLink::onLost);
}

ModuleLink::Exchange ModuleLink::exchange(const QByteArray &frame)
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
    // A late answer to an earlier frame must not be taken for this one's.
    while (!m_port.ReadStr(4096).isEmpty()) {
    }
    m_reply.clear();
    m_done = false;
    m_collecting = false;
    try {
        m_port.WriteStr(frame);
    } catch (const ComPortError &e) {
        m_collecting = false;
        x.outcome = m_port.Connected() ? Outcome::WriteFailed : Outcome::Lost;
        x.error = e.text();
        m_done = true;
        return x;
    }
    x.written = true;
    if (!m_port.Connected()) { // lost during the write
        x.outcome = Outcome::Lost;
        m_done = true;
        return x;
    }
    m_sinceWrite.start();
    m_outcome = Outcome::Silent;
    m_collecting = true;
    m_timeout->start();
    runLoop();
    x.outcome = m_outcome;
    if (x.outcome == Outcome::Answered) {
        x.reply = m_reply;
        x.replyMs = m_sinceWrite.elapsed();
    }
    m_reply.clear();
    return x;
}

bool ModuleLink::wait(int ms, bool stopOnLoss)
{
    if (m_interrupted)
        return false;
    m_done = false;
    m_stopOnLoss = stopOnLoss;
    m_outcome = Outcome::Silent;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [this] { finish(Outcome::Silent); });
    timer.start(qMax(0, ms));
    runLoop();
    m_stopOnLoss = false;
    return m_outcome == Outcome::Silent;
}

void ModuleLink::interrupt()
{
    m_interrupted = true;
    finish(Outcome::Interrupted);
}

void ModuleLink::runLoop()
{
    if (m_done)
        return;
    QEventLoop loop;
    m_loop = &loop;
    loop.exec();
    m_loop = nullptr;
}

void ModuleLink::onBytes(int count)
{
    const QByteArray bytes = m_port.ReadStr(count);
    if (!m_collecting)
        return; // not asked for: dropped
    m_reply += bytes;
    m_timeout->stop(); // an answer has begun: it ends with its pause
    if (m_reply.size() >= ReplyFraming::kLongestReplyBytes) {
        m_reply.truncate(ReplyFraming::kLongestReplyBytes);
        finish(Outcome::Answered);
        return;
    }
    m_silence->start();
}

void ModuleLink::onLost(const QString &reason)
{
    m_lossReason = reason;
    if (m_collecting || m_stopOnLoss)
        finish(Outcome::Lost);
}

void ModuleLink::finish(Outcome outcome)
{
    if (m_done)
        return;
    m_done = true;
    m_outcome = outcome;
    m_collecting = false;
    m_silence->stop();
    m_timeout->stop();
    if (m_loop)
        m_loop->quit();
}
