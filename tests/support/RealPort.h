#pragma once
#include "support/WindowFixture.h"

#include <memory>

// A main window on the system's serial component, configured for the given port (a
// pseudo-terminal of the simulator, on Windows a COM port mapped to one) and opened
// with a click on 打开端口.
std::unique_ptr<WindowFixture> openOnRealPort(const QString &type, const QString &port, bool debug = false);

// Waits until the accumulator holds a whole reply of the given number of bytes, then
// lets two ticks take it: the first sees it change, the second finds it unchanged.
// False when the bytes did not come, or more came.
bool takeReply(WindowFixture &f, int bytes);
