#include "serial/WinComPort.h"

#include "platform/SerialPlatform.h"
#include "serial/ComPortTexts.h"

WinComPort::WinComPort(QObject *parent) : ComPort(parent) {}

WinComPort::~WinComPort() = default;

void WinComPort::setPort(const QString &name)
{
    m_name = name;
}

QString WinComPort::Port() const
{
    return m_name;
}

void WinComPort::setBaudRate(quint8 code)
{
    if (code == m_baud)
        return;
    if (BaudCodeToRate(code) == 0) {
        m_lastReason = invalidBaudCodeText(code);
        throw ComPortError(invalidBaudCodeText(code));
    }
    m_baud = code;
}

quint8 WinComPort::BaudRate() const
{
    return m_baud;
}

void WinComPort::setFlowControl(FlowControl mode)
{
    m_flow = mode;
}

FlowControl WinComPort::flowControl() const
{
    return m_flow;
}

bool WinComPort::Connected() const
{
    return false;
}

void WinComPort::setConnected(bool on)
{
    if (on)
        Open();
    else
        Close();
}

void WinComPort::Open()
{
    const int error = errorNumberNoDevice();
    m_lastFailure = OpenFailure();
    m_lastFailure.kind = OpenFailureKind::NotFound;
    m_lastFailure.errorNumber = error;
    m_lastFailure.systemText = qt_error_string(error);
    m_lastReason = m_lastFailure.systemText;
    throw ComPortError(openFailedText(error));
}

void WinComPort::Close() {}

int WinComPort::WriteStr(const QByteArray &bytes)
{
    // Never open, so every write meets a closed port, an empty one too (as on the
    // other systems).
    Q_UNUSED(bytes);
    m_lastReason = portNotOpenText();
    throw ComPortError(portNotOpenText());
}

QByteArray WinComPort::ReadStr(int count)
{
    Q_UNUSED(count);
    return QByteArray();
}

QString WinComPort::lastErrorReason() const
{
    return m_lastReason;
}

OpenFailure WinComPort::lastOpenFailure() const
{
    return m_lastFailure;
}
