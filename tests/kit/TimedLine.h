#pragma once
#include "core/Waiter.h"
#include "kit/FakeClock.h"
#include "kit/SimComPort.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <functional>

// The far end of a simulated line that answers at chosen times on a fake clock, as the
// waiter of a link under test: a wait moves the clock on to the next arrival (or by the
// time asked) and delivers what arrives then. The responder's own replies arrive at once.
class TimedLine : public Waiter {
public:
    TimedLine(FakeClock &clock, SimComPort &port) : m_clock(clock), m_port(port) {}

    // Bytes that arrive ms after now.
    void after(quint32 ms, const QByteArray &bytes) { add(Arrival{m_clock.now + ms, bytes, {}}); }
    // Something that happens on the line's far end ms after now (a module taken off).
    void afterDo(quint32 ms, std::function<void()> action) { add(Arrival{m_clock.now + ms, {}, std::move(action)}); }

    void waitUpTo(int ms) override
    {
        if (m_port.pendingReplies() > 0) {
            m_port.deliverPending();
            return;
        }
        const quint32 until = m_clock.now + quint32(qMax(0, ms));
        if (!m_arrivals.isEmpty() && qint32(m_arrivals.first().at - until) <= 0) {
            const Arrival a = m_arrivals.takeFirst();
            if (qint32(a.at - m_clock.now) > 0)
                m_clock.now = a.at;
            if (a.action)
                a.action();
            else
                m_port.inject(a.bytes);
            return;
        }
        m_clock.now = until;
    }
    void wake() override {}

private:
    struct Arrival {
        quint32 at;
        QByteArray bytes;
        std::function<void()> action;
    };
    void add(const Arrival &a)
    {
        const auto at = std::upper_bound(m_arrivals.begin(), m_arrivals.end(), a,
                                         [](const Arrival &x, const Arrival &y) { return qint32(x.at - y.at) < 0; });
        m_arrivals.insert(at, a);
    }
    FakeClock &m_clock;
    SimComPort &m_port;
    QList<Arrival> m_arrivals;
};
