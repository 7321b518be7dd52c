/*
 * Polls the tick count in a loop, taking a new reading before each processEvents call, so no
 * events follow the final reading.
 */
#include "core/StartupPause.h"

#include "core/Clock.h"

int startupPause(Clock &clock, const std::function<void()> &processEvents)
{
    const quint32 t0 = clock.tickCount();
    int readings = 0;
    for (;;) {
        const quint32 t = clock.tickCount();
        ++readings;
        if (quint32(t - t0) >= 500)
            return readings;
        processEvents();
    }
}
