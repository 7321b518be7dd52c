/*
 * Opens the command line's serial port, exchanges frames with the module over it and turns what
 * went wrong into result names and messages. The fixed, setting and read-back exchanges of
 * PortSession all pass through exchange(), which adds what was sent and received to m_frames;
 * takeFrames() then hands that record over for the JSON report. The first opening and a reopening
 * take their settings from the same lineTarget(). An exchange that failed is worded in two steps:
 * exchangeStop() covers the port and interruption, unansweredStop() a module that did not reply in
 * time.
 */
#include "cli/CliSession.h"

#include "cli/CliOptions.h"
#include "cli/CliValues.h"
#include "core/Clock.h"
#include "core/Waiter.h"
#include "platform/SerialPlatform.h"
#include "protocol/HexCodec.h"
#include "serial/ComPortTexts.h"
#include "serial/PortNames.h"
#include "serial/SystemComPort.h"
#include "session/Replies.h"

#include <QFileInfo>
#include <QJsonObject>

QString openFailureText(const ComPort &port, const ComPortError &error)
{
    // The window's words for the reason; the system's text where the port knows no more.
    const OpenFailure f = port.lastOpenFailure();
    if (f.kind != OpenFailureKind::None)
        return openFailureReason(f);
    const QString reason = port.lastErrorReason();
    return reason.isEmpty() ? error.text() : reason;
}

namespace {

// The port, speed and mode of the command line.
ReopenTarget lineTarget(const CliOptions &o)
{
    // The speed code is looked up by name: a baud of 9600 becomes "br9600".
    return ReopenTarget{o.port, BaudNameToCode(QStringLiteral("br") + QString::number(o.baud)),
                        o.modeB ? FlowControl::fcHardware : FlowControl::fcNone};
}

} // namespace

QString openCliPort(ComPort &port, const CliOptions &options)
{
    const ReopenTarget target = lineTarget(options);
    // The setters stand inside the try as well, so a ComPortError from any of the four calls
    // becomes the message; other exceptions pass through.
    try {
        port.setFlowControl(target.flow);
        port.setPort(target.port);
        port.setBaudRate(target.speed);
        port.Open();
    } catch (const ComPortError &e) {
        return QStringLiteral("端口") + options.port + QStringLiteral("无法打开（") + openFailureText(port, e)
            + QStringLiteral("）");
    }
    return QString();
}

QString receivedText(const QByteArray &bytes)
{
    return BytesToHexText(bytes).trimmed();
}

QString portLostMessage(const QString &name, const QString &reason)
{
    return QStringLiteral("端口") + name + QStringLiteral("已断开")
        + (reason.isEmpty() ? QString() : QStringLiteral("（") + reason + QStringLiteral("）"));
}

ExchangeStop exchangeStop(const ModuleLink::Exchange &x, PortSession &session)
{
    // The outcomes that are no stop are listed instead of a default, so a compiler that checks
    // enum switches can point out a newly added one.
    switch (x.outcome) {
    case ModuleLink::Outcome::Lost:
        return {QStringLiteral("port_lost"), portLostMessage(session.name(), session.link().lossReason())};
    case ModuleLink::Outcome::Interrupted:
        return {QStringLiteral("interrupted"), QStringLiteral("已中断")};
    case ModuleLink::Outcome::WriteFailed: {
        // The time-out is recognised by its text: x.error must equal what writeFailedText() gives
        // for that error number, so rewording one side alone would lose the mode B hint.
        QString message =
            QStringLiteral("端口") + session.name() + QStringLiteral("发送失败（") + x.error + QStringLiteral("）");
        // In mode B a frame that never leaves waits for CTS: on the usual 4-wire
        // hook-up it is not wired.
        if (session.options().modeB && x.error == writeFailedText(errorNumberTimedOut()))
            message += QStringLiteral("：") + modeBBlockedText();
        return {QStringLiteral("write_failed"), message};
    }
    case ModuleLink::Outcome::Answered:
    case ModuleLink::Outcome::Silent:
    case ModuleLink::Outcome::Unfit:
    case ModuleLink::Outcome::Late:
    case ModuleLink::Outcome::Echo:
        break;
    }
    return {};
}

// An empty result does not mean success: Unfit, Lost and WriteFailed end in the default too, so
// the caller has to look at those separately.
ExchangeStop unansweredStop(const ModuleLink::Exchange &x, const QString &what, int timeoutMs)
{
    switch (x.outcome) {
    case ModuleLink::Outcome::Silent:
        return {QStringLiteral("no_answer"), what + QStringLiteral("，模块没有响应")};
    case ModuleLink::Outcome::Late:
        return {QStringLiteral("late_answer"),
                what + QStringLiteral("，模块没有在%1ms内应答（可用 --timeout 加长）").arg(timeoutMs)};
    case ModuleLink::Outcome::Echo:
        return {QStringLiteral("echo"), what + QStringLiteral("，") + lineEchoesText()};
    default:
        return {};
    }
}

