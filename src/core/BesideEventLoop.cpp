#include "core/BesideEventLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <memory>
#include <mutex>

void runBesideEventLoop(const std::function<void()> &work)
{
    static std::mutex oneAtATime;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        const std::lock_guard<std::mutex> lock(oneAtATime);
        work();
        return;
    }
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        const std::lock_guard<std::mutex> lock(oneAtATime);
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    // Clicks and keys wait until the work is done, so nothing the user does can start
    // another save or change what is being saved meanwhile.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait(); // also when the application's end has stopped the loop early
    if (failure)
        std::rethrow_exception(failure);
}
