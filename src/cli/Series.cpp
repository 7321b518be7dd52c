#include "cli/Series.h"

#include "cli/CliOptions.h"
#include "cli/CliOutput.h"
#include "cli/CliSession.h"
#include "core/AppError.h"
#include "core/Clock.h"
#include "core/TextFile.h"
#include "platform/FilePlatform.h"
#include "platform/Interrupt.h"
#include "profiles/ModuleTypes.h"
#include "protocol/CommandBuilder.h"
#include "protocol/FrameTable.h"
#include "protocol/HexCodec.h"
#include "protocol/ReplyDecode.h"
#include "serial/ComPort.h"
#include "session/ModuleSession.h"
#include "session/Reconnect.h"
#include "session/Replies.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

namespace {

// While the adapter is away, one attempt to open it again per this interval.
constexpr int kReopenMs = 500;
// Queries without an answer after which a module counts as taken off.
constexpr int kMissesForRemoval = 2;
// At most one query per this interval. Short enough that a module taken off for 0.3 s
// misses a query while it is away; a query without an answer takes longer anyway.
constexpr int kPollMs = 250;

// Why a module failed, for its FAIL line: the result name and the message; both empty
// while it has not. An exchange's stop for the port or Ctrl+C, or the module's own.
using Stop = ExchangeStop;

} // namespace

// ---------------------------------------------------------------- the log

SeriesLog::SeriesLog(const QString &path) : m_path(path) {}

namespace {

// The first line of a file (without its line end) and whether the file ends with a
// line end; false when it cannot be read.
bool inspectLog(const QString &path, QByteArray *firstLine, bool *endsWithLine, QString *reason)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *reason = f.errorString();
        return false;
    }
    const QByteArray start = f.read(512);
    const qsizetype end = start.indexOf('\n');
    *firstLine = end < 0 ? start : start.left(end);
    if (firstLine->endsWith('\r'))
        firstLine->chop(1);
    char last = 0;
    if (!f.seek(f.size() - 1) || !f.getChar(&last)) {
        *reason = f.errorString();
        return false;
    }
    *endsWithLine = last == '\n';
    return true;
}

// The number in the first column of the file's last line; 0 for the header or a line
// without one (a row of the earlier layout starts with its time).
int lastRowNumber(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const qint64 tail = 4096;
    f.seek(qMax<qint64>(0, f.size() - tail));
    QByteArray bytes = f.read(tail);
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    const QByteArray last = bytes.mid(bytes.lastIndexOf('\n') + 1);
    bool ok = false;
    const int n = last.left(last.indexOf(',')).toInt(&ok);
    return ok && n > 0 ? n : 0;
}

} // namespace

bool SeriesLog::open(QString *error)
{
    const QFileInfo info(m_path);
    const bool existed = info.exists();
    if (info.exists() && !info.isFile()) {
        *error = QStringLiteral("日志文件%1不是普通文件").arg(m_path);
        return false;
    }
    const QByteArray header = toGbk(csvHeader());
    if (info.exists() && info.size() > 0) {
        // Lines go on in the layout the file has; a file that does not end with a
        // line end gets one before the first line, so no line is joined to its last.
        QByteArray first;
        bool endsWithLine = true;
        if (QString reason; !inspectLog(m_path, &first, &endsWithLine, &reason)) {
            *error = QStringLiteral("无法读取日志文件%1（%2）").arg(m_path, reason);
            return false;
        }
        // Only a log of this program is appended to: another file would be spoilt.
        const QByteArray line = first + "\r\n";
        if (line == toGbk(csvHeader(LogLayout::Earlier))) {
            m_layout = LogLayout::Earlier;
        } else if (line == toGbk(csvHeader(LogLayout::Current))) {
            m_layout = LogLayout::Current;
        } else if (QString::fromUtf8(line) == csvHeader(LogLayout::Current)
                   || QString::fromUtf8(line) == csvHeader(LogLayout::Earlier)) {
            *error =
                QStringLiteral("日志文件%1是UTF-8编码，本程序的记录用GBK：请换一个文件，或先把它转回GBK").arg(m_path);
            return false;
        } else {
            *error = QStringLiteral("日志文件%1不是本程序的记录（第一行应为：%2），请换一个文件")
                         .arg(m_path, csvHeader(LogLayout::Current).trimmed());
            return false;
        }
        m_lineOpen = !endsWithLine;
    }
    // Appending nothing makes the file and shows that it can be written; a new or
    // empty file gets the header, checked and written under the file's lock.
    const QMutexLocker lock(&m_lock);
    const QString reason =
        FilePlatform::appendLocked(m_path, [&header](qint64 size) { return size > 0 ? QByteArray() : header; });
    if (!reason.isEmpty()) {
        *error = QStringLiteral("无法写入日志文件%1（%2）").arg(m_path, reason);
        // A file this open made and could not write a header into is no log: it goes.
        if (!existed && QFileInfo(m_path).isFile() && QFileInfo(m_path).size() == 0)
            QFile::remove(m_path);
        return false;
    }
    return true;
}

