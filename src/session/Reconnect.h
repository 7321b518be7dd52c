#pragma once
#include "serial/ComPort.h"
#include "serial/OpenFailure.h"

#include <QString>

// Opening a port again after its device went away, shared by the window (the port
// menu's automatic reconnection) and yunfanrf-cli series: one quiet attempt at a
// time, and a policy that says when to try and which outcomes the user hears of.

// What is opened again: the port name the loss came from, with its speed and mode.
struct ReopenTarget {
    QString port;
    quint8 speed = 7; // br9600
    FlowControl flow = FlowControl::fcNone;

    // The name, speed and mode the component holds now (after a loss: those it lost).
    static ReopenTarget of(const ComPort &port);
};

// The outcome of one attempt.
struct ReopenAttempt {
    bool opened = false;
    OpenFailure failure; // why it did not open; kind None when it did
    QString reason;      // openFailureReason of it, e.g. "被其他程序占用：minicom，进程号1234"
};

// Why an open failed, as far as the component tells; an error that was not the open
// itself (the speed, say) is kind Other with the system's or the component's text.
OpenFailure openFailureOf(const ComPort &port, const ComPortError &error);

// Sets the mode, the name and the speed of a closed port and opens it. Errors of the
// component are caught and described in the result; nothing is said or logged.
ReopenAttempt reopenPort(ComPort &port, const ReopenTarget &target);

// How the user hears of one attempt.
enum class ReopenVerdict {
    Opened, // it opened: say so; the trying is over
    Quiet,  // still away (or busy for a moment): nothing to say, try again
    Report  // back, but refused for a reason the user can act on: say it, try again
};

// When to try and what to say, driven by the 32-bit millisecond tick count (elapsed
// time modulo 2^32, so it keeps working across the wrap). Pure: no port, no clock.
//
// A device that is still away, or busy for a moment (a modem manager probing a new
// adapter), is tried again without a word. A refusal the user can act on (another
// program holds the device, no permission, any other error) is said once while it
// lasts, and only when two tries in a row met it: a device node appears a moment
// before the system gives it its group and mode, and a try in that moment must not
// send the user to fix rights that are fine. A device that went away again and comes
// back refused is said again.
class ReconnectPolicy {
public:
    static constexpr quint32 kIntervalMs = 1000;

    explicit ReconnectPolicy(quint32 intervalMs = kIntervalMs) : m_intervalMs(intervalMs) {}

    // The port was lost: trying begins. The first try by the clock comes one interval
    // after the first takeDue that follows.
    void start();
    // The trying ends (opened, or the user took the port in hand).
    void stop();
    bool active() const { return m_active; }

    // True when a try by the clock is due now, and counts it as made: at least the
    // interval has passed since the previous one. Tries at hot-plug events come
    // between these and do not move them.
    bool takeDue(quint32 now);

    // Judges the outcome of a try (of either kind). Opened ends the trying.
    ReopenVerdict judge(const ReopenAttempt &attempt);

private:
    quint32 m_intervalMs;
    bool m_active = false;
    bool m_paced = false; // m_last holds the time of a try by the clock
    quint32 m_last = 0;
    OpenFailureKind m_seen = OpenFailureKind::None; // the refusal of the previous try
    OpenFailureKind m_said = OpenFailureKind::None; // the refusal told, while it lasts
};
