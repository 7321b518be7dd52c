#pragma once
#include "core/TextFile.h"
#include "kit/ModSim.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QtTest>

#include <functional>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

// The program as a child process, its two output streams read line by line.
class Cli {
public:
    ~Cli()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(ModSim::kWait);
        }
    }

    // The locale the program runs in: Chinese unless a test names another (LANG, with
    // LC_ALL and LC_MESSAGES unset; or one of those given as name=value).
    void setLocale(const QString &name, const QString &value) { m_locale = {name, value}; }

    void start(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"})
            env.remove(QString::fromLatin1(name));
        env.insert(m_locale.first, m_locale.second);
        proc.setProcessEnvironment(env);
        proc.start(QStringLiteral(YF_CLI), args);
        QVERIFY(proc.waitForStarted(ModSim::kWait));
    }

    // Runs to the end; false when it did not end in time.
    bool run(const QStringList &args)
    {
        start(args);
        if (!proc.waitForFinished(ModSim::kWait))
            return false;
        takeOutput();
        return true;
    }

    // Waits for a line of standard output (out) or standard error that contains text.
    bool waitFor(bool onOut, const QString &text)
    {
        return waitUntil([&] { return count(onOut, text) > 0; });
    }

    // Waits for a byte on standard error, which comes through its own pipe: it may
    // arrive after what the program wrote to standard output later.
    bool waitForErrorByte(char byte)
    {
        return waitUntil([&] { return rawErr.contains(byte); });
    }

    // Ctrl+C.
    void interrupt() const
    {
#ifdef Q_OS_UNIX
        ::kill(pid_t(proc.processId()), SIGINT);
#endif
    }

    bool finish()
    {
        if (!proc.waitForFinished(ModSim::kWait))
            return false;
        takeOutput();
        return true;
    }

    int exitCode() const
    {
        return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    }
    QString all() const
    {
        return out.join(QLatin1Char('\n')) + QStringLiteral("\n--- stderr\n") + err.join(QLatin1Char('\n'));
    }
    int count(bool onOut, const QString &text) const
    {
        int n = 0;
        for (const QString &line : onOut ? out : err)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    QProcess proc;
    QStringList out;
    QStringList err;
    QByteArray rawErr;

private:
    bool waitUntil(const std::function<bool()> &done)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            takeOutput();
            if (done())
                return true;
            if (t.elapsed() > ModSim::kWait || proc.state() == QProcess::NotRunning)
                return false;
            proc.waitForReadyRead(50);
        }
    }

    void takeOutput()
    {
        const QByteArray e = proc.readAllStandardError();
        rawErr += e;
        m_out += proc.readAllStandardOutput();
        m_err += e;
        split(m_out, out);
        split(m_err, err);
    }
    static void split(QByteArray &buffer, QStringList &lines)
    {
        qsizetype nl;
        while ((nl = buffer.indexOf('\n')) >= 0) {
            lines.append(QString::fromUtf8(buffer.left(nl)));
            buffer.remove(0, nl + 1);
        }
    }
    QByteArray m_out;
    QByteArray m_err;
    QPair<QString, QString> m_locale{QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8")};
};

// Standard output's line i as the JSON object it holds (--json).
inline QJsonObject jsonAt(const Cli &cli, qsizetype i)
{
    return QJsonDocument::fromJson(cli.out.value(i).toUtf8()).object();
}

inline QJsonObject lastJson(const Cli &cli)
{
    return jsonAt(cli, cli.out.size() - 1);
}

// The lines of a series log, split at CR LF (the last one empty after a whole line).
inline QStringList logLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return fromGbk(f.readAll()).split(QStringLiteral("\r\n"));
}

// The module simulator plays the module on a pseudo-terminal.
#ifdef Q_OS_UNIX
#define REQUIRE_PTY()
#else
#define REQUIRE_PTY() QSKIP("the module simulator needs POSIX pseudo-terminals")
#endif

// A reply in a report's frames that does not answer the frame sent before it (a
// setting is confirmed by 5B, a query answered by 5C), as "sent -> received"; empty
// when every reply is where it belongs.
inline QString misplacedReply(const QJsonArray &frames)
{
    QString sent;
    for (const QJsonValue &v : frames) {
        const QJsonObject f = v.toObject();
        if (f.contains(QLatin1String("sent"))) {
            sent = f.value(QLatin1String("sent")).toString();
            continue;
        }
        const QString received = f.value(QLatin1String("received")).toString();
        const QString command = sent.mid(3, 2);
        const QString wanted = command == QLatin1String("5A") ? QStringLiteral("AA 5B")
            : command == QLatin1String("5C")                  ? QStringLiteral("AA 5C")
                                                              : QString();
        if (!received.isEmpty() && !wanted.isEmpty() && !received.startsWith(wanted))
            return sent + QStringLiteral(" -> ") + received;
    }
    return QString();
}

// One CSV line split into its fields, quotes undone.
inline QStringList csvFields(const QString &line)
{
    QStringList fields{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted && c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
            fields.last() += c;
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            fields.append(QString());
        } else {
            fields.last() += c;
        }
    }
    return fields;
}