bool samePortDevice(const QString &a, const QString &b)
{
    const auto device = [](const QString &name) {
        const QString path = resolvePortName(name).device;
        if (path.isEmpty())
            return name;
        // canonicalFilePath() is empty for a path that does not exist, such as an unplugged
        // adapter's; the unresolved path is compared then.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return canonical.isEmpty() ? path : canonical;
    };
    const Qt::CaseSensitivity cs =
        hostPortPlatform() == PortPlatform::Windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
    return device(a).compare(device(b), cs) == 0;
}

// Members are initialised in the order of their declaration, so m_ownClock must stay declared
// before m_clock, and m_port before m_link. The options are kept by reference and must outlive the
// session.
PortSession::PortSession(const CliOptions &options)
    : m_options(options), m_ownClock(std::make_unique<SystemClock>()), m_ownWaiter(std::make_unique<EventLoopWaiter>()),
      m_clock(*m_ownClock), m_port(createSystemComPort()),
      m_link(std::make_unique<ModuleLink>(*m_port, m_clock, *m_ownWaiter))
{
    m_link->setTimeout(options.timeoutMs);
}

// The session owns the port but only refers to the clock, which must outlive it; m_ownClock and
// m_ownWaiter stay null.
PortSession::PortSession(const CliOptions &options, std::unique_ptr<ComPort> port, Clock &clock, Waiter &waiter)
    : m_options(options), m_clock(clock), m_port(std::move(port)),
      m_link(std::make_unique<ModuleLink>(*m_port, clock, waiter))
{
    m_link->setTimeout(options.timeoutMs);
}

PortSession::~PortSession()
{
    // The link works on *m_port, so it goes before the port is closed.
    m_link.reset();
    m_port->Close();
}

QString PortSession::name() const
{
    return m_options.port;
}

bool PortSession::open(QString *message)
{
    const QString failure = openCliPort(*m_port, m_options);
    if (failure.isEmpty())
        return true;
    *message = failure;
    return false;
}

ReopenAttempt PortSession::reopen()
{
    // A port that is still open is left untouched and reported as opened.
    if (m_port->Connected())
        return ReopenAttempt{true, {}, {}};
    return reopenPort(*m_port, lineTarget(m_options));
}

ModuleLink::Exchange PortSession::exchange(const QByteArray &frame, const QString &text, const ModuleLink::Taker &take)
{
    const ModuleLink::Exchange x = m_link->exchange(frame, take);
    // The report shows text, not the bytes of frame, so callers must pass two forms of the same
    // frame. Ignored pieces are listed before the accepted reply.
    if (x.written)
        m_frames.append(QJsonObject{{QStringLiteral("sent"), text}});
    if (x.outcome == ModuleLink::Outcome::Unfit)
        m_frames.append(QJsonObject{{QStringLiteral("ignored"), receivedText(x.reply)}});
    for (const QByteArray &piece : x.ignored)
        m_frames.append(QJsonObject{{QStringLiteral("ignored"), receivedText(piece)}});
    if (x.outcome == ModuleLink::Outcome::Answered)
        m_frames.append(QJsonObject{{QStringLiteral("received"), receivedText(x.reply)}});
    return x;
}

ModuleLink::Exchange PortSession::exchangeFixed(FixedOp op)
{
    const QString frame = fixedFrame(op, m_options.type);
    ModuleLink::Taker take; // the factory reset's answer is shown as it comes
    if (op == FixedOp::Query)
        take = queryReplyIn;
    else if (op == FixedOp::Version || op == FixedOp::Restart)
        take = textReplyIn;
    return exchange(HexTextToBytes(removeSpaces(frame)), frame, take);
}

ModuleLink::Exchange PortSession::exchangeSetting(const QByteArray &frame, const QString &text)
{
    return exchange(frame, text, confirmationIn);
}

// The time is checked after each query, so one is sent even with a settle time of 0. If each
// silent query takes 500 ms and settleMs is 3000, the sixth is returned as Silent and *silences
// has grown by 5. The counter is added to, not reset, so the caller sets its start value.
ModuleLink::Exchange PortSession::readBack(int *silences)
{
    const quint32 start = m_clock.tickCount();
    for (;;) {
        const ModuleLink::Exchange x = exchangeFixed(FixedOp::Query);
        if (x.outcome != ModuleLink::Outcome::Silent
            || elapsedMs(m_clock.tickCount(), start) >= quint32(m_options.settleMs))
            return x;
        if (silences)
            ++*silences;
    }
}

QJsonArray PortSession::takeFrames()
{
    QJsonArray frames;
    // The swap leaves m_frames empty, so the next call returns only frames recorded since this
    // one.
    std::swap(frames, m_frames);
    return frames;
}
