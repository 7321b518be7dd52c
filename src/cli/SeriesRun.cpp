// series over one port or several: a thread per port, each with its own port and
// Series, a start that waits for every port to open, and one summary at the end.
#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "cli/Series.h"
#include "platform/Interrupt.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// No port starts before every port is open: each port's thread says how its open
// went and waits until all have.
class StartGate {
public:
    explicit StartGate(int ports) : m_errors(ports) {}

    // Port i's open: error empty when it opened. True when every port opened.
    bool arrive(int i, const QString &error)
    {
        std::unique_lock lock(m_lock);
        m_errors[i] = error;
        ++m_arrived;
        m_allArrived.notify_all();
        m_allArrived.wait(lock, [this] { return m_arrived == m_errors.size(); });
        return firstFailed() < 0;
    }

    // Waits until every port has said; the messages of those that did not open, with
    // their index, in the order of the ports.
    QList<std::pair<int, QString>> failures()
    {
        std::unique_lock lock(m_lock);
        m_allArrived.wait(lock, [this] { return m_arrived == m_errors.size(); });
        QList<std::pair<int, QString>> out;
        for (int i = 0; i < m_errors.size(); ++i) {
            if (!m_errors.at(i).isEmpty())
                out.append({i, m_errors.at(i)});
        }
        return out;
    }

private:
    int firstFailed() const
    {
        for (int i = 0; i < m_errors.size(); ++i) {
            if (!m_errors.at(i).isEmpty())
                return i;
        }
        return -1;
    }

    std::mutex m_lock;
    std::condition_variable m_allArrived;
    QStringList m_errors;
    int m_arrived = 0;
};

// What every port's thread shares: read only, or safe on several threads.
struct Shared {
    const Pub &pub;
    CliOutput &out;
    InterruptWatcher &interrupts;
    const BuilderFields &fields;
    SeriesLog *log;
    SeriesTally &tally;
    StartGate &gate;
};

// One port's line of work. Its port, link and Series are made on its thread, so that
// the port's notifiers and the link's timers belong to it; its options are its own
// copy, naming its port.
class PortLine : public QThread {
public:
    PortLine(const CliOptions &options, int index, Shared &shared)
        : m_options(options), m_index(index), m_shared(shared)
    {
        m_options.port = options.ports.at(index);
        m_options.ports = QStringList{m_options.port};
    }

    QString port() const { return m_options.port; }
    int configured() const { return m_configured; }
    int failed() const { return m_failed; }

protected:
    void run() override
    {
        PortSession session(m_options);
        QString error;
        session.open(&error);
        if (!m_shared.gate.arrive(m_index, error))
            return;
        Series series(m_options, m_shared.pub, m_shared.out, session, m_shared.interrupts, m_shared.fields,
                      m_shared.log, m_shared.tally);
        series.run();
        m_configured = series.configured();
        m_failed = series.failed();
    }

private:
    CliOptions m_options;
    const int m_index;
    Shared &m_shared;
    int m_configured = 0;
    int m_failed = 0;
};

// Ports that could not be opened: each said, one report; nothing was sent on any port.
int openFailed(const CliOptions &o, CliOutput &out, const QList<std::pair<int, QString>> &failures)
{
    for (const auto &[index, message] : failures)
        out.error(message);
    out.json(QJsonObject{{QStringLiteral("command"), QStringLiteral("series")},
                         {QStringLiteral("type"), o.type},
                         {QStringLiteral("port"), o.ports.at(failures.first().first)},
                         {QStringLiteral("result"), QStringLiteral("port_error")},
                         {QStringLiteral("exit_code"), int(ExitPort)},
                         {QStringLiteral("message"), failures.first().second}});
    return ExitPort;
}

// The summary over all ports, a line per port when there are several; the exit code.
int summary(const CliOptions &o, CliOutput &out, const SeriesTally &tally,
            const std::vector<std::unique_ptr<PortLine>> &lines)
{
    // A log that cannot be written ends the series as a lost port does: nothing more is recorded.
    const SeriesTally::Counts total = tally.counts();
    const int code = tally.hasLogFailed() ? ExitPort : total.failed > 0 ? ExitFailed : ExitDone;
    // The summary is the whole series', the one line without a port.
    out.line(
        (o.checkOnly ? QStringLiteral("结束：核对成功%1个，失败%2个") : QStringLiteral("结束：配置成功%1个，失败%2个"))
            .arg(total.configured)
            .arg(total.failed)
        + (total.unrecorded > 0 ? QStringLiteral("，其中%1个未记录").arg(total.unrecorded) : QString()));
    QJsonArray ports;
    for (const auto &line : lines) {
        if (lines.size() > 1)
            out.line(QStringLiteral("端口%1：成功%2个，失败%3个")
                         .arg(line->port())
                         .arg(line->configured())
                         .arg(line->failed()));
        ports.append(QJsonObject{{QStringLiteral("port"), line->port()},
                                 {QStringLiteral("configured"), line->configured()},
                                 {QStringLiteral("failed"), line->failed()}});
    }
    out.json(QJsonObject{{QStringLiteral("command"), QStringLiteral("series")},
                         {QStringLiteral("event"), QStringLiteral("summary")},
                         {QStringLiteral("mode"), seriesModeName(o)},
                         {QStringLiteral("batch"), o.batch},
                         {QStringLiteral("type"), o.type},
                         {QStringLiteral("port"), lines.front()->port()},
                         {QStringLiteral("ports"), ports},
                         {QStringLiteral("configured"), total.configured},
                         {QStringLiteral("unrecorded"), total.unrecorded},
                         {QStringLiteral("failed"), total.failed},
                         {QStringLiteral("result"), code == ExitDone ? QStringLiteral("ok") : QStringLiteral("failed")},
                         {QStringLiteral("exit_code"), code}});
    return code;
}

} // namespace

int runSeries(const CliOptions &options, const Pub &pub, CliOutput &out, const BuilderFields &fields, SeriesLog *log)
{
    CliOptions o = options;
    if (o.ports.isEmpty())
        o.ports = QStringList{o.port};
    InterruptWatcher interrupts; // on this thread, whose event loop runs while the ports work
    SeriesTally tally(o.count, o.stopOnFail);
    StartGate gate(int(o.ports.size()));
    Shared shared{pub, out, interrupts, fields, log, tally, gate};

    QEventLoop loop;
    int running = int(o.ports.size());
    std::vector<std::unique_ptr<PortLine>> lines;
    for (int i = 0; i < o.ports.size(); ++i) {
        lines.push_back(std::make_unique<PortLine>(o, i, shared));
        QObject::connect(lines.back().get(), &QThread::finished, &loop, [&] {
            if (--running == 0)
                loop.quit();
        });
    }
    for (const auto &line : lines)
        line->start();

    const QList<std::pair<int, QString>> failures = gate.failures();
    if (!failures.isEmpty()) {
        for (const auto &line : lines)
            line->wait();
        return openFailed(o, out, failures);
    }
    loop.exec();
    for (const auto &line : lines)
        line->wait();

    return summary(o, out, tally, lines);
}
