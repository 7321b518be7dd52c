#pragma once
#include <QtGlobal>

// The platform's 32-bit millisecond tick count. Elapsed times are taken modulo 2^32
// so that time-outs keep working when the count wraps after about 49.7 days.
class Clock {
public:
    virtual ~Clock() = default;
    virtual quint32 tickCount() = 0;
};

// Milliseconds since system start, truncated to 32 bits (monotonic clock).
class SystemClock : public Clock {
public:
    quint32 tickCount() override;
};

// Milliseconds from a stored start tick (widened to 64 bits, high half zero) to now.
inline quint32 elapsedMs(quint32 now, qint64 start)
{
    return now - quint32(quint64(start));
}

// The tick count as stored in the program-wide values: widened with a zero high half.
inline qint64 widenTick(quint32 t)
{
    return qint64(t);
}
