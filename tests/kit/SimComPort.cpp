#include "kit/SimComPort.h"

#include "serial/ComPortTexts.h"

namespace {

QString key(const QString &name)
{
    return name.toLower();
}

} // namespace

SimComPort::SimComPort(QObject *parent) : ComPort(parent) {}

void SimComPort::setAvailablePorts(const QStringList &names)
{
    m_available.clear();
    for (const QString &n : names)
        m_available.insert(key(n));
}

void SimComPort::addAvailablePort(const QString &name)
{
    m_available.insert(key(name));
}

void SimComPort::removeAvailablePort(const QString &name)
{
    m_available.remove(key(name));
}

void SimComPort::refusePort(const QString &name, int errorNumber)
{
    m_available.insert(key(name));
    m_refused.insert(key(name), errorNumber);
}

void SimComPort::holdPort(const QString &name, int errorNumber)
{
    m_available.insert(key(name));
    m_held.insert(key(name), errorNumber);
}

void SimComPort::releasePort(const QString &name)
{
    m_held.remove(key(name));
}

void SimComPort::setOpenGate(std::function<int(const QString &)> gate)
{
    m_gate = std::move(gate);
}

void SimComPort::failBaudRateOn(const QString &name, int errorNumber)
{
    m_baudFailure.insert(key(name), errorNumber);
}

void SimComPort::setFailWrites(bool on, int errorNumber)
{
    m_failWrites = on;
    m_writeError = errorNumber;
}

void SimComPort::setResponder(Responder responder)
{
    m_responder = std::move(responder);
}

void SimComPort::setRefusalDetail(const QString &name, const QString &group, bool groupNotActive)
{
    OpenFailure &d = m_details[key(name)];
    d.group = group;
    d.groupNotActive = groupNotActive;
}

void SimComPort::setLockDetail(const QString &name, const QString &lockFile, const LockHolder &holder)
{
    OpenFailure &d = m_details[key(name)];
    d.lockFile = lockFile;
    d.holder = holder;
}

void SimComPort::setKnownName(const QString &name, const QString &known)
{
    m_known.insert(key(name), known);
}

void SimComPort::inject(const QByteArray &bytes)
{
    if (!m_open || bytes.isEmpty())
        return;
    m_queue += bytes;
    if (!m_inputHeld)
        emit OnRxChar(int(m_queue.size()));
}

void SimComPort::arriveWhileClosed(const QByteArray &bytes)
{
    if (!m_open)
        m_queue += bytes;
}

void SimComPort::holdInput(bool held)
{
    if (held == m_inputHeld)
        return;
    m_inputHeld = held;
    if (!held && m_open && !m_queue.isEmpty())
        emit OnRxChar(int(m_queue.size()));
}

void SimComPort::injectChunks(const QList<QByteArray> &chunks)
{
    for (const QByteArray &c : chunks)
        inject(c);
}

void SimComPort::injectRing()
{
    if (m_open)
        emit OnRing();
}

void SimComPort::injectLineError(int errors)
{
    if (m_open && errors != 0)
        emit OnError(errors);
}

void SimComPort::injectLineErrorAndData(int errors, const QByteArray &bytes)
{
    const quint64 session = m_session;
    injectLineError(errors);
    if (session == m_session) // a handler may have closed the port
        inject(bytes);
}

void SimComPort::pullOut(const QString &reason)
{
    if (!m_open)
        return;
    Close();
    emit OnDeviceLost(reason);
}

int SimComPort::deliverPending()
{
    int delivered = 0;
    while (!m_pending.isEmpty() && m_open) {
        inject(m_pending.takeFirst());
        ++delivered;
    }
    return delivered;
}

int SimComPort::pendingReplies() const
{
    return int(m_pending.size());
}

QByteArray SimComPort::queued() const
{
    return m_queue;
}

void SimComPort::setPort(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    if (m_open) {
        Close();
        Open();
    }
}

QString SimComPort::Port() const
{
    return m_name;
}

