/*
 * On this platform the serial component is a QtComPort without a parent.
 */
#include "serial/SystemComPort.h"

#include "serial/QtComPort.h"

std::unique_ptr<ComPort> createSystemComPort()
{
    return std::make_unique<QtComPort>();
}
