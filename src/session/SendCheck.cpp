#include "session/SendCheck.h"

#include "core/Clock.h"
#include "core/DiagLog.h"
#include "core/Pub.h"
#include "protocol/HexCodec.h"
#include "session/ModuleSession.h"
#include "session/Panels.h"
#include "session/Replies.h"

#include <QStringList>

namespace {

const QString kQueryBegin = QStringLiteral("QueryBegin");

QByteArray bytesOf(const QString &spaced)
{
    return HexTextToBytes(removeSpaces(spaced));
}

} // namespace

QString sendCheckRefusal(const QByteArray &bytes)
{
    // A good frame is 18 bytes long: its command byte is there to look at.
    if (settingsFrameShape(bytes) == FrameShape::Frame && (quint8(bytes.at(1)) == 0x5A || quint8(bytes.at(1)) == 0x5E))
        return QString();
    return QStringLiteral("发送并核对只用于完整的设置命令字（18字节，AA 5A或AA 5E开头，校验码正确）");
}

SendCheck::SendCheck(Pub &pub, ModuleSession &session, ModulePanel &panel, Clock &clock)
    : m_pub(pub), m_session(session), m_panel(panel), m_clock(clock)
{
    // The session keeps a callback holding this object's address, so the object must stay in place
    // while the session can report replies.
    m_session.setReplyObserver([this](const QString &reply) { replyTaken(reply); });
}

void SendCheck::start()
{
    cancel();
    const QByteArray frame = bytesOf(m_panel.cmd1Text());
    if (const QString refusal = sendCheckRefusal(frame); !refusal.isEmpty()) {
        m_panel.setStatusMessage(refusal);
        return;
    }
    const QString frameText = m_panel.cmd1Text();
    m_session.btn_SandClick(); // a failing write ends the check here
    m_frame = frame;
    m_frameText = frameText;
    m_sentAt = m_clock.tickCount();
    m_confirmed = false;
    m_replied = false;
    m_echoed = false;
    m_queryFrame.clear();
    m_readBack.clear();
    m_step = Step::Confirming;
}

void SendCheck::cancel()
{
    m_step = Step::Idle;
}

void SendCheck::replyTaken(const QString &reply)
{
    QByteArray bytes = bytesOf(reply);
    // The frame just sent coming back is the line's echo, never the module's answer.
    if (m_step != Step::Idle && takeEcho(&bytes, m_step == Step::Confirming ? m_frame : m_queryFrame)) {
        m_echoed = true;
        if (bytes.isEmpty())
            return;
    }
    if (m_step == Step::Confirming && !confirmationIn(bytes).isEmpty()) {
        m_confirmed = true;
    } else if (m_step == Step::Querying && m_pub.pub_Pending == kQueryBegin) {
        m_replied = true;
        m_readBack = queryReplyIn(bytes);
    }
}

void SendCheck::afterTick()
{
    switch (m_step) {
    case Step::Idle:
        return;
    case Step::Confirming:
        // The confirmation, or the reply time-out without one: the read-back decides.
        if (!m_confirmed && elapsedMs(m_clock.tickCount(), m_sentAt) <= ReplyFraming::kTimeoutMs) {
            m_panel.setStatusMessage(QStringLiteral("发送并核对：等待模块确认…"));
            return;
        }
        if (!m_pub.pub_Pending.isEmpty())
            return; // the send's own evaluation first
        m_step = Step::Querying;
        m_session.btn2Click();
        m_queryFrame = bytesOf(m_panel.cmd1Text()); // the query frame, as the button sent it
        m_panel.setStatusMessage(QStringLiteral("发送并核对：正在查询…"));
        return;
    case Step::Querying:
        if (m_pub.pub_Pending == kQueryBegin && !m_replied)
            return;
        if (!m_pub.pub_Pending.isEmpty() && m_pub.pub_Pending != kQueryBegin) {
            cancel(); // the user started something else
            return;
        }
        verdict();
        return;
    }
}

void SendCheck::verdict()
{
    m_step = Step::Idle;
    // The query showed its frame in the command field; the setting goes back there, so
    // that the check can be repeated.
    m_panel.setCmd1Text(m_frameText);
    const QString unconfirmed = m_confirmed ? QString() : QStringLiteral("（模块未确认设置）");
    if (!m_replied && !m_confirmed && m_echoed) {
        say(QStringLiteral("设置核对失败：") + lineEchoesText());
        return;
    }
    if (!m_replied) {
        say(QStringLiteral("设置核对失败：查询没有响应(点击红色问号查看硬件连接示意图)") + unconfirmed);
        return;
    }
    if (m_readBack.isEmpty()) {
        say(QStringLiteral("设置核对失败：回复不是查询的应答") + unconfirmed);
        return;
    }
    QStringList differ;
    for (const Mismatch &m : settingMismatches(m_pub, m_frame, m_readBack, m_pub.pub_ModeType))
        differ << m.text();
    if (differ.isEmpty())
        say(QStringLiteral("设置已核对：一致") + unconfirmed);
    else
        say(QStringLiteral("设置已核对：不一致，") + differ.join(QStringLiteral("；")) + unconfirmed);
}

void SendCheck::say(const QString &text)
{
    m_panel.setStatusMessage(text);
    m_panel.addNoteLine(text);
    WriteLog(m_pub, QStringLiteral("★") + text);
}
