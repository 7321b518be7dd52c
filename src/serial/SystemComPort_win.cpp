/*
 * On this platform the serial component is a WinComPort without a parent.
 */
#include "serial/SystemComPort.h"

#include "serial/WinComPort.h"

std::unique_ptr<ComPort> createSystemComPort()
{
    return std::make_unique<WinComPort>();
}
