#include "session/ModuleSession.h"

#include "core/BesideEventLoop.h"
#include "core/Clock.h"
#include "core/DiagLog.h"
#include "core/Pub.h"
#include "core/TextFile.h"
#include "profiles/ModuleTypes.h"
#include "protocol/CommandBuilder.h"
#include "protocol/HexCodec.h"
#include "protocol/ReplyDecode.h"
#include "serial/ComPort.h"

namespace {

const QString kQueryBegin = QStringLiteral("QueryBegin");
const QString kVerBegin = QStringLiteral("VerBegin");
const QString kDefultBegin = QStringLiteral("DefultBegin");
const QString kSendCmdBegin = QStringLiteral("SendCmdBegin");

constexpr quint32 kReplyTimeoutMs = ReplyFraming::kTimeoutMs;
constexpr quint32 kRepeatMs = 1000;
constexpr qint32 kStatusTicks = 20;
// The longest reply the tick holds back waiting for a pause, as spaced hex text.
constexpr qsizetype kLongestReplyChars = 3 * ReplyFraming::kLongestReplyBytes;
// The most such replies one tick takes: a backlog is listed over the next ticks, so
// no tick's work grows with it.
constexpr int kRepliesPerTick = 256;

} // namespace

ModuleSession::ModuleSession(Pub &pub, ComPort &port, Clock &clock, ModulePanel &panel)
    : m_pub(pub), m_port(port), m_clock(clock), m_panel(panel)
{
}

// --- module operations -------------------------------------------------------------

void ModuleSession::addFrameSentLine(const QString &text)
{
    m_panel.addTrafficLine(timeStampNow() + QStringLiteral(" Send:") + text);
}

void ModuleSession::resetLabel(ReadOut label)
{
    m_panel.setReadOutCaption(label, m_panel.readOutHint(label));
}

void ModuleSession::runFixed(FixedOp op, const QString &tag, std::initializer_list<ReadOut> labels,
                             const QString &logText)
{
    const QString frame = fixedFrame(op, m_pub.pub_ModeType);
    if (frame.isEmpty()) // no module type in force: there is no frame to send
        return;
    // A failing write ends here, before anything is shown or recorded.
    m_port.WriteStr(HexTextToBytes(removeSpaces(frame)));
    m_panel.setCmd1Text(frame);
    m_panel.setCmd2Text(QString());
    addFrameSentLine(frame);
    m_pub.pub_Pending = tag;
    m_pub.pub_PendingTick = widenTick(m_clock.tickCount());
    for (const ReadOut label : labels)
        resetLabel(label);
    WriteLog(m_pub, logText + frame);
}

void ModuleSession::btn2Click()
{
    runFixed(FixedOp::Query, kQueryBegin, {ReadOut::A, ReadOut::B, ReadOut::C, ReadOut::D, ReadOut::E},
             QStringLiteral("★查询当前设置"));
}

void ModuleSession::btn3Click()
{
    runFixed(FixedOp::Version, kVerBegin, {ReadOut::F}, QStringLiteral("★读取版本"));
}

void ModuleSession::btn6Click()
{
    runFixed(FixedOp::FactoryReset, kDefultBegin,
             {ReadOut::A, ReadOut::B, ReadOut::C, ReadOut::D, ReadOut::E, ReadOut::F}, QStringLiteral("★恢复出厂设置"));
}

void ModuleSession::btn_ResetClick()
{
    if (m_pub.pub_ModeType != ModeType::KV)
        return;
    // The module's answer after a restart is evaluated like a version reply.
    runFixed(FixedOp::Restart, kVerBegin, {ReadOut::F}, QStringLiteral("★读取版本"));
}

