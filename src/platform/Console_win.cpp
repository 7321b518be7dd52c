#include "platform/Console.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace {

// The console's code page as the user had it; 0 while the program has not changed it.
UINT g_userOutputCodePage = 0;

void restoreOutputCodePage()
{
    if (g_userOutputCodePage)
        SetConsoleOutputCP(g_userOutputCodePage);
}

// Ctrl+C or Ctrl+Break that nobody else handles ends the program at once, without its
// exit handlers: the code page goes back first. The default handler then ends it.
BOOL WINAPI restoreOnConsoleEvent(DWORD)
{
    restoreOutputCodePage();
    return FALSE;
}

} // namespace

namespace Console {

void useUtf8Output()
{
    // The console belongs to the user's shell: its code page is given back at exit.
    const UINT cp = GetConsoleOutputCP();
    if (cp == 0 || cp == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8))
        return;
    g_userOutputCodePage = cp;
    std::atexit(restoreOutputCodePage);
    SetConsoleCtrlHandler(restoreOnConsoleEvent, TRUE);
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
