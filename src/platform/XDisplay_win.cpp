#include "platform/XDisplay.h"

// The windows go to the system's own display.
bool canOpenXDisplay(const QString &)
{
    return true;
}
