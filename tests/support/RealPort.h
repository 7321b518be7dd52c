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

// The main window as the program runs it: the system's serial component, clock and
// device watch, the timer M1 running, configured for the port (ini holds further
// lines of [POPSetup]), shown, and 打开端口 clicked with the mouse.
std::unique_ptr<WindowFixture> openAsUser(const QString &type, const QString &port,
                                          const QByteArray &ini = QByteArray());