bool SeriesLog::append(const LogRecord &record, QString *error)
{
    // A line that does not fit is cut back: the file always ends with a whole line. A
    // file emptied meanwhile starts again with the header. The row's number follows the
    // last row in the file, read under the file's lock: ports and processes that share
    // the log number their rows on from each other's, in the order of the lines.
    const QMutexLocker lock(&m_lock);
    const QString reason = FilePlatform::appendLocked(m_path, [this, &record](qint64 size) {
        LogRecord r = record;
        r.index = size > 0 ? lastRowNumber(m_path) + 1 : 1;
        return size > 0 ? (m_lineOpen ? QByteArray("\r\n") : QByteArray()) + toGbk(csvLine(r, m_layout))
                        : toGbk(csvHeader(m_layout) + csvLine(r, m_layout));
    });
    if (!reason.isEmpty()) {
        *error = QStringLiteral("日志文件%1写入失败（%2）").arg(m_path, reason);
        return false;
    }
    m_lineOpen = false;
    return true;
}

// ---------------------------------------------------------------- the tally

SeriesTally::SeriesTally(int count, bool stopOnFail) : m_count(count), m_stopOnFail(stopOnFail) {}

bool SeriesTally::endingLocked() const
{
    return m_logFailed || (m_count > 0 && m_taken >= m_count) || (m_stopOnFail && m_counts.failed > 0);
}

bool SeriesTally::endDue()
{
    if (m_endSaid || !endingLocked())
        return false;
    m_endSaid = true;
    return true;
}

int SeriesTally::take()
{
    QMutexLocker lock(&m_lock);
    if (endingLocked())
        return 0;
    const int index = ++m_taken;
    const bool due = endDue();
    lock.unlock();
    if (due)
        emit ends();
    return index;
}

SeriesTally::Counts SeriesTally::finish(bool ok)
{
    QMutexLocker lock(&m_lock);
    ++m_counts.done;
    ++(ok ? m_counts.configured : m_counts.failed);
    const Counts counts = m_counts;
    const bool due = endDue();
    lock.unlock();
    if (due)
        emit ends();
    return counts;
}

void SeriesTally::logFailed()
{
    QMutexLocker lock(&m_lock);
    m_logFailed = true;
    ++m_counts.unrecorded;
    const bool due = endDue();
    lock.unlock();
    if (due)
        emit ends();
}

SeriesTally::Counts SeriesTally::counts() const
{
    const QMutexLocker lock(&m_lock);
    return m_counts;
}

bool SeriesTally::hasLogFailed() const
{
    const QMutexLocker lock(&m_lock);
    return m_logFailed;
}

bool SeriesTally::ending() const
{
    const QMutexLocker lock(&m_lock);
    return endingLocked();
}

// ---------------------------------------------------------------- the loop

// One module's round: what the log, the output and the report say of it.
struct Series::ModuleRun {
    int index = 0;       // counted from 1 over the series
    bool again = false;  // tried again under the number of a module whose round had a frame unanswered
    QByteArray detected; // the query answer that began the round
    LogRecord record;
    Stop stop; // why the module failed; empty while it has not
    QJsonArray mismatches;
    QList<ReadOutField> fields; // the read-back, decoded
    QByteArray readBack;        // the frame they were decoded from
    bool acknowledged = false;
    bool silence = false;       // a frame of the round went unanswered
    int attempts = 1;           // settings sent, with the retries (none for a check)
    SeriesTally::Counts counts; // over the series, with this module
    bool ok() const { return !stop.stopped(); }
};

Series::~Series() = default;

