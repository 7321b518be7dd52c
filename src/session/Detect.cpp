#include "session/Detect.h"

#include "core/AppError.h"
#include "core/Clock.h"
#include "profiles/ModuleTypes.h"
#include "protocol/FrameTable.h"
#include "protocol/HexCodec.h"
#include "protocol/ReplyDecode.h"
#include "serial/ComPort.h"
#include "session/ModuleSession.h"
#include "session/Replies.h"

namespace {

// The line must have been quiet this long before a frame goes out, and a piece of
// the answer ends after this long without a byte: the window's tick.
constexpr quint32 kQuietMs = ReplyFraming::kTickMs;
// What a search's write may take beyond the frame's own time on the line.
constexpr int kWriteSlackMs = 100;

// The port takes a speed as a code, which is looked up by name: 9600 is asked for as "br9600".
quint8 speedCode(int baud)
{
    return BaudNameToCode(QStringLiteral("br") + QString::number(baud));
}

QString modeName(bool modeB)
{
    return modeB ? QStringLiteral("B") : QStringLiteral("A");
}

} // namespace

QList<int> detectSpeeds()
{
    return {9600, 600, 1200, 2400, 4800, 19200, 38400};
}

// Both modes of a speed stand next to each other: with mode B first the list begins 9600 B, 9600
// A, 600 B, and has 14 entries.
QList<LineSetting> detectOrder(bool modeBFirst)
{
    QList<LineSetting> order;
    for (const int baud : detectSpeeds()) {
        order.append({baud, modeBFirst});
        order.append({baud, !modeBFirst});
    }
    return order;
}

bool versionRulesOut(VersionKind version, const QString &type)
{
    return (version == VersionKind::Text && type != ModeType::KV)
        || (version == VersionKind::Numbers && type == ModeType::KV);
}

TypeGuess guessModuleType(const QByteArray &queryReply, VersionKind version, const QString &userType)
{
    TypeGuess g;
    for (const QString &t : {ModeType::QD_47A, ModeType::KVL, ModeType::KV}) {
        if (versionRulesOut(version, t))
            continue;
        if (queryReply.size() >= 12) {
            const int power = quint8(queryReply.at(7));
            const int baud = quint8(queryReply.at(9));
            const int channel = quint8(queryReply.at(11));
            if (power > powerLimit(t) || channel > channelLimit(t) || (t == ModeType::KVL && baud != 4))
                continue;
        }
        g.candidates.append(t);
    }
    g.toldApart = g.candidates.size() == 1;
    if (g.toldApart)
        g.type = g.candidates.first();
    else if (g.candidates.contains(userType))
        g.type = userType;
    return g;
}

QString lineSettingOptions(const LineSetting &s)
{
    return QStringLiteral("--baud %1 --mode %2").arg(s.baud).arg(modeName(s.modeB));
}

ModuleDetector::ModuleDetector(ComPort &port, Clock &clock) : m_port(port), m_clock(clock) {}

void ModuleDetector::start(const QString &userType, bool userModeB)
{
    m_userType = userType;
    m_result = Result();
    m_order = detectOrder(userModeB);
    m_index = 0;
    m_refusedBauds.clear();
    // Kept as the port's code, not as a rate, so finish() can hand it back without a conversion.
    m_oldBaud = m_port.BaudRate();
    m_oldModeB = m_port.flowControl() == FlowControl::fcHardware;
    // The user's type is asked first: its frame goes out first.
    const QString kv = fixedFrame(FixedOp::Version, ModeType::KV);
    const QString qd = fixedFrame(FixedOp::Version, ModeType::QD_47A);
    m_probes = userType == ModeType::KV ? QList<QString>{kv, qd} : QList<QString>{qd, kv};
    m_phase = Phase::Settling;
    if (!m_port.Connected()) {
        finish(Outcome::PortClosed);
        return;
    }
    beginTry();
}