void ModuleSession::btn_SandClick()
{
    const QString text = m_panel.cmd1Text();
    const QByteArray bytes = HexTextToBytes(removeSpaces(text));
    // A send longer than the line carries before the write time-out could only fail
    // after holding the window; it is refused at once and nothing else changes.
    const int limit = maxSendBytes(m_port.BaudRate());
    if (bytes.size() > limit) {
        const QString message = sendTooLongText(int(bytes.size()), limit);
        m_panel.setStatusMessage(message);
        WriteLog(m_pub, message);
        return;
    }
    m_port.WriteStr(bytes);
    m_panel.setCmd2Text(QString());
    addFrameSentLine(text);
    m_pub.pub_Pending = kSendCmdBegin;
    m_pub.pub_PendingTick = widenTick(m_clock.tickCount());
    WriteLog(m_pub, QStringLiteral("★手动发送命令：") + text);
}

void ModuleSession::chk_AutoClick(bool checked)
{
    if (checked)
        m_pub.pub_AutoTick = widenTick(m_clock.tickCount());
    m_panel.setSendEnabled(!checked);
}

QString sendTooLongText(int bytes, int limit)
{
    return QStringLiteral("命令过长未发送：%1字节，当前波特率下一次最多发送%2字节").arg(bytes).arg(limit);
}

bool receiveBacklogged(const Pub &pub)
{
    return pub.pub_RecBuffer.size() >= kRecBacklogChars || logBacklogged(pub);
}

const QString &ModuleSession::addReceived(const QByteArray &bytes)
{
    m_pub.pub_RecBuffer += BytesToHexText(bytes);
    return m_pub.pub_RecBuffer;
}

QString ModuleSession::dataSavePath() const
{
    return m_pub.pub_AppPath + QStringLiteral("DataSave.txt");
}

void ModuleSession::btn5Click()
{
    const QString path = dataSavePath();
    const QString text = m_panel.trafficText();
    // A long list takes a while to convert and write safely; the window goes on
    // meanwhile (repaints, the tick), as behind a modal dialog.
    runBesideEventLoop([&] { writeGbkTextLines(path, text); });
    m_panel.setStatusMessage(QStringLiteral("数据已经保存在：") + path);
}

// --- command builder and field checks ----------------------------------------------

void ModuleSession::btn4Click()
{
    WriteLog(m_pub, QStringLiteral("★准备生成命令字"));
    const BuiltCommand built = buildCommand(m_panel.builderFields());
    m_pub.pub_CmdField = built.items;
    m_panel.setCmd1Text(built.text);
    m_panel.setCmd2Text(QString());
    WriteLog(m_pub, QStringLiteral("★生成命令字：") + built.text);
}

void ModuleSession::btn7Click()
{
    const ChecksumResult result = checksumTool(m_panel.cmd1Text());
    for (const QString &line : result.trafficLines)
        m_panel.addTrafficLine(line);
    m_panel.setCmd2Text(QString());
    if (result.replaced)
        m_panel.setCmd1Text(result.cmd1);
    m_panel.setStatusMessage(result.status);
    WriteLog(m_pub, QStringLiteral("★生成校验码"));
}

void ModuleSession::edt_NodeIDExit()
{
    const QString message = checkNodeId(m_panel.builderFields().nodeId);
    if (!message.isEmpty())
        m_panel.setStatusMessage(message);
}

void ModuleSession::edt_NetIDClick()
{
    const QString message = checkNetId(m_panel.builderFields().netId);
    if (!message.isEmpty())
        m_panel.setStatusMessage(message);
}

void ModuleSession::edt_XDExit()
{
    const QString message = checkChannel(m_panel.builderFields().channel, m_pub.pub_ModeType);
    if (!message.isEmpty())
        m_panel.setStatusMessage(message);
}

void ModuleSession::edt_UserDefExit()
{
    const QString message = checkUserDef(m_panel.builderFields().userDef);
    if (!message.isEmpty())
        m_panel.setStatusMessage(message);
}

// --- the response tick -------------------------------------------------------------

