#include "serial/WinComPort.h"

#include "platform/SerialPlatform.h"
#include "platform/WinSerialLine.h"
#include "serial/ComPortTexts.h"
#include "serial/PortNames.h"

#include <QMetaObject>
#include <QWinEventNotifier>

namespace {

// Most bytes taken from the driver at one read.
constexpr int kReadChunk = 4096;
// Wakes in a row that find nothing to read: a line does not wake for nothing, a
// device that has gone (the other side of Wine's pseudo-terminal closed) wakes
// without end.
constexpr int kEmptyWakesLost = 16;

QString lostReason(const QString &detail)
{
    return QStringLiteral("device removed or closed (%1)").arg(detail);
}

} // namespace

WinComPort::WinComPort(QObject *parent) : ComPort(parent) {}

WinComPort::~WinComPort()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_line.reset();
}

void WinComPort::setPort(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    if (m_line) {
        Close();
        Open();
    }
}

QString WinComPort::Port() const
{
    return m_name;
}

void WinComPort::setBaudRate(quint8 code)
{
    if (code == m_baud)
        return;
    if (BaudCodeToRate(code) == 0)
        raise(invalidBaudCodeText(code), invalidBaudCodeText(code));
    m_baud = code;
    if (m_line)
        applySettings(true);
}

quint8 WinComPort::BaudRate() const
{
    return m_baud;
}

void WinComPort::setFlowControl(FlowControl mode)
{
    if (mode == m_flow)
        return;
    m_flow = mode;
    if (m_line)
        applySettings(false);
}

FlowControl WinComPort::flowControl() const
{
    return m_flow;
}

bool WinComPort::Connected() const
{
    return m_line != nullptr;
}

void WinComPort::setConnected(bool on)
{
    if (on)
        Open();
    else
        Close();
}

void WinComPort::applySettings(bool baud)
{
    quint32 error = 0;
    if (!m_line->configure(BaudCodeToRate(m_baud), m_flow == FlowControl::fcHardware, &error))
        raise(baud ? baudRateFailedText(int(error)) : flowControlFailedText(int(error)),
              WinSerialLine::errorText(error));
}

void WinComPort::Open()
{
    if (m_line)
        return;
    m_lastReason.clear();
    m_lastFailure = OpenFailure();
    // A name the system lists opens as listed; any other is tried as it stands (a port
    // of a driver that does not list it in the registry still opens).
    const PortTarget target = resolvePortName(m_name);
    const QString device = target.device.isEmpty() ? m_name : target.device;
    quint32 error = 0;
    std::unique_ptr<WinSerialLine> line = WinSerialLine::open(device, &error);
    if (line && !line->configure(BaudCodeToRate(m_baud), m_flow == FlowControl::fcHardware, &error))
        line.reset();
    if (!line) {
        m_lastFailure.kind = classifyOpenError(int(error), false, PortPlatform::Windows);
        m_lastFailure.errorNumber = int(error);
        m_lastFailure.systemText = WinSerialLine::errorText(error);
        raise(openFailedText(int(error)), m_lastFailure.systemText);
    }
    // Input that waited in the driver before the open is stale.
    line->purge(true, true);
    if (!line->armWait(&error)) {
        m_lastFailure.kind = OpenFailureKind::Other;
        m_lastFailure.errorNumber = int(error);
        m_lastFailure.systemText = WinSerialLine::errorText(error);
        raise(openFailedText(int(error)), m_lastFailure.systemText);
    }
    m_line = std::move(line);
    ++m_session;
    m_in.clear();
    m_inputHeld = false;
    m_deliveryPosted = false;
    m_emptyWakes = 0;
    m_notifier = new QWinEventNotifier(m_line->arrivalEvent(), this);
    connect(m_notifier, &QWinEventNotifier::activated, this, &WinComPort::onArrival);
}

void WinComPort::onArrival()
{
    if (!m_line)
        return;
    quint32 error = 0;
    if (!m_line->waitDone(&error) && WinSerialLine::meansDeviceGone(error)) {
        lose(lostReason(WinSerialLine::errorText(error)));
        return;
    }
    const qsizetype before = m_in.size();
    drain();
    if (!m_line)
        return;
    m_emptyWakes = m_in.size() == before ? m_emptyWakes + 1 : 0;
    if (m_emptyWakes >= kEmptyWakesLost) {
        lose(lostReason(QStringLiteral("the line wakes with nothing to read")));
        return;
    }
    if (m_inputHeld) {
        m_notifier->setEnabled(false); // the event stays set until the wait is armed again
        return;
    }
    if (!m_line->armWait(&error)) {
        lose(lostReason(WinSerialLine::errorText(error)));
        return;
    }
}

