/*
 * Passes Ctrl+C, Ctrl+Break and console close from the system's handler thread to the registered
 * watcher, whose deliver() runs later as a queued call on the watcher's own thread.
 */
#include "platform/Interrupt.h"

#include <QMetaObject>

#include <atomic>
#include <windows.h>

namespace {

std::atomic<InterruptWatcher *> g_watcher{nullptr};

BOOL WINAPI onConsoleEvent(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT)
        return FALSE;
    // Runs on a thread of its own: hand over to the event loop's thread.
    if (InterruptWatcher *w = g_watcher.load())
        QMetaObject::invokeMethod(
            w, [w] { w->deliver(); }, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

struct InterruptWatcher::Platform {};

InterruptWatcher::InterruptWatcher(QObject *parent) : QObject(parent), m_platform(std::make_unique<Platform>())
{
    // Set before the handler is registered, so that the first event already finds a watcher.
    g_watcher = this;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

InterruptWatcher::~InterruptWatcher()
{
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    g_watcher = nullptr;
}