Series::Series(const CliOptions &options, const Pub &pub, CliOutput &out, PortSession &session,
               InterruptWatcher &interrupts, const BuilderFields &fields, SeriesLog *log, SeriesTally &tally)
    : m_o(options), m_pub(pub), m_out(out), m_session(session), m_interrupts(interrupts), m_fields(fields), m_log(log),
      m_tally(tally)
{
    // Ctrl+C ends the waiting at once; a module being set is finished unless it comes
    // twice. So does the end of the series decided on any port. Both are delivered on
    // this port's thread, where the link lives.
    QObject::connect(
        &m_interrupts, &InterruptWatcher::interrupted, &m_session.link(), [this](int count) { endWaiting(count >= 2); },
        Qt::QueuedConnection);
    QObject::connect(
        &m_tally, &SeriesTally::ends, &m_session.link(), [this] { endWaiting(false); }, Qt::QueuedConnection);
}

void Series::endWaiting(bool force)
{
    if (!m_configuring || force)
        m_session.link().interrupt();
}

bool Series::stopRequested() const
{
    return m_interrupts.count() > 0 || m_tally.ending();
}

QString seriesModeName(const CliOptions &options)
{
    return options.checkOnly ? QStringLiteral("check") : QStringLiteral("set");
}

QString Series::onPort(const QString &text) const
{
    return QStringLiteral("[%1] ").arg(m_session.name()) + text;
}

void Series::line(const QString &text)
{
    m_out.line(onPort(text));
}

void Series::note(const QString &text)
{
    m_out.note(onPort(text));
}

void Series::error(const QString &text)
{
    m_out.error(onPort(text));
}

bool Series::waitRest(qint64 elapsedMs)
{
    const qint64 rest = kPollMs - elapsedMs;
    return rest <= 0 || m_session.link().wait(int(rest), true);
}

void Series::run()
{
    note((m_o.checkOnly ? QStringLiteral("端口%1，模块类型%2：只核对，不写入；等待模块…（Ctrl+C 结束）")
                        : QStringLiteral("端口%1，模块类型%2：等待模块…（Ctrl+C 结束）"))
             .arg(m_session.name(), m_o.type));
    const BuiltCommand built = buildCommand(m_fields);
    m_frameText = built.text;
    m_frame = HexTextToBytes(removeSpaces(built.text));

    Step step = Step::Waiting;
    int misses = 0;
    bool gap = false; // since the last answer: a query went unanswered, or the adapter was away
    bool lostSaid = false;
    bool echoSaid = false;     // the line gives the query back and no module answers: said once
    bool lateSaid = false;     // a module answers, but after the time-out: said once
    ReconnectPolicy reopening; // paced here by the waits; it judges what to say
    // Meets the module that gave this answer under the number given, or a number of
    // its own (index 0); false when the series takes no more.
    const auto meet = [&](const QByteArray &answer, int index, bool again) {
        if (index == 0) {
            m_configuring = true;
            index = m_tally.take();
            if (index == 0)
                return false;
        }
        configure(answer, index, again);
        step = Step::On;
        gap = false;
        return true;
    };
    while (!stopRequested()) {
        if (!m_session.port().Connected()) {
            gap = true;
            if (!awaitAdapter(lostSaid, reopening))
                break;
            continue;
        }

        const quint32 roundStart = m_session.clock().tickCount();
        m_session.takeFrames(); // the frames of a module start with the query that found it
        const ModuleLink::Exchange x = m_session.exchangeFixed(FixedOp::Query);
        if (x.outcome == ModuleLink::Outcome::Interrupted)
            break;
        if (x.outcome == ModuleLink::Outcome::Lost)
            continue;
        if (x.outcome == ModuleLink::Outcome::Echo && !echoSaid) {
            note(lineEchoesText());
            echoSaid = true;
        }
        if (x.outcome == ModuleLink::Outcome::Late && !lateSaid) {
            note(QStringLiteral("模块没有在%1ms内应答（可用 --timeout 加长）").arg(m_o.timeoutMs));
            lateSaid = true;
        }
        if (x.outcome == ModuleLink::Outcome::Answered) {
            misses = 0;
            echoSaid = false;
            lateSaid = false;
            if (m_pending) {
                // Back after the adapter was lost within a round: the same module goes
                // on under its number; another one means the held one failed.
                if (x.reply == m_pending->detected || holdsValues(x.reply)) {
                    const int index = m_pending->index;
                    const bool again = m_pending->again;
                    m_pending.reset();
                    note((m_o.checkOnly ? QStringLiteral("#%1 端口恢复：同一模块重新核对")
                                        : QStringLiteral("#%1 端口恢复：同一模块重新设置"))
                             .arg(index));
                    meet(x.reply, index, again);
                    continue;
                }
                failPending();
            }
            const bool same = step == Step::On && x.reply == m_readBack;
            if (same && m_last == Last::Ok) {
                if (gap)
                    note(m_o.checkOnly ? QStringLiteral("同一模块，已核对") : QStringLiteral("同一模块，已设置"));
            } else if (same && m_last == Last::Failed && !gap) {
                // The module that failed is still on.
            } else {
                // A module not met before, one that still lacks the values put on again,
                // or (after a frame went unanswered) whatever answers alike, tried again:
                // a flaky module quietly, until it takes the values or another comes.
                const bool again = same && (m_last == Last::Flaky || (m_last == Last::Unsure && !gap));
                if (again && m_last == Last::Unsure)
                    note(QStringLiteral("#%1 再次尝试：上次有命令没有应答").arg(m_lastIndex));
                if (!meet(x.reply, again ? m_lastIndex : 0, again))
                    break;
                continue;
            }
            gap = false;
        } else if (step == Step::On || m_pending) {
            gap = true;
            if (++misses >= kMissesForRemoval) {
                step = Step::Waiting;
                misses = 0;
                gap = true;
                if (m_pending)
                    failPending();
                note(QStringLiteral("模块已取下：等待下一个模块…"));
            }
        }
        if (!waitRest(elapsedMs(m_session.clock().tickCount(), roundStart)) && !m_session.port().Connected())
            continue; // lost while waiting: said at the top
    }
    if (m_pending)
        failPending();
    m_configuring = false;
}

