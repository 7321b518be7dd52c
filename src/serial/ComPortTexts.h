#pragma once
#include <QString>

// The error texts of the serial component, shared by its implementations.

inline QString portNotOpenText()
{
    return QStringLiteral("Port Not Open");
}

inline QString openFailedText(int errorNumber)
{
    return QStringLiteral("Unable to open com port (Error: %1)").arg(errorNumber);
}

inline QString writeFailedText(int errorNumber)
{
    return QStringLiteral("WriteFile function failed (Error: %1)").arg(errorNumber);
}

inline QString baudRateFailedText(int errorNumber)
{
    return QStringLiteral("Unable to set baud rate (Error: %1)").arg(errorNumber);
}

inline QString flowControlFailedText(int errorNumber)
{
    return QStringLiteral("Unable to set flow control (Error: %1)").arg(errorNumber);
}

// The reason given with OnDeviceLost, e.g. "device removed or closed (line hung up)".
inline QString deviceLostText(const QString &detail)
{
    return QStringLiteral("device removed or closed (%1)").arg(detail);
}

inline QString invalidBaudCodeText(int code)
{
    return QStringLiteral("Invalid baud rate code %1").arg(code);
}
