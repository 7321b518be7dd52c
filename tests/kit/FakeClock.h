#pragma once
#include "core/Clock.h"

// A clock for tests: returns now, then advances by step on every reading.
class FakeClock : public Clock {
public:
    explicit FakeClock(quint32 start = 0, quint32 stepMs = 0) : now(start), step(stepMs) {}
    quint32 tickCount() override
    {
        const quint32 t = now;
        now += step;
        return t;
    }
    void advance(quint32 ms) { now += ms; }
    quint32 now;
    quint32 step;
};
