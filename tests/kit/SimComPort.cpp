/*
 * Simulates a serial port in memory, with failures that a test arranges beforehand. An open checks
 * the name against the tables of offered, refused and held ports, then asks the gate, and records
 * the attempt either way. A write is recorded and handed to the responder, whose reply waits in a
 * pending list until a posted callback or the test delivers it. Delivery moves it to the receive
 * queue and announces it, and reads take bytes from the front of that queue. Closing empties both
 * stores.
 */
#include "kit/SimComPort.h"

#include "platform/SerialPlatform.h"

#include "serial/ComPortTexts.h"

namespace {

// Each table is keyed through this, so every lookup must use it too; a raw "COM3" would miss the
// entry "com3".
QString key(const QString &name)
{
    return name.toLower();
}

} // namespace

SimComPort::SimComPort(QObject *parent) : ComPortBase(parent) {}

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
    // A refused port must also be offered, because openDevice() tests for a missing name first and
    // would report 2 instead of this number.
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
    // The name stays available, so the next open can succeed.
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
    // Creates the entry if needed and sets only its own fields, so lock details given for the same
    // port are kept.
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
    if (!Connected() || bytes.isEmpty())
        return;
    m_queue += bytes;
    // The signal carries the whole queue, not just the new bytes: 3 unread and 2 more give 5.
    if (!m_inputHeld)
        emit OnRxChar(int(m_queue.size()));
}

void SimComPort::arriveWhileClosed(const QByteArray &bytes)
{
    if (!Connected())
        m_queue += bytes;
}

void SimComPort::holdInput(bool held)
{
    if (held == m_inputHeld)
        return;
    m_inputHeld = held;
    // Bytes that came in during the hold are announced once, with their total.
    if (!held && Connected() && !m_queue.isEmpty())
        emit OnRxChar(int(m_queue.size()));
}

void SimComPort::injectChunks(const QList<QByteArray> &chunks)
{
    for (const QByteArray &c : chunks)
        inject(c);
}

void SimComPort::injectRing()
{
    if (Connected())
        emit OnRing();
}

void SimComPort::injectLineError(int errors)
{
    if (Connected() && errors != 0)
        emit OnError(errors);
}

void SimComPort::injectLineErrorAndData(int errors, const QByteArray &bytes)
{
    // inject() ignores a closed port by itself; comparing sessions also keeps these bytes out of a
    // session that a handler opened in the meantime.
    const quint64 openSession = session();
    injectLineError(errors);
    if (openSession == session()) // a handler may have closed the port
        inject(bytes);
}

void SimComPort::pullOut(const QString &reason)
{
    if (!Connected())
        return;
    // Closed first, so a handler of OnDeviceLost finds the port already closed.
    Close();
    emit OnDeviceLost(reason);
}

int SimComPort::deliverPending()
{
    int delivered = 0;
    // Both conditions are checked again on each pass, since a handler may write and add another
    // reply, or close the port and clear the list. Each reply leaves the list before its signal,
    // so a nested call cannot deliver it twice.
    while (!m_pending.isEmpty() && Connected()) {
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

void SimComPort::applyBaudRate(quint8 code)
{
    const QString k = key(Port());
    // Only a change of speed comes through here; openDevice() sets the line speed directly, so a
    // port listed here still opens. raise() does not return, which leaves the old line speed in
    // place.
    if (m_baudFailure.contains(k)) {
        const int n = m_baudFailure.value(k);
        raise(baudRateFailedText(n), n);
    }
    m_lineBaud = code;
}

void SimComPort::applyFlowControl(FlowControl mode)
{
    m_lineFlow = mode;
}

void SimComPort::openDevice()
{
    OpenAttempt attempt{Port(), BaudRate(), flowControl(), false, QString()};
    const QString k = key(Port());
    int n = 0;
    // The first match decides: a port both refused and held reports the refusal, and the gate is
    // asked only when no table objects.
    if (!m_available.contains(k))
        n = 2;
    else if (m_refused.contains(k))
        n = m_refused.value(k);
    else if (m_held.contains(k))
        n = m_held.value(k);
    else if (m_gate)
        n = m_gate(Port());
    if (n != 0) {
        attempt.error = openFailedText(n);
        // The attempt and the failure details must be stored before raise(), which does not
        // return.
        openAttempts.append(attempt);
        OpenFailure f = m_details.value(k);
        f.kind = classifyOpenError(n, !f.lockFile.isEmpty(), hostPortPlatform());
        f.errorNumber = n;
        f.systemText = qt_error_string(n);
        f.device = n == 2 ? QString() : Port();
        setOpenFailure(f);
        raise(attempt.error, n);
    }
    attempt.opened = true;
    openAttempts.append(attempt);
    m_lineBaud = BaudRate();
    m_lineFlow = flowControl();
    // A hold left from before does not carry over into the newly opened port.
    m_inputHeld = false;
}

void SimComPort::discardInput()
{
    m_queue.clear();
}

void SimComPort::closeDevice()
{
    m_queue.clear();
    m_pending.clear();
    // A flag left set by a callback that never ran would stop the next session from scheduling its
    // replies.
    m_deliveryScheduled = false;
}

int SimComPort::writeDevice(const QByteArray &bytes, qint64 timeoutMs)
{
    if (m_failWrites)
        raise(writeFailedText(m_writeError), m_writeError);
    // Compares the mode the line really runs in. The failure is raised at once, without waiting,
    // and the responder never sees the bytes.
    if (m_stallIn && m_lineFlow == *m_stallIn) {
        stalledWrites.append(timeoutMs);
        raise(writeFailedText(errorNumberTimedOut()), errorNumberTimedOut());
    }
    // Recorded before the responder runs, so the responder can already find this write in the
    // list.
    writes.append({bytes, Port(), BaudRate(), flowControl(), timeoutMs});
    if (m_responder) {
        const QByteArray reply = m_responder(bytes);
        if (!reply.isEmpty()) {
            m_pending.append(reply);
            schedulePendingDelivery();
        }
    }
    return int(bytes.size());
}

QByteArray SimComPort::readDevice(int count)
{
    // Asking for more than is queued returns what there is; 5 queued and 3 asked for leaves 2,
    // with no new signal.
    const QByteArray out = m_queue.left(count);
    m_queue.remove(0, out.size());
    return out;
}

QString SimComPort::knownName(const QString &name) const
{
    return m_known.value(key(name));
}

void SimComPort::raise(const QString &text, int errorNumber)
{
    raiseError(text, qt_error_string(errorNumber));
}

void SimComPort::schedulePendingDelivery()
{
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    postInSession([this] {
        // Cleared before delivery, so a write made by a handler meanwhile can post again. Several
        // writes before the callback share one delivery.
        m_deliveryScheduled = false;
        deliverPending();
    });
}
