#pragma once
#include <functional>

class Clock;

// The start-up pause: processes pending events until 500 ms or more have passed on
// the tick count, taken modulo 2^32 so a wrap during the pause changes nothing.
// Returns the number of readings taken.
int startupPause(Clock &clock, const std::function<void()> &processEvents);
