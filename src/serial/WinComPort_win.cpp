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

} // namespace

WinComPort::WinComPort(QObject *parent) : ComPortBase(parent) {}

WinComPort::~WinComPort()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_line.reset();
}

void WinComPort::configureLine(bool baud)
{
    quint32 error = 0;
    if (!m_line->configure(BaudCodeToRate(BaudRate()), flowControl() == FlowControl::fcHardware, &error))
        raiseError(baud ? baudRateFailedText(int(error)) : flowControlFailedText(int(error)),
                   WinSerialLine::errorText(error));
    m_lineFlow = flowControl();
}

void WinComPort::applyBaudRate(quint8)
{
    configureLine(true);
}

void WinComPort::applyFlowControl(FlowControl mode)
{
    if (mode != m_lineFlow)
        configureLine(false);
}

void WinComPort::openDevice()
{
    // A name the system lists opens as listed; any other is tried as it stands (a port
    // of a driver that does not list it in the registry still opens).
    const PortTarget target = resolvePortName(Port());
    const QString device = target.device.isEmpty() ? Port() : target.device;
    quint32 error = 0;
    std::unique_ptr<WinSerialLine> line = WinSerialLine::open(device, &error);
    if (line && !line->configure(BaudCodeToRate(BaudRate()), flowControl() == FlowControl::fcHardware, &error))
        line.reset();
    OpenFailure failure;
    if (!line) {
        failure.kind = classifyOpenError(int(error), false, PortPlatform::Windows);
        failure.errorNumber = int(error);
        failure.systemText = WinSerialLine::errorText(error);
        setOpenFailure(failure);
        raiseError(openFailedText(int(error)), failure.systemText);
    }
    // Input that waited in the driver before the open is stale; it goes before the
    // first wait is armed.
    line->purge(true, true);
    if (!line->armWait(&error)) {
        failure.kind = OpenFailureKind::Other;
        failure.errorNumber = int(error);
        failure.systemText = WinSerialLine::errorText(error);
        setOpenFailure(failure);
        raiseError(openFailedText(int(error)), failure.systemText);
    }
    m_line = std::move(line);
    m_lineFlow = flowControl();
    m_in.clear();
    m_inputHeld = false;
    m_deliveryPosted = false;
    m_emptyWakes = 0;
    m_notifier = new QWinEventNotifier(m_line->arrivalEvent(), this);
    connect(m_notifier, &QWinEventNotifier::activated, this, &WinComPort::onArrival);
}

void WinComPort::discardInput()
{
    // The driver's queues were purged by openDevice, before the wait was armed.
    m_in.clear();
}

void WinComPort::onArrival()
{
    if (!m_line)
        return;
    quint32 error = 0;
    if (!m_line->waitDone(&error) && WinSerialLine::meansDeviceGone(error)) {
        lose(deviceLostText(WinSerialLine::errorText(error)));
        return;
    }
    const qsizetype before = m_in.size();
    drain();
    if (!m_line)
        return;
    m_emptyWakes = m_in.size() == before ? m_emptyWakes + 1 : 0;
    if (m_emptyWakes >= kEmptyWakesLost) {
        lose(deviceLostText(QStringLiteral("the line wakes with nothing to read")));
        return;
    }
    if (m_inputHeld) {
        m_notifier->setEnabled(false); // the event stays set until the wait is armed again
        return;
    }
    if (!m_line->armWait(&error)) {
        lose(deviceLostText(WinSerialLine::errorText(error)));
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
                lose(deviceLostText(WinSerialLine::errorText(error)));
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
    setErrorReason(reason);
    // What arrived before the loss is handed over first.
    if (!m_in.isEmpty() && !m_inputHeld)
        emit OnRxChar(int(m_in.size()));
    if (!m_line)
        return; // a handler closed the port
    Close();
    emit OnDeviceLost(reason);
}

void WinComPort::closeDevice()
{
    delete m_notifier;
    m_notifier = nullptr;
    m_line.reset(); // cancels the wait, drops both queues, closes
    m_in.clear();
    m_deliveryPosted = false;
    m_inputHeld = false;
}

int WinComPort::writeDevice(const QByteArray &bytes, qint64 timeoutMs)
{
    bool timedOut = false;
    quint32 error = 0;
    if (m_line->write(bytes, int(timeoutMs), &timedOut, &error))
        return int(bytes.size());
    if (timedOut)
        raiseError(writeFailedText(errorNumberTimedOut()),
                   QStringLiteral("write of %1 bytes timed out").arg(bytes.size()));
    if (WinSerialLine::meansDeviceGone(error)) {
        // One loss, one report: OnDeviceLost tells the user once the send has ended;
        // the write's error only ends the send.
        const QString reason = deviceLostText(WinSerialLine::errorText(error));
        setErrorReason(reason);
        Close();
        QMetaObject::invokeMethod(
            this, [this, reason] { emit OnDeviceLost(reason); }, Qt::QueuedConnection);
        throw ComPortError(writeFailedText(int(error)), true);
    }
    raiseError(writeFailedText(int(error)), WinSerialLine::errorText(error));
}

QByteArray WinComPort::readDevice(int count)
{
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
        lose(deviceLostText(WinSerialLine::errorText(error)));
        return;
    }
    m_notifier->setEnabled(true);
    if (!m_in.isEmpty() && !m_deliveryPosted)
        postDelivery();
}

void WinComPort::postDelivery()
{
    // Emitted from the event loop, never inside the call that read the bytes; a
    // delivery posted for an earlier session is dropped.
    m_deliveryPosted = true;
    postInSession([this] {
        m_deliveryPosted = false;
        if (!m_in.isEmpty() && !m_inputHeld)
            emit OnRxChar(int(m_in.size()));
    });
}
