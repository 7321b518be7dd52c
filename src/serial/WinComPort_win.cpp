#include "serial/WinComPort.h"

#include "platform/SerialPlatform.h"
#include "platform/WinSerialLine.h"
#include "serial/ComPortTexts.h"
#include "serial/PortNames.h"

#include <QMetaObject>
#include <QWinEventNotifier>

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
    // reader starts.
    line->purge(true, true);
    if (!line->startReading(&error)) {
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
    m_notifier = new QWinEventNotifier(m_line->inputEvent(), this);
    connect(m_notifier, &QWinEventNotifier::activated, this, &WinComPort::onArrival);
}

void WinComPort::discardInput()
{
    // The driver's queues were purged by openDevice, before the reader started.
    m_in.clear();
}

void WinComPort::onArrival()
{
    if (!m_line || m_inputHeld)
        return;
    const qsizetype before = m_in.size();
    quint32 error = 0;
    if (!m_line->take(&m_in, &error)) {
        lose(deviceLostText(WinSerialLine::errorText(error)));
        return;
    }
    if (m_in.size() > before && !m_deliveryPosted)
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
    if (!m_line)
        return;
    // Held, nothing is taken from the reader: it stops once it holds its most, and
    // the driver's queue fills. Released, what waits is taken and reported.
    m_notifier->setEnabled(!held);
    if (held)
        return;
    onArrival();
    if (m_line && !m_in.isEmpty() && !m_deliveryPosted)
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
