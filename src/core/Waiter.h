#pragma once

class QEventLoop;

// How a blocking wait passes the time: the program's own runs the event loop until the
// time is up or something woke it, so that the serial component can deliver meanwhile;
// a test's moves a fake clock on instead.
class Waiter {
public:
    virtual ~Waiter() = default;
    // Waits ms milliseconds at most; returns earlier once wake() is called.
    virtual void waitUpTo(int ms) = 0;
    // Ends the wait under way (or the next one, when none is).
    virtual void wake() = 0;
};

// Runs the event loop while it waits.
class EventLoopWaiter : public Waiter {
public:
    void waitUpTo(int ms) override;
    void wake() override;

private:
    QEventLoop *m_loop = nullptr;
    bool m_woken = false;
};