bool Series::awaitAdapter(bool &lostSaid, ReconnectPolicy &reopening)
{
    // The adapter was pulled out: said once, then tried again every 500 ms.
    if (!lostSaid) {
        note(portLostMessage(m_session.name(), m_session.link().lossReason()) + QStringLiteral("，等待重新连接…"));
        lostSaid = true;
        reopening.start();
    }
    if (!m_session.link().wait(kReopenMs))
        return false;
    const ReopenAttempt a = m_session.reopen();
    const ReopenVerdict verdict = reopening.judge(a);
    if (verdict == ReopenVerdict::Opened) {
        note(QStringLiteral("端口%1已重新打开：等待模块…").arg(m_session.name()));
        lostSaid = false;
    } else if (verdict == ReopenVerdict::Report) {
        note(QStringLiteral("端口%1无法重新打开（%2），继续等待…").arg(m_session.name(), a.reason));
    }
    return true;
}

namespace {

// Whether a module that failed so may be set again: it answered, but not as set.
bool retriable(const Stop &stop)
{
    return stop.result == QLatin1String("mismatch") || stop.result == QLatin1String("no_answer")
        || stop.result == QLatin1String("bad_reply");
}

// The read-back's values and the verdict, as the log line gives them.
void recordOutcome(LogRecord &record, const QList<ReadOutField> &fields, const QByteArray &readBack, const Stop &stop)
{
    for (const ReadOutField &f : fields) {
        if (f.key == QLatin1String("module_id"))
            record.moduleId = f.value;
        else if (f.key == QLatin1String("net_id"))
            record.netId = f.value;
        else if (f.key == QLatin1String("power"))
            record.power = f.value;
        else if (f.key == QLatin1String("air_baud"))
            record.airBaud = f.value;
        else if (f.key == QLatin1String("channel"))
            record.channel = f.value;
    }
    // The user data, bytes 14 and 15, as the window's field shows it; 星KV has none.
    if (record.type != ModeType::KV && readBack.size() >= 15)
        record.userData = bytesToCompactHex(readBack.mid(13, 2));
    record.result = stop.stopped() ? QStringLiteral("FAIL") : QStringLiteral("OK");
    record.reason = stop.message;
}

} // namespace

