#pragma once
// Helpers shared by the benchmark programs: the module simulator as a child process
// whose log lines are time-stamped by a reader thread the moment they arrive, a real
// main window on the real serial component, and the process's own memory and CPU
// figures.
#include "app/ErrorDisplay.h"
#include "app/Unit1.h"
#include "controls/Widgets.h"
#include "core/Clock.h"
#include "serial/QtComPort.h"

#include <QCoreApplication>
#include <QFile>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using BenchClock = std::chrono::steady_clock;

inline double msBetween(BenchClock::time_point a, BenchClock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The simulator as a child process. Every stdout line is stamped with the time the
// reader thread got it, so "RX" and "TX" lines tell when bytes reached or left it.
class SimProcess {
public:
    struct Line {
        std::string text;
        BenchClock::time_point at;
    };

    ~SimProcess() { stop(); }

    bool start(const std::vector<std::string> &args)
    {
        int out[2], in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        std::vector<std::string> all{YF_MODSIM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char *> argv;
        for (auto &a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, YF_MODSIM, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        ::close(in[0]);
        if (rc != 0) {
            ::close(out[0]);
            ::close(in[1]);
            m_pid = -1;
            return false;
        }
        m_in = in[1];
        m_out = out[0];
        m_reader = std::thread([this] { readLoop(); });
        const auto first = waitLine("PTY ", 10000);
        if (!first)
            return false;
        pty = QString::fromStdString(first->text.substr(4));
        return true;
    }

    // The next line starting with prefix (earlier lines are dropped), or nothing.
    std::optional<Line> waitLine(const std::string &prefix, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto until = BenchClock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            while (!m_lines.empty()) {
                Line l = std::move(m_lines.front());
                m_lines.pop_front();
                if (l.text.rfind(prefix, 0) == 0)
                    return l;
            }
            if (m_eof || m_cv.wait_until(lock, until) == std::cv_status::timeout) {
                if (m_lines.empty())
                    return std::nullopt;
            }
        }
    }

    // All lines received so far, taken away.
    std::vector<Line> takeAll()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Line> v(std::make_move_iterator(m_lines.begin()), std::make_move_iterator(m_lines.end()));
        m_lines.clear();
        return v;
    }

    void command(const std::string &text)
    {
        std::string s = text + "\n";
        size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::write(m_in, s.data() + done, s.size() - done);
            if (n <= 0)
                return;
            done += size_t(n);
        }
    }

    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
        if (m_reader.joinable())
            m_reader.join();
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
    }

    QString pty;

private:
    void readLoop()
    {
        std::string partial;
        std::vector<char> buf(1 << 16);
        for (;;) {
            const ssize_t n = ::read(m_out, buf.data(), buf.size());
            if (n <= 0)
                break;
            const auto now = BenchClock::now();
            partial.append(buf.data(), size_t(n));
            size_t start = 0, nl;
            std::lock_guard<std::mutex> lock(m_mutex);
            while ((nl = partial.find('\n', start)) != std::string::npos) {
                m_lines.push_back(Line{partial.substr(start, nl - start), now});
                start = nl + 1;
            }
            partial.erase(0, start);
            m_cv.notify_all();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_eof = true;
        m_cv.notify_all();
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Line> m_lines;
    bool m_eof = false;
};

// A real main window in a temporary program folder, on the real serial component and
// the system clock, its tick running as in the program.
struct BenchWindow {
    explicit BenchWindow(const QString &type, const QString &port = QString(), bool debug = false)
    {
        installFontSubstitutes();
        appPath = dir.path() + QLatin1Char('/');
        QByteArray ini = "[POPSetup]\r\n";
        ini += "Port=" + (port.isEmpty() ? QByteArray("-") : port.toUtf8()) + "\r\n";
        ini += debug ? "Debug=TRUE\r\n" : "Debug=FALSE\r\n";
        QFile f(appPath + QStringLiteral("YunFanRF.ini"));
        if (f.open(QIODevice::WriteOnly))
            f.write(ini);
        f.close();
        errors =
            std::make_unique<ErrorDisplay>([this](const QString &caption, const QString &text, ErrorDisplay::Icon) {
                boxes << caption + QLatin1Char('|') + text;
            });
        MainWindowDeps deps;
        deps.appPath = appPath;
        deps.startupType = type;
        deps.clock = &clock;
        deps.port = std::make_unique<QtComPort>();
        deps.errors = errors.get();
        deps.openUrl = [](const QUrl &) {};
        window = std::make_unique<TF_QD_47A>(std::move(deps));
        window->show();
        QCoreApplication::processEvents();
        if (!port.isEmpty())
            window->btn_OpenPort->click();
    }

    QTemporaryDir dir;
    QString appPath;
    SystemClock clock;
    QStringList boxes;
    std::unique_ptr<ErrorDisplay> errors;
    std::unique_ptr<TF_QD_47A> window;
};

// Resident memory of this process now and at its peak, in KiB (from /proc/self/status).
inline long procStatusKiB(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray k = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}
inline long rssKiB()
{
    return procStatusKiB("VmRSS");
}
inline long peakRssKiB()
{
    return procStatusKiB("VmHWM");
}

// Starts a new peak: the kernel's high-water mark is set back to the current size.
inline void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// CPU time (user + system) this process has used, in milliseconds.
inline double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// One result line for bench/run: RESULT <key> <value>.
inline void result(const char *key, double value)
{
    std::printf("RESULT %s %.6g\n", key, value);
    std::fflush(stdout);
}
