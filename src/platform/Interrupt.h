#pragma once
#include <QObject>

#include <atomic>
#include <memory>

// Ctrl+C (SIGINT), SIGTERM (kill, a shutdown) and SIGHUP (a logout, a closed
// terminal), delivered on the event loop's thread. The signal handler itself only
// writes one byte to a pipe (or, on Windows, posts an event): everything else runs as
// an ordinary slot. While the watcher lives, these signals no longer end the process
// by themselves (a hang-up the program was started to ignore, as by nohup, stays
// ignored); one watcher at a time.
class InterruptWatcher : public QObject {
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject *parent = nullptr);
    ~InterruptWatcher() override;

    // Signals received so far; may be read on any thread.
    int count() const { return m_count.load(); }

    // Counts one signal and emits interrupted(); called on the watcher's thread.
    void deliver();

signals:
    void interrupted(int count);

private:
    struct Platform;
    std::unique_ptr<Platform> m_platform;
    std::atomic<int> m_count{0};
};
