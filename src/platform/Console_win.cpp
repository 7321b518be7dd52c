/*
 * Prepares console output on Windows by code page or stream.
 */
#include "platform/Console.h"

#include <cstdio>
#include <windows.h>

namespace Console {

void useUtf8Output()
{
    SetConsoleOutputCP(CP_UTF8);
}

void attachToParentConsole()
{
    // A set output handle means redirection, which stays untouched.
    if (!GetStdHandle(STD_OUTPUT_HANDLE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}

} // namespace Console
