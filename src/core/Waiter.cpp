#include "core/Waiter.h"

#include <QEventLoop>
#include <QTimer>

void EventLoopWaiter::waitUpTo(int ms)
{
    if (!m_woken) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(qMax(1, ms)); // at least a millisecond: a deadline a hair away is no spin
        m_loop = &loop;
        loop.exec();
        m_loop = nullptr;
    }
    m_woken = false;
}

void EventLoopWaiter::wake()
{
    m_woken = true;
    if (m_loop)
        m_loop->quit();
}
