#include "cli/Series.h"

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "core/Interrupt.h"
#include "core/AppError.h"
#include "core/TextFile.h"
#include "protocol/CommandBuilder.h"
#include "protocol/FrameTable.h"
#include "protocol/HexCodec.h"
#include "protocol/ModuleSession.h"
#include "protocol/ReplyDecode.h"
#include "serial/ComPort.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>

namespace {

// Queries without an answer after which a module counts as taken off.
constexpr int kMissesForRemoval = 2;
// One query per this interval while waiting.
constexpr int kPollMs = 500;

// Why an exchange ended without a reply, for a module's FAIL line: the result name
// and the message; both empty when it was answered or simply silent.
struct Stop {
    QString result;
    QString message;
    bool stopped() const { return !message.isEmpty(); }
};

Stop stopOf(const ModuleLink::Exchange &x, PortSession &s)
{
    switch (x.outcome) {
    case ModuleLink::Outcome::Lost:
        return {QStringLiteral("port_lost"), portLostMessage(s.name(), s.link().lossReason())};
    case ModuleLink::Outcome::Interrupted:
        return {QStringLiteral("interrupted"), QStringLiteral("已中断")};
    case ModuleLink::Outcome::WriteFailed:
        return {QStringLiteral("write_failed"),
                QStringLiteral("端口") + s.name() + QStringLiteral("发送失败（") + x.error + QStringLiteral("）")};
    case ModuleLink::Outcome::Answered:
    case ModuleLink::Outcome::Silent:
        break;
    }
    return {};
}

} // namespace

// ---------------------------------------------------------------- the log

SeriesLog::SeriesLog(const QString &path) : m_path(path), m_file(path) {}

bool SeriesLog::open(QString *error)
{
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("日志文件%1不是普通文件").arg(m_path);
        return false;
    }
    // Unbuffered: every line goes to the system at once, and a failure shows there.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        *error = QStringLiteral("无法写入日志文件%1（%2）").arg(m_path, m_file.errorString());
        return false;
    }
    if (m_file.size() == 0)
        return write(csvHeader(), error);
    return true;
}

bool SeriesLog::append(const LogRecord &record, QString *error)
{
    return write(csvLine(record), error);
}