// Moves on from m_index to the next setting the port accepts and arms the query there. The loop
// repeats only for refused settings, so these cost no waiting time; running out of settings ends
// the search.
void ModuleDetector::beginTry()
{
    while (m_index < m_order.size()) {
        const LineSetting s = m_order.at(m_index);
        // A speed the adapter refused once is not tried in the other mode: the component
        // keeps the refused speed as set, so setting it again would pass without effect.
        bool refused = m_refusedBauds.contains(s.baud);
        if (!refused) {
            try {
                m_port.setFlowControl(s.modeB ? FlowControl::fcHardware : FlowControl::fcNone);
                m_port.setBaudRate(speedCode(s.baud));
            } catch (const ComPortError &) {
                if (!m_port.Connected()) {
                    finish(Outcome::PortClosed);
                    return;
                }
                m_refusedBauds.append(s.baud);
                refused = true;
            }
        }
        if (refused) {
            // A setting the line cannot take is a setting without an answer.
            m_result.tries.append({s, false, QByteArray()});
            ++m_index;
            continue;
        }
        m_step = Step::Query;
        const QString query = fixedFrame(FixedOp::Query, m_userType);
        // A user type that has no query frame is replaced by ModeType::KV, so that there is a
        // frame to send.
        send(query.isEmpty() ? fixedFrame(FixedOp::Query, ModeType::KV) : query);
        changed();
        return;
    }
    finish(Outcome::NotFound);
}

// Writes nothing itself: it arms the frame and forgets earlier bytes, and poll() writes once the
// line is quiet.
void ModuleDetector::send(const QString &frame)
{
    m_frame = frame;
    m_phase = Phase::Settling;
    m_quietSince = m_clock.tickCount();
    m_writtenAt = m_quietSince; // the start of the settling, until the write
    m_piece.clear();
    m_seen.clear();
}

void ModuleDetector::received(const QByteArray &bytes)
{
    if (!running() || bytes.isEmpty())
        return;
    const quint32 now = m_clock.tickCount();
    if (m_phase == Phase::Settling) {
        m_quietSince = now; // not quiet yet: dropped
        return;
    }
    m_piece += bytes;
    // m_piece is emptied whenever a piece ends, while m_seen keeps growing until the next send(),
    // so the record of the try also holds bytes that were no valid answer.
    m_seen += bytes;
    m_lastByteAt = now;
    // A full piece is judged at once, so a line that never pauses cannot make it grow without end.
    if (m_piece.size() >= ReplyFraming::kLongestReplyBytes)
        pieceEnded(now);
}

void ModuleDetector::poll()
{
    if (!running())
        return;
    if (!m_port.Connected()) {
        finish(Outcome::PortClosed);
        return;
    }
    const quint32 now = m_clock.tickCount();
    if (m_phase == Phase::Settling) {
        // A line that never falls quiet gets the frame all the same after the time-out.
        if (now - m_quietSince < kQuietMs && now - m_writtenAt <= quint32(m_timeoutMs))
            return;
        // The search never waits on a write: a frame gets its time on the line and a
        // little more. One that cannot leave (mode B without CTS) ends at once.
        const QByteArray frame = HexTextToBytes(removeSpaces(m_frame));
        const int limit = m_port.writeLimit();
        const int rate = qMax<qint32>(1, BaudCodeToRate(m_port.BaudRate()));
        m_port.setWriteLimit(qMin(limit, int(qsizetype(10) * frame.size() * 1000 / rate) + kWriteSlackMs));
        try {
            m_port.WriteStr(frame);
            m_port.setWriteLimit(limit);
        } catch (const ComPortError &) {
            m_port.setWriteLimit(limit);
            if (!m_port.Connected()) {
                finish(Outcome::PortClosed);
                return;
            }
            // A write the line does not take is no answer.
            if (m_port.flowControl() == FlowControl::fcHardware)
                m_result.modeBBlocked = true;
            unanswered();
            return;
        }
        m_phase = Phase::Collecting;
        m_writtenAt = m_clock.tickCount();
        return;
    }
    if (!m_piece.isEmpty() && now - m_lastByteAt >= kQuietMs)
        pieceEnded(now);
    else if (m_piece.isEmpty() && now - m_writtenAt > quint32(m_timeoutMs))
        unanswered();
}

void ModuleDetector::pieceEnded(quint32 now)
{
    QByteArray piece = m_piece;
    m_piece.clear();
    // The frame coming back as it went out is the line's echo, never the module's answer.
    if (takeEcho(&piece, HexTextToBytes(removeSpaces(m_frame))))
        m_result.echoed = true;
    const QByteArray reply = m_step == Step::Query ? queryReplyIn(piece) : textReplyIn(piece);
    if (!reply.isEmpty())
        answered(reply);
    else if (now - m_writtenAt > quint32(m_timeoutMs))
        unanswered();
}