void SimComPort::setBaudRate(quint8 code)
{
    if (code == m_baud)
        return;
    if (BaudCodeToRate(code) == 0) {
        m_lastReason = invalidBaudCodeText(code);
        throw ComPortError(invalidBaudCodeText(code));
    }
    m_baud = code;
    if (m_open && m_baudFailure.contains(key(m_name))) {
        const int n = m_baudFailure.value(key(m_name));
        m_lastReason = qt_error_string(n);
        throw ComPortError(baudRateFailedText(n));
    }
    if (m_open)
        m_lineBaud = code;
}

quint8 SimComPort::BaudRate() const
{
    return m_baud;
}

void SimComPort::setFlowControl(FlowControl mode)
{
    m_flow = mode;
    if (m_open)
        m_lineFlow = mode;
}

FlowControl SimComPort::flowControl() const
{
    return m_flow;
}

bool SimComPort::Connected() const
{
    return m_open;
}

void SimComPort::setConnected(bool on)
{
    if (on)
        Open();
    else
        Close();
}

void SimComPort::Open()
{
    if (m_open)
        return;
    OpenAttempt attempt{m_name, m_baud, m_flow, false, QString()};
    const QString k = key(m_name);
    int n = 0;
    if (!m_available.contains(k))
        n = 2;
    else if (m_refused.contains(k))
        n = m_refused.value(k);
    else if (m_held.contains(k))
        n = m_held.value(k);
    else if (m_gate)
        n = m_gate(m_name);
    if (n != 0) {
        attempt.error = openFailedText(n);
        openAttempts.append(attempt);
        OpenFailure f = m_details.value(k);
        f.kind = classifyOpenError(n, !f.lockFile.isEmpty(), hostPortPlatform());
        f.errorNumber = n;
        f.systemText = qt_error_string(n);
        f.device = n == 2 ? QString() : m_name;
        m_lastFailure = f;
        raise(attempt.error, n);
    }
    attempt.opened = true;
    openAttempts.append(attempt);
    m_open = true;
    m_lineBaud = m_baud;
    m_lineFlow = m_flow;
    m_inputHeld = false;
    m_queue.clear(); // stale input is discarded at the open
    m_lastReason.clear();
    m_lastFailure = OpenFailure();
}

void SimComPort::Close()
{
    if (!m_open)
        return;
    m_open = false;
    ++m_session;
    m_queue.clear();
    m_pending.clear();
    m_deliveryScheduled = false;
    emit OnAfterClose();
}

int SimComPort::WriteStr(const QByteArray &bytes)
{
    if (!m_open) {
        m_lastReason = portNotOpenText();
        throw ComPortError(portNotOpenText());
    }
    if (bytes.isEmpty())
        return 0;
    if (m_failWrites)
        raise(writeFailedText(m_writeError), m_writeError);
    writes.append({bytes, m_name, m_baud, m_flow});
    if (m_responder) {
        const QByteArray reply = m_responder(bytes);
        if (!reply.isEmpty()) {
            m_pending.append(reply);
            schedulePendingDelivery();
        }
    }
    return int(bytes.size());
}

QByteArray SimComPort::ReadStr(int count)
{
    if (count <= 0 || !m_open)
        return QByteArray();
    const QByteArray out = m_queue.left(count);
    m_queue.remove(0, out.size());
    return out;
}

QString SimComPort::lastErrorReason() const
{
    return m_lastReason;
}

OpenFailure SimComPort::lastOpenFailure() const
{
    return m_lastFailure;
}

QString SimComPort::knownName(const QString &name) const
{
    return m_known.value(key(name));
}

void SimComPort::raise(const QString &text, int errorNumber)
{
    m_lastReason = qt_error_string(errorNumber);
    throw ComPortError(text);
}

void SimComPort::schedulePendingDelivery()
{
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    const quint64 session = m_session;
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            if (session != m_session)
                return;
            m_deliveryScheduled = false;
            deliverPending();
        },
        Qt::QueuedConnection);
}