bool SeriesLog::write(const QString &text, QString *error)
{
    const QByteArray bytes = toGbk(text);
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        *error = QStringLiteral("日志文件%1写入失败（%2）").arg(m_path, m_file.errorString());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- the loop

Series::Series(const CliOptions &options, Pub &pub, CliOutput &out, PortSession &session, InterruptWatcher &interrupts,
               const BuilderFields &fields, SeriesLog *log)
    : m_o(options), m_pub(pub), m_out(out), m_session(session), m_interrupts(interrupts), m_fields(fields), m_log(log)
{
    // Ctrl+C ends the waiting at once; a module being set is finished unless it comes twice.
    QObject::connect(&m_interrupts, &InterruptWatcher::interrupted, &m_session.link(), [this](int count) {
        if (!m_configuring || count >= 2)
            m_session.link().interrupt();
    });
}

bool Series::stopRequested() const
{
    return m_interrupts.count() > 0 || m_logFailed;
}

bool Series::waitRest(qint64 elapsedMs)
{
    const qint64 rest = kPollMs - elapsedMs;
    return rest <= 0 || m_session.link().wait(int(rest), true);
}

int Series::run()
{
    m_out.note(QStringLiteral("端口%1，模块类型%2：等待模块…（Ctrl+C 结束）").arg(m_session.name(), m_o.type));

    Step step = Step::Waiting;
    int misses = 0;
    bool lostSaid = false;
    while (!stopRequested()) {
        if (!m_session.port().Connected()) {
            // The adapter was pulled out: said once, then tried again every 500 ms.
            if (!lostSaid) {
                m_out.note(portLostMessage(m_session.name(), m_session.link().lossReason())
                           + QStringLiteral("，等待重新连接…"));
                lostSaid = true;
            }
            if (!m_session.link().wait(kPollMs))
                break;
            if (m_session.reopen()) {
                m_out.note(QStringLiteral("端口%1已重新打开：等待模块…").arg(m_session.name()));
                lostSaid = false;
                step = Step::Waiting;
            }
            continue;
        }

        QElapsedTimer round;
        round.start();
        m_session.takeFrames(); // the frames of a module start with the query that found it
        const ModuleLink::Exchange x = m_session.exchangeFixed(FixedOp::Query);
        if (x.outcome == ModuleLink::Outcome::Interrupted)
            break;
        if (x.outcome == ModuleLink::Outcome::Lost)
            continue;
        const bool answered = x.outcome == ModuleLink::Outcome::Answered
            && settingsFrameShape(x.reply) == FrameShape::Frame;
        // A module with other settings than the one just done was put in its place.
        const bool another = answered && step == Step::Removal && x.reply != m_readBack && x.reply != m_detected;
        if (answered && (step == Step::Waiting || another)) {
            m_detected = x.reply;
            configure();
            step = Step::Removal;
            misses = 0;
            continue;
        }
        if (step == Step::Removal) {
            misses = answered ? 0 : misses + 1;
            if (misses >= kMissesForRemoval) {
                step = Step::Waiting;
                m_out.note(QStringLiteral("模块已取下：等待下一个模块…"));
            }
        }
        if (!waitRest(round.elapsed()) && !m_session.port().Connected())
            continue; // lost while waiting: said at the top
    }

    const int code = (m_failed > 0 || m_logFailed) ? ExitFailed : ExitDone;
    m_out.line(QStringLiteral("结束：配置成功%1个，失败%2个").arg(m_configured).arg(m_failed));
    m_out.json(QJsonObject{{QStringLiteral("command"), QStringLiteral("series")},
                           {QStringLiteral("event"), QStringLiteral("summary")},
                           {QStringLiteral("type"), m_o.type},
                           {QStringLiteral("port"), m_o.port},
                           {QStringLiteral("configured"), m_configured},
                           {QStringLiteral("failed"), m_failed},
                           {QStringLiteral("result"), code == ExitDone ? QStringLiteral("ok") : QStringLiteral("failed")},
                           {QStringLiteral("exit_code"), code}});
    return code;
}

void Series::configure()
{
    m_configuring = true;
    const int index = m_configured + m_failed + 1;
    LogRecord record;
    record.time = QDateTime::currentDateTime();
    record.port = m_session.name();
    record.type = m_o.type;

    Stop stop; // why the module failed; empty while it has not
    QJsonArray mismatchList;
    QList<ReadOutField> fields;
    m_readBack.clear();

    // The version, for the log; a module that does not tell it can still be set.
    const ModuleLink::Exchange v = m_session.exchangeFixed(FixedOp::Version);
    if (v.outcome == ModuleLink::Outcome::Answered) {
        try {
            record.version = decodeVersion(removeSpaces(BytesToHexText(v.reply)), m_o.type);
        } catch (const AppError &) {
            record.version.clear();
        }
    }
    stop = stopOf(v, m_session);

    const BuiltCommand built = buildCommand(m_fields);
    const QByteArray frame = HexTextToBytes(removeSpaces(built.text));
    if (!stop.stopped())
        stop = stopOf(m_session.exchange(frame, built.text), m_session);
    if (!stop.stopped()) {
        const ModuleLink::Exchange back = m_session.exchangeFixed(FixedOp::Query);
        stop = stopOf(back, m_session);
        if (!stop.stopped() && back.outcome == ModuleLink::Outcome::Silent) {
            stop = {QStringLiteral("no_answer"), QStringLiteral("设置后查询失败，模块没有响应")};
        } else if (!stop.stopped()) {
            m_readBack = back.reply;
            if (settingsFrameShape(back.reply) != FrameShape::NotFrame)
                fields = readOutFields(m_pub, back.reply, m_o.type);
            if (const QString problem = frameShapeProblem(back.reply); !problem.isEmpty()) {
                stop = {QStringLiteral("bad_reply"), problem};
            } else {
                QStringList texts;
                for (const Mismatch &m : settingMismatches(m_pub, frame, back.reply, m_o.type)) {
                    texts.append(m.text());
                    mismatchList.append(m.text());
                }
                if (!texts.isEmpty())
                    stop = {QStringLiteral("mismatch"), texts.join(QStringLiteral("；"))};
            }
        }
    }
    const bool ok = !stop.stopped();
    ok ? ++m_configured : ++m_failed;

    for (const ReadOutField &f : fields) {
        if (f.key == QLatin1String("net_id"))
            record.netId = f.value;
        else if (f.key == QLatin1String("power"))
            record.power = f.value;
        else if (f.key == QLatin1String("air_baud"))
            record.airBaud = f.value;
        else if (f.key == QLatin1String("channel"))
            record.channel = f.value;
    }
    record.result = ok ? QStringLiteral("OK") : QStringLiteral("FAIL");

    QStringList parts{QStringLiteral("#%1").arg(index), record.time.toString(QStringLiteral("HH:mm:ss")),
                      readOutFieldName(ReadOut::F) + record.version};
    parts += readOutLines(fields);
    parts.append(ok ? QStringLiteral("OK") : QStringLiteral("FAIL（") + stop.message + QStringLiteral("）"));
    m_out.line(parts.join(QLatin1Char(' ')));
    if (!ok)
        m_out.bell();

    QJsonObject report{{QStringLiteral("command"), QStringLiteral("series")},
                       {QStringLiteral("event"), QStringLiteral("module")},
                       {QStringLiteral("index"), index},
                       {QStringLiteral("time"), record.time.toString(Qt::ISODate)},
                       {QStringLiteral("type"), m_o.type},
                       {QStringLiteral("port"), m_o.port},
                       {QStringLiteral("version"), record.version},
                       {QStringLiteral("fields"), readOutJson(fields)},
                       {QStringLiteral("codes"), readOutCodes(fields)},
                       {QStringLiteral("mismatches"), mismatchList},
                       {QStringLiteral("frames"), m_session.takeFrames()},
                       {QStringLiteral("result"), ok ? QStringLiteral("ok") : stop.result}};
    if (!ok)
        report.insert(QStringLiteral("message"), stop.message);
    m_out.json(report);

    if (m_log) {
        QString error;
        if (!m_log->append(record, &error)) {
            m_out.error(error + QStringLiteral("：已停止"));
            m_logFailed = true;
        }
    }
    if (!m_logFailed && !stopRequested())
        m_out.note(QStringLiteral("请取下模块，再插入下一个…"));
    m_configuring = false;
}