void ModuleDetector::answered(const QByteArray &reply)
{
    if (m_step == Step::Query) {
        // Recorded before probe(), because its send() clears m_seen.
        m_result.tries.append({m_order.at(m_index), true, m_seen});
        m_result.setting = m_order.at(m_index);
        m_result.queryReply = reply;
        probe(Step::ProbeFirst);
        return;
    }
    const QString frame = m_probes.at(m_step == Step::ProbeFirst ? 0 : 1);
    // The order of the probes depends on the user's type, so the kind of answer is told from the
    // frame that was sent, not from the step.
    const bool text = frame == fixedFrame(FixedOp::Version, ModeType::KV);
    m_result.version = text ? VersionKind::Text : VersionKind::Numbers;
    try {
        m_result.versionText = decodeVersion(bytesToCompactHex(reply), text ? ModeType::KV : ModeType::QD_47A);
    } catch (const AppError &) {
        m_result.versionText.clear(); // answered, though not as three numbers
    }
    m_result.type = guessModuleType(m_result.queryReply, m_result.version, m_userType);
    finish(Outcome::Found);
}

// What silence means depends on the step: a query moves on to the next setting, the first probe to
// the second.
void ModuleDetector::unanswered()
{
    switch (m_step) {
    case Step::Query:
        m_result.tries.append({m_order.at(m_index), false, m_seen});
        ++m_index;
        beginTry();
        return;
    case Step::ProbeFirst:
        probe(Step::ProbeSecond);
        return;
    case Step::ProbeSecond:
        // The query was answered, so the setting counts as found even though the type rests on the
        // query's codes alone.
        m_result.type = guessModuleType(m_result.queryReply, VersionKind::None, m_userType);
        finish(Outcome::Found);
        return;
    }
}

void ModuleDetector::probe(Step step)
{
    m_step = step;
    send(m_probes.at(step == Step::ProbeFirst ? 0 : 1));
    changed();
}

void ModuleDetector::cancel()
{
    // After the end this does nothing, so a finished result keeps its outcome.
    if (running())
        finish(Outcome::Cancelled);
}

// The phase and outcome are set before changed() runs, so the progress callback already sees
// running() as false. After Found the line is left at the setting that answered.
void ModuleDetector::finish(Outcome outcome)
{
    m_phase = Phase::Idle;
    m_result.outcome = outcome;
    m_piece.clear();
    if ((outcome == Outcome::NotFound || outcome == Outcome::Cancelled) && m_port.Connected()) {
        // Nothing found: the line goes back to what it was.
        try {
            m_port.setFlowControl(m_oldModeB ? FlowControl::fcHardware : FlowControl::fcNone);
            m_port.setBaudRate(m_oldBaud);
        } catch (const ComPortError &) {
            // The port keeps the last setting tried; the next open sets it anew.
        }
    }
    changed();
}

void ModuleDetector::changed()
{
    if (m_onProgress)
        m_onProgress();
}

QString ModuleDetector::progressText() const
{
    const Result &r = m_result;
    switch (r.outcome) {
    case Outcome::Running:
        if (m_step == Step::Query && m_index < m_order.size()) {
            const LineSetting s = m_order.at(m_index);
            return QStringLiteral("自动识别：正在尝试%1bps、模式%2（%3/%4）…")
                .arg(s.baud)
                .arg(modeName(s.modeB))
                .arg(tryNumber())
                .arg(tryCount());
        }
        return QStringLiteral("自动识别：模块在%1bps、模式%2下应答，正在识别模块类型…")
            .arg(r.setting.baud)
            .arg(modeName(r.setting.modeB));
    case Outcome::Found: {
        QString text = QStringLiteral("自动识别完成：%1bps，模式%2").arg(r.setting.baud).arg(modeName(r.setting.modeB));
        if (r.type.toldApart)
            text += QStringLiteral("，模块类型%1").arg(r.type.type);
        else if (!r.type.type.isEmpty())
            text += QStringLiteral("，模块类型无法区分（%1），按%2")
                        .arg(r.type.candidates.join(QStringLiteral("、")), r.type.type);
        else if (!r.type.candidates.isEmpty())
            text += QStringLiteral("，模块类型可能是%1").arg(r.type.candidates.join(QStringLiteral("或")));
        else
            text += QStringLiteral("，回复的参数不符合任何模块类型");
        return text;
    }
    case Outcome::NotFound:
        if (r.echoed)
            return QStringLiteral("自动识别失败：") + lineEchoesText();
        if (r.modeBBlocked)
            return QStringLiteral("自动识别失败：各波特率和USB模式下模块都没有响应（") + modeBBlockedText()
                + QStringLiteral("）");
        return QStringLiteral("自动识别失败：各波特率和USB模式下模块都没有响应");
    case Outcome::PortClosed:
        return QStringLiteral("自动识别中止：端口已关闭");
    case Outcome::Cancelled:
        return QStringLiteral("自动识别已取消");
    }
    return QString();
}