void ModuleSession::M1Timer()
{
    const quint32 now = m_clock.tickCount();

    // Step 1: the question mark moves 192 -> 194 -> 196 -> 192 while shown.
    if (m_panel.questVisible()) {
        const int left = m_panel.questLeft();
        if (left == 192)
            m_panel.setQuestLeft(194);
        else if (left == 194)
            m_panel.setQuestLeft(196);
        else if (left == 196)
            m_panel.setQuestLeft(192);
    }

    // Step 2: a status message that stood unchanged for 20 ticks is cleared.
    const QString status = m_panel.statusMessage();
    if (status != m_pub.pub_LastStatus) {
        m_pub.pub_LastStatus = status;
        m_pub.pub_StatusTicks = 1;
    } else {
        if (!status.isEmpty())
            ++m_pub.pub_StatusTicks;
        if (m_pub.pub_StatusTicks > kStatusTicks) {
            m_pub.pub_StatusTicks = 1;
            m_panel.setStatusMessage(QString());
        }
    }

    // Step 3: port state.
    if (m_port.Connected())
        m_panel.setPortLabel(m_port.Port() + QStringLiteral(" 已经打开"));
    else
        m_panel.setPortLabel(QStringLiteral("端口未打开"));

    // The log lines of the last 100 ms go to the log's file before anything here can fail.
    logTick(m_pub);
    if (!receiveBacklogged(m_pub))
        m_port.holdInput(false);

    completeReply();      // step 4
    evaluatePending(now); // step 5
    automaticRepeat(now); // step 6
}

void ModuleSession::completeReply()
{
    if (m_pub.pub_RecBuffer.size() >= kLongestReplyChars) {
        // A line that never pauses for a tick would otherwise hold one reply without
        // end: the accumulator and its single traffic line would grow until the list
        // can no longer lay it out, and the window would freeze. Every full 1024 bytes
        // (what the component's input queue holds) are taken as replies of their own,
        // in order, up to kRepliesPerTick at a time; the rest waits for the next tick,
        // a part shorter than 1024 bytes for its pause as usual.
        const QString stamp = timeStampNow();
        QStringList lines;
        qsizetype at = 0;
        while (m_pub.pub_RecBuffer.size() - at >= kLongestReplyChars && lines.size() < kRepliesPerTick) {
            m_pub.pub_RecSuccess = m_pub.pub_RecBuffer.mid(at, kLongestReplyChars);
            lines.append(stamp + QStringLiteral("█Rec:") + m_pub.pub_RecSuccess);
            WriteLog(m_pub, QStringLiteral("pub_RecSuccess获值") + m_pub.pub_RecSuccess);
            at += kLongestReplyChars;
        }
        m_pub.pub_RecBuffer.remove(0, at);
        m_panel.addTrafficLines(lines);
        m_panel.setCmd2Text(m_pub.pub_RecSuccess); // the last of them, as if taken one by one
        // Longer than any rest, so the next tick sees a change and forgets the reply.
        m_pub.pub_RecLast = m_pub.pub_RecSuccess;
        if (!receiveBacklogged(m_pub))
            m_port.holdInput(false);
        return;
    }
    if (m_pub.pub_RecBuffer != m_pub.pub_RecLast) {
        // Bytes arrived since the last tick, or a reply was taken at the last tick.
        m_pub.pub_RecLast = m_pub.pub_RecBuffer;
        m_pub.pub_RecSuccess.clear();
        WriteLog(m_pub, QStringLiteral("pub_RecSuccess置空"));
    } else if (!m_pub.pub_RecBuffer.isEmpty()) {
        // Nothing arrived for a whole tick: the reply is complete.
        takeReply(m_pub.pub_RecBuffer);
        m_pub.pub_RecBuffer.clear();
    }
}

void ModuleSession::takeReply(const QString &reply)
{
    m_panel.addTrafficLine(timeStampNow() + QStringLiteral("█Rec:") + reply);
    m_panel.setCmd2Text(reply);
    m_pub.pub_RecSuccess = reply;
    WriteLog(m_pub, QStringLiteral("pub_RecSuccess获值") + m_pub.pub_RecSuccess);
    if (m_replyObserver)
        m_replyObserver(reply);
}

