#pragma once
#include <functional>

// Runs work on a thread of its own while the calling thread goes on with its events,
// user input excepted: the windows repaint and answer the window system, timers fire.
// Returns when the work is done; an exception of the work is thrown here, so for the
// caller it is an ordinary call. Works run this way one after another, never two at
// once. Where no event loop is to go on (no application object, or another thread)
// the work runs right here.
void runBesideEventLoop(const std::function<void()> &work);
