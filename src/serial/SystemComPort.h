#pragma once
#include "serial/ComPort.h"

#include <memory>

// The serial component of this system: on Qt Serial Port (Linux, macOS) or on Win32
// (Windows).
std::unique_ptr<ComPort> createSystemComPort();