void ModuleSession::evaluatePending(quint32 now)
{
    const QString &pending = m_pub.pub_Pending;
    if (pending == kVerBegin) {
        evaluateVersion(now);
    } else if (pending == kQueryBegin) {
        evaluateQuery(now);
    } else if (pending == kDefultBegin) {
        m_pub.pub_Pending.clear();
        m_panel.setStatusMessage(QStringLiteral("恢复出厂设置发出，请查看返回信息"));
        m_pub.pub_RecSuccess.clear();
    } else if (pending == kSendCmdBegin) {
        m_pub.pub_Pending.clear();
        m_panel.setStatusMessage(QStringLiteral("自定义设置发出，请查看返回信息"));
        m_pub.pub_RecSuccess.clear();
    }
}

void ModuleSession::evaluateVersion(quint32 now)
{
    if (elapsedMs(now, m_pub.pub_PendingTick) > kReplyTimeoutMs) {
        m_pub.pub_Pending.clear();
        m_panel.setStatusMessage(QStringLiteral("版本读取失败，模块没有响应(点击红色问号查看硬件连接示意图)"));
        resetLabel(ReadOut::F);
        m_panel.setQuestVisible(true);
    }
    if (m_pub.pub_RecSuccess.isEmpty())
        return;
    m_pub.pub_RecSuccess = removeSpaces(m_pub.pub_RecSuccess);
    QString version;
    try {
        version = decodeVersion(m_pub.pub_RecSuccess, m_pub.pub_ModeType);
    } catch (...) {
        // A reply that cannot be read as a version is dropped at once, so no later
        // tick can offer it again; the read stays pending and can still time out.
        m_pub.pub_RecSuccess.clear();
        throw;
    }
    if (versionIsText(m_pub.pub_ModeType))
        m_panel.addTrafficLine(timeStampNow() + QStringLiteral("□Rec:") + version);
    m_panel.setReadOutCaption(ReadOut::F, m_panel.readOutHint(ReadOut::F) + version);
    m_panel.setStatusMessage(QStringLiteral("读取模块版本完成."));
    m_pub.pub_RecSuccess.clear();
    m_pub.pub_Pending.clear();
    m_panel.setQuestVisible(false);
}

void ModuleSession::evaluateQuery(quint32 now)
{
    if (elapsedMs(now, m_pub.pub_PendingTick) > kReplyTimeoutMs) {
        m_pub.pub_Pending.clear();
        m_panel.setStatusMessage(QStringLiteral("查询失败，模块没有响应(点击红色问号查看硬件连接示意图)"));
        resetLabel(ReadOut::F);
        m_panel.setQuestVisible(true);
    }
    if (m_pub.pub_RecSuccess.isEmpty())
        return;
    m_pub.pub_RecSuccess = removeSpaces(m_pub.pub_RecSuccess);
    const QueryReadOut r = decodeQuery(m_pub, m_pub.pub_RecSuccess, m_pub.pub_ModeType);
    const auto show = [this](ReadOut label, const QString &value) {
        m_panel.setReadOutCaption(label, m_panel.readOutHint(label) + value);
    };
    show(ReadOut::A, r.moduleId);
    show(ReadOut::B, r.netId);
    show(ReadOut::C, r.power);
    show(ReadOut::D, r.baud);
    show(ReadOut::E, r.channel);
    m_panel.setStatusMessage(QStringLiteral("查询完成."));
    m_pub.pub_RecSuccess.clear();
    m_panel.setQuestVisible(false);
    m_pub.pub_Pending.clear();
}

void ModuleSession::automaticRepeat(quint32 now)
{
    if (!m_pub.pub_Pending.isEmpty() || m_panel.questVisible() || !m_panel.autoChecked()
        || elapsedMs(now, m_pub.pub_AutoTick) <= kRepeatMs)
        return;
    m_pub.pub_AutoTick = widenTick(now);
    try {
        btn_SandClick();
    } catch (const AppError &e) {
        // A failing port would otherwise raise an error every second while the user
        // tries to reach the check box: stop the repeat and say why, once.
        m_panel.setAutoChecked(false);
        m_panel.setStatusMessage(QStringLiteral("自动发送已停止：") + e.text());
        WriteLog(m_pub, QStringLiteral("自动发送已停止：") + e.text());
    }
}