bool Series::configure(const QByteArray &detected, int index, bool again)
{
    m_configuring = true;
    ModuleRun m;
    m.index = index;
    m.again = again;
    m.detected = detected;
    m.record.time = QDateTime::currentDateTime();
    m.record.index = m.index;
    m.record.port = m_session.name();
    m.record.type = m_o.type;
    m.record.batch = m_o.batch;
    // What the module holds as far as the series can tell, until its read-back says.
    m_readBack = detected;
    m_holdsTarget = false;

    readVersion(m);
    if (m_o.checkOnly) {
        // Nothing is written: the answer that found the module is what it holds.
        m.attempts = 0;
        if (m.ok())
            compare(m, m_frame, detected, true);
    } else {
        if (m.ok())
            sendSetting(m);
        if (m.ok())
            verify(m);
    }
    // A module that answered every frame but did not take the values is set again while
    // it is on (--retries). After a frame went unanswered the module answering may be
    // another: it is not set under this one's number. A lost port or Ctrl+C ends the
    // module as it is.
    while (!m_o.checkOnly && !m.ok() && !m.silence && m.attempts <= m_o.retries && retriable(m.stop)
           && m_interrupts.count() == 0) {
        note(QStringLiteral("#%1 第%2次重试（%3）").arg(m.index).arg(m.attempts).arg(m.stop.message));
        ++m.attempts;
        m.stop = {};
        m.mismatches = {};
        m.fields.clear();
        m.readBack.clear();
        sendSetting(m);
        if (m.ok())
            verify(m);
    }
    m_configuring = false;
    if (m.stop.result == QLatin1String("port_lost")) {
        // Whether the module is still there is known once the adapter is back.
        m_pending = std::make_unique<ModuleRun>(std::move(m));
        return false;
    }
    finishRun(m);
    return true;
}

void Series::finishRun(ModuleRun &m)
{
    recordOutcome(m.record, m.fields, m.readBack, m.stop);
    m_lastIndex = m.index;
    if (m.again && !m.ok() && m.silence && !m.acknowledged) {
        // The same answer, and again a frame unanswered before a setting took: the
        // module is flaky, and its FAIL line already says so.
        if (m_last != Last::Flaky)
            note(QStringLiteral("#%1 仍有命令没有应答：请检查模块的连接，或取下换下一个").arg(m.index));
        m_last = Last::Flaky;
        m_session.takeFrames();
        return;
    }
    m_last = m.ok() ? Last::Ok : m.silence ? Last::Unsure : Last::Failed;
    m.ok() ? ++m_configured : ++m_failed;
    m.counts = m_tally.finish(m.ok());

    showModule(m);
    note(
        QStringLiteral("已完成 %1：成功 %2，失败 %3").arg(m.counts.done).arg(m.counts.configured).arg(m.counts.failed));
    logModule(m);
    if (!stopRequested())
        note(QStringLiteral("请取下模块，再插入下一个…"));
}

void Series::failPending()
{
    const std::unique_ptr<ModuleRun> m = std::move(m_pending);
    m->silence = true; // what answers next may be another module
    finishRun(*m);
}

bool Series::holdsValues(const QByteArray &reply) const
{
    return !m_o.checkOnly && settingsFrameShape(reply) == FrameShape::Frame
        && settingMismatches(m_pub, m_frame, reply, m_o.type).isEmpty();
}

void Series::readVersion(ModuleRun &m)
{
    // The version, for the log; a module that answers something else can still be set.
    // One that answers nothing may have been taken off: nothing more goes to whatever
    // answers after it under its number.
    const ModuleLink::Exchange v = m_session.exchangeFixed(FixedOp::Version);
    if (v.outcome == ModuleLink::Outcome::Answered) {
        try {
            m.record.version = decodeVersion(bytesToCompactHex(v.reply), m_o.type);
        } catch (const AppError &) {
            m.record.version.clear();
        }
    }
    m.stop = exchangeStop(v, m_session);
    if (!m.ok())
        return;
    if (const ExchangeStop none = unansweredStop(v, QStringLiteral("版本读取失败"), m_o.timeoutMs); none.stopped()) {
        m.stop = none;
        m.silence = v.outcome != ModuleLink::Outcome::Late; // a late answer still comes from a module
    }
}

void Series::sendSetting(ModuleRun &m)
{
    const ModuleLink::Exchange ack = m_session.exchangeSetting(m_frame, m_frameText);
    m.stop = exchangeStop(ack, m_session);
    m.acknowledged = ack.outcome == ModuleLink::Outcome::Answered;
    if (ack.outcome == ModuleLink::Outcome::Silent || ack.outcome == ModuleLink::Outcome::Echo)
        m.silence = true;
    // The read-back decides; a missing confirmation is only said.
    if (m.ok() && ack.outcome == ModuleLink::Outcome::Late)
        note(QStringLiteral("#%1 模块没有在%2ms内确认设置（可用 --timeout 加长）").arg(m.index).arg(m_o.timeoutMs));
    else if (m.ok() && !m.acknowledged)
        note(QStringLiteral("#%1 模块未确认设置").arg(m.index));
}

