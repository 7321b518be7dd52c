#pragma once
#include <QString>

// Whether an X server takes a connection on the display of that name (":0",
// "localhost:10.0"), as Qt's xcb platform will connect to it: there is a server, and it
// lets this user in. Where that cannot be told, true: Qt's own answer follows.
bool canOpenXDisplay(const QString &name);
