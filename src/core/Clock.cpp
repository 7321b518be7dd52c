#include "core/Clock.h"

#include <QElapsedTimer>

quint32 SystemClock::tickCount()
{
    // QElapsedTimer's reference is the monotonic clock, which counts from system start.
    QElapsedTimer now;
    now.start();
    return quint32(quint64(now.msecsSinceReference()));
}
