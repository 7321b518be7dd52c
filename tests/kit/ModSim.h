#pragma once
#include "kit/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

// The module simulator as a child process, with its stdout log read line by line.
class ModSim {
public:
    static constexpr int kWait = 10000; // generous: only reached when something is wrong

    ~ModSim()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(kWait))
                proc.kill();
            proc.waitForFinished(kWait);
        }
    }

    // Starts the simulator and reads its device path from the first line.
    bool start(const QStringList &args)
    {
        proc.setProcessChannelMode(QProcess::SeparateChannels);
        proc.setReadChannel(QProcess::StandardOutput);
        proc.start(modsimPath(), args);
        if (!proc.waitForStarted(kWait))
            return false;
        const QString first = nextLine(kWait);
        if (!first.startsWith(QLatin1String("PTY /")))
            return false;
        pty = first.mid(4);
        return true;
    }

    // The next log line starting with prefix, skipping others; empty on time-out.
    QString waitLine(const QString &prefix, int timeoutMs = kWait)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            const QString line = nextLine(int(timeoutMs - t.elapsed()));
            if (line.isNull())
                return {};
            if (line.startsWith(prefix))
                return line;
        }
    }

    // Everything logged so far, for failure messages.
    QString log() const { return m_seen.join(QLatin1Char('\n')); }

    // Everything logged until now: the lines read, and the rest until 100 ms pass
    // without one.
    QString readLog()
    {
        while (!nextLine(100).isNull()) {}
        return log();
    }

    QProcess proc;
    QString pty;

private:
    QString nextLine(int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!proc.canReadLine()) {
            const int left = int(timeoutMs - t.elapsed());
            if (left <= 0 || !proc.waitForReadyRead(left)) {
                if (!proc.canReadLine())
                    return {};
            }
        }
        const QString line = QString::fromUtf8(proc.readLine()).chopped(1);
        m_seen << line;
        return line;
    }

    QStringList m_seen;
};