void WinComPort::drain()
{
    quint32 error = 0;
    QByteArray chunk;
    const qsizetype before = m_in.size();
    for (;;) {
        if (!m_line->readQueued(&chunk, kReadChunk, &error)) {
            if (WinSerialLine::meansDeviceGone(error)) {
                lose(lostReason(WinSerialLine::errorText(error)));
                return;
            }
            break;
        }
        if (chunk.isEmpty())
            break;
        m_in += chunk;
        if (chunk.size() < kReadChunk)
            break;
    }
    if (m_in.size() > before && !m_inputHeld && !m_deliveryPosted)
        postDelivery();
}

void WinComPort::lose(const QString &reason)
{
    if (!m_line)
        return;
    m_lastReason = reason;
    // What arrived before the loss is handed over first.
    if (!m_in.isEmpty() && !m_inputHeld)
        emit OnRxChar(int(m_in.size()));
    if (!m_line)
        return; // a handler closed the port
    closePort();
    emit OnDeviceLost(reason);
}

void WinComPort::Close()
{
    if (!m_line)
        return;
    closePort();
}

void WinComPort::closePort()
{
    ++m_session;
    delete m_notifier;
    m_notifier = nullptr;
    m_line.reset(); // cancels the wait, drops both queues, closes
    m_in.clear();
    m_deliveryPosted = false;
    m_inputHeld = false;
    emit OnAfterClose();
}

qint64 WinComPort::writeTimeoutMs(qsizetype bytes) const
{
    return qMin<qint64>(100 * qint64(bytes) + 1000, kMaxWriteMs);
}

int WinComPort::WriteStr(const QByteArray &bytes)
{
    if (!m_line)
        raise(portNotOpenText(), portNotOpenText());
    if (bytes.isEmpty())
        return 0;
    bool timedOut = false;
    quint32 error = 0;
    if (m_line->write(bytes, int(writeTimeoutMs(bytes.size())), &timedOut, &error))
        return int(bytes.size());
    if (timedOut)
        raise(writeFailedText(errorNumberTimedOut()), QStringLiteral("write of %1 bytes timed out").arg(bytes.size()));
    if (WinSerialLine::meansDeviceGone(error)) {
        // One loss, one report: OnDeviceLost tells the user once the send has ended;
        // the write's error only ends the send.
        const QString reason = lostReason(WinSerialLine::errorText(error));
        m_lastReason = reason;
        closePort();
        QMetaObject::invokeMethod(
            this, [this, reason] { emit OnDeviceLost(reason); }, Qt::QueuedConnection);
        throw ComPortError(writeFailedText(int(error)), true);
    }
    raise(writeFailedText(int(error)), WinSerialLine::errorText(error));
}

QByteArray WinComPort::ReadStr(int count)
{
    if (!m_line || count <= 0)
        return QByteArray();
    const QByteArray out = m_in.left(count);
    m_in.remove(0, out.size());
    return out;
}

void WinComPort::holdInput(bool held)
{
    if (held == m_inputHeld)
        return;
    m_inputHeld = held;
    if (held || !m_line)
        return;
    // Released: what waits in the driver is read and reported, and the wait goes on.
    drain();
    if (!m_line)
        return;
    quint32 error = 0;
    if (!m_line->waitPending() && !m_line->armWait(&error)) {
        lose(lostReason(WinSerialLine::errorText(error)));
        return;
    }
    m_notifier->setEnabled(true);
    if (!m_in.isEmpty() && !m_deliveryPosted)
        postDelivery();
}

QString WinComPort::lastErrorReason() const
{
    return m_lastReason;
}

OpenFailure WinComPort::lastOpenFailure() const
{
    return m_lastFailure;
}

void WinComPort::raise(const QString &text, const QString &reason)
{
    m_lastReason = reason;
    throw ComPortError(text);
}

void WinComPort::postDelivery()
{
    // Emitted from the event loop, never inside the call that read the bytes; a
    // delivery posted for an earlier session is dropped.
    m_deliveryPosted = true;
    const quint64 session = m_session;
    QMetaObject::invokeMethod(
        this,
        [this, session] {
            if (session != m_session)
                return;
            m_deliveryPosted = false;
            if (!m_in.isEmpty() && !m_inputHeld)
                emit OnRxChar(int(m_in.size()));
        },
        Qt::QueuedConnection);
}
