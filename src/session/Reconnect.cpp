/*
 * Captures what a lost port was set to, opens it again with errors turned into a result, and
 * decides when to try and which results deserve a message. takeDue yields nothing until start has
 * been called; each attempt's result belongs in judge, which ends the trying on success.
 */
#include "session/Reconnect.h"

ReopenTarget ReopenTarget::of(const ComPort &port)
{
    return ReopenTarget{port.Port(), port.BaudRate(), port.flowControl()};
}

OpenFailure openFailureOf(const ComPort &port, const ComPortError &error)
{
    OpenFailure f = port.lastOpenFailure();
    // judge stays quiet on None, so an error without a recorded open failure must become Other to
    // be reported at all.
    if (f.kind == OpenFailureKind::None) {
        f.kind = OpenFailureKind::Other;
        f.systemText = port.lastErrorReason().isEmpty() ? error.text() : port.lastErrorReason();
    }
    return f;
}

ReopenAttempt reopenPort(ComPort &port, const ReopenTarget &target)
{
    ReopenAttempt a;
    try {
        port.setFlowControl(target.flow);
        port.setPort(target.port);
        port.setBaudRate(target.speed);
        port.Open();
        a.opened = true;
    } catch (const ComPortError &e) {
        a.failure = openFailureOf(port, e);
        a.reason = openFailureReason(a.failure);
    }
    return a;
}

void ReconnectPolicy::start()
{
    m_active = true;
    m_paced = false;
    m_seen = OpenFailureKind::None;
    m_said = OpenFailureKind::None;
}

void ReconnectPolicy::stop()
{
    m_active = false;
}

bool ReconnectPolicy::takeDue(quint32 now)
{
    if (!m_active)
        return false;
    if (!m_paced) {
        m_paced = true;
        m_last = now;
        return false;
    }
    // Unsigned subtraction survives the wrap: from 4294967290 to 994 is 1000 ms.
    if (quint32(now - m_last) < m_intervalMs)
        return false;
    m_last = now;
    return true;
}

ReopenVerdict ReconnectPolicy::judge(const ReopenAttempt &attempt)
{
    if (attempt.opened) {
        m_active = false;
        return ReopenVerdict::Opened;
    }
    const OpenFailureKind kind = attempt.failure.kind;
    switch (kind) {
    case OpenFailureKind::None:
    case OpenFailureKind::NotFound:
        // Away again: whatever refused it before is over.
        m_seen = OpenFailureKind::None;
        m_said = OpenFailureKind::None;
        return ReopenVerdict::Quiet;
    case OpenFailureKind::Busy:
        return ReopenVerdict::Quiet;
    case OpenFailureKind::PermissionDenied:
    case OpenFailureKind::HeldByOther:
    case OpenFailureKind::Other:
        break;
    }
    // HeldByOther on three tries running gives Quiet, Report, Quiet. A different refusal has to be
    // confirmed anew before it is told.
    const bool confirmed = m_seen == kind;
    m_seen = kind;
    if (!confirmed || m_said == kind)
        return ReopenVerdict::Quiet;
    m_said = kind;
    return ReopenVerdict::Report;
}