void Series::verify(ModuleRun &m)
{
    int silences = 0;
    const ModuleLink::Exchange back = m_session.readBack(&silences);
    if (silences > 0)
        m.silence = true;
    m.stop = exchangeStop(back, m_session);
    if (!m.ok())
        return;
    if (const ExchangeStop none = unansweredStop(back, QStringLiteral("设置后查询失败"), m_o.timeoutMs);
        none.stopped()) {
        m.stop = none;
        m.silence = back.outcome != ModuleLink::Outcome::Late;
        return;
    }
    compare(m, m_frame, back.reply, back.outcome == ModuleLink::Outcome::Answered);
}

void Series::compare(ModuleRun &m, const QByteArray &frame, const QByteArray &reply, bool answered)
{
    if (answered || settingsFrameShape(reply) == FrameShape::BadChecksum) {
        m.fields = readOutFields(m_pub, reply, m_o.type);
        m.readBack = reply;
    }
    if (!answered) {
        m.stop = {QStringLiteral("bad_reply"), queryReplyProblem(reply)};
        return;
    }
    m_readBack = reply;
    QStringList texts;
    for (const Mismatch &mismatch : settingMismatches(m_pub, frame, reply, m_o.type)) {
        texts.append(mismatch.text());
        m.mismatches.append(mismatch.text());
    }
    m_holdsTarget = texts.isEmpty();
    if (!texts.isEmpty())
        m.stop = {QStringLiteral("mismatch"), texts.join(QStringLiteral("；"))};
}

void Series::showModule(const ModuleRun &m)
{
    const bool ok = m.ok();
    QStringList parts{QStringLiteral("#%1").arg(m.index), m.record.time.toString(QStringLiteral("HH:mm:ss")),
                      readOutFieldName(ReadOut::F) + m.record.version};
    parts += readOutLines(m.fields);
    parts.append(ok ? QStringLiteral("OK") : QStringLiteral("FAIL（") + m.stop.message + QStringLiteral("）"));
    line(parts.join(QLatin1Char(' ')));
    if (bellRings(m_o.bell, ok))
        m_out.bell();

    QJsonObject report{{QStringLiteral("command"), QStringLiteral("series")},
                       {QStringLiteral("event"), QStringLiteral("module")},
                       {QStringLiteral("mode"), seriesModeName(m_o)},
                       {QStringLiteral("batch"), m_o.batch},
                       {QStringLiteral("index"), m.index},
                       {QStringLiteral("again"), m.again},
                       {QStringLiteral("time"), m.record.time.toString(Qt::ISODate)},
                       {QStringLiteral("type"), m_o.type},
                       {QStringLiteral("port"), m_session.name()},
                       {QStringLiteral("version"), m.record.version},
                       {QStringLiteral("fields"), readOutJson(m.fields)},
                       {QStringLiteral("codes"), readOutCodes(m.fields)},
                       {QStringLiteral("acknowledged"), m.acknowledged},
                       {QStringLiteral("attempts"), m.attempts},
                       {QStringLiteral("mismatches"), m.mismatches},
                       {QStringLiteral("frames"), m_session.takeFrames()},
                       {QStringLiteral("result"), ok ? QStringLiteral("ok") : m.stop.result},
                       {QStringLiteral("done"), m.counts.done},
                       {QStringLiteral("ok"), m.counts.configured},
                       {QStringLiteral("failed"), m.counts.failed}};
    if (!ok)
        report.insert(QStringLiteral("message"), m.stop.message);
    m_out.json(report);
}

void Series::logModule(const ModuleRun &m)
{
    if (!m_log)
        return;
    QString error;
    if (!m_log->append(m.record, &error)) {
        this->error(error + QStringLiteral("：已停止"));
        // The module is done; its missing row is said on a line of its own and counted,
        // so the gap in the record is seen.
        line(m.ok() && !m_o.checkOnly ? QStringLiteral("#%1 已设置，但记录未能写入").arg(m.index)
                                      : QStringLiteral("#%1 的记录未能写入").arg(m.index));
        m_tally.logFailed();
    }
}
