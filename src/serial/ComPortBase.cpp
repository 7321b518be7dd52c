/*
 * Keeps a port's name, speed, flow mode and open state, and checks calls against them before a
 * device hook runs. Setters store the value and touch the device only while the port is open;
 * otherwise the next openDevice() picks it up. Open and Close both advance m_session, which ties
 * callbacks queued by postInSession to one open.
 */
#include "serial/ComPortBase.h"

#include "serial/ComPortTexts.h"

#include <QMetaObject>

void ComPortBase::setPort(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    if (m_open) {
        Close();
        Open();
    }
}

QString ComPortBase::Port() const
{
    return m_name;
}

void ComPortBase::setBaudRate(quint8 code)
{
    if (code == m_baud)
        return;
    // Checked before m_baud changes, so an unknown code raises and the old speed stays.
    if (BaudCodeToRate(code) == 0)
        raiseError(invalidBaudCodeText(code), invalidBaudCodeText(code));
    m_baud = code;
    if (m_open)
        applyBaudRate(code);
}

quint8 ComPortBase::BaudRate() const
{
    return m_baud;
}

void ComPortBase::setFlowControl(FlowControl mode)
{
    m_flow = mode;
    if (m_open)
        applyFlowControl(mode);
}

FlowControl ComPortBase::flowControl() const
{
    return m_flow;
}

bool ComPortBase::Connected() const
{
    return m_open;
}

void ComPortBase::setConnected(bool on)
{
    if (on)
        Open();
    else
        Close();
}

void ComPortBase::Open()
{
    if (m_open)
        return;
    m_lastReason.clear();
    m_lastFailure = OpenFailure();
    // A new session before the device opens: what the open itself posts belongs to it.
    ++m_session;
    openDevice();
    discardInput();
    m_open = true;
}

void ComPortBase::Close()
{
    if (!m_open)
        return;
    // Cleared before closeDevice() and the signal, so an OnAfterClose handler already sees
    // Connected() as false and a nested Close() returns at once.
    m_open = false;
    ++m_session;
    closeDevice();
    emit OnAfterClose();
}

int ComPortBase::WriteStr(const QByteArray &bytes)
{
    if (!m_open)
        raiseError(portNotOpenText(), portNotOpenText());
    if (bytes.isEmpty())
        return 0;
    return writeDevice(bytes, writeTimeoutMs(bytes.size()));
}

QByteArray ComPortBase::ReadStr(int count)
{
    if (count <= 0 || !m_open)
        return QByteArray();
    return readDevice(count);
}

QString ComPortBase::lastErrorReason() const
{
    return m_lastReason;
}

OpenFailure ComPortBase::lastOpenFailure() const
{
    return m_lastFailure;
}

void ComPortBase::setWriteTimeouts(int perByteMs, int constantMs, int maxMs)
{
    m_perByteMs = qMax(0, perByteMs);
    m_constantMs = qMax(0, constantMs);
    m_maxWriteMs = qMax(0, maxMs);
}

void ComPortBase::setWriteLimit(int maxMs)
{
    m_maxWriteMs = qMax(0, maxMs);
}

int ComPortBase::writeLimit() const
{
    return m_maxWriteMs;
}

qint64 ComPortBase::writeTimeoutMs(qsizetype bytes) const
{
    // Computed in 64 bits, so a long write cannot overflow an int. 18 bytes give 18 * 100 + 1000 =
    // 2800 ms; 100 bytes would give 11000 ms and are cut to the default limit of 5000.
    return qMin<qint64>(qint64(m_perByteMs) * bytes + m_constantMs, m_maxWriteMs);
}

void ComPortBase::raiseError(const QString &text, const QString &reason)
{
    m_lastReason = reason;
    throw ComPortError(text);
}

void ComPortBase::setErrorReason(const QString &reason)
{
    m_lastReason = reason;
}

void ComPortBase::setOpenFailure(const OpenFailure &failure)
{
    m_lastFailure = failure;
}

void ComPortBase::postInSession(std::function<void()> fn)
{
    const quint64 session = m_session;
    QMetaObject::invokeMethod(
        this,
        [this, session, fn = std::move(fn)] {
            // Compared when the event loop gets here: fn posted in session 3 is dropped after a
            // close and reopen, which make it 5.
            if (session == m_session)
                fn();
        },
        Qt::QueuedConnection);
}
