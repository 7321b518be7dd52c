#pragma once
#include "protocol/FrameTable.h"
#include "session/Panels.h"

#include <QString>

#include <functional>
#include <initializer_list>

struct Pub;
class Clock;
class ComPort;

// How replies are framed, for the window's tick and the command line alike.
namespace ReplyFraming {
// The tick: a reply is complete once a whole tick has passed without bytes.
inline constexpr int kTickMs = 100;
// A version read or a query without an answer has failed after this time.
inline constexpr quint32 kTimeoutMs = 500;
// A line that never pauses is taken in replies of this many bytes (the input queue).
inline constexpr int kLongestReplyBytes = 1024;
} // namespace ReplyFraming

// The most received text the accumulator takes before the serial component is asked
// to hold further input: 1 MiB of bytes as spaced hex text, more than the tick lists
// in one go. The tick releases it when it has listed enough.
inline constexpr qsizetype kRecBacklogChars = 3 * 1024 * 1024;

// Whether received bytes wait to be listed beyond kRecBacklogChars, or log lines wait
// for the log's writer beyond what it takes up (logBacklogged).
bool receiveBacklogged(const Pub &pub);

// Status message of a send that is refused as too long.
QString sendTooLongText(int bytes, int limit);

// The module operations, the command builder and the 100 ms response tick, working
// on the program-wide values, the serial component, the clock and the window's panel.
// Operation methods let the serial component's errors propagate; the window's guard
// shows them. Nothing is changed when a write fails.
class ModuleSession {
public:
    ModuleSession(Pub &pub, ComPort &port, Clock &clock, ModulePanel &panel);

    // Fixed operations: query, version read, factory reset, restart (星KV only).
    void btn2Click();
    void btn3Click();
    void btn6Click();
    void btn_ResetClick();

    // Sends the command field as it stands (spaces removed, not validated). A send
    // longer than maxSendBytes at the port's speed is not written: the status message
    // says so (sendTooLongText) and nothing else changes.
    void btn_SandClick();
    // chk_Auto changed: the repeat starts counting from now and holds btn_Sand.
    void chk_AutoClick(bool checked);
    // Saves the traffic list to DataSave.txt in the program directory.
    void btn5Click();

    // Command builder and checksum tool.
    void btn4Click();
    void btn7Click();

    // Field checks; they report in the status message and change nothing else.
    void edt_NodeIDExit();
    void edt_NetIDClick();
    void edt_XDExit();
    void edt_UserDefExit();

    // The 100 ms tick: shake the question mark, clear an old status message, show the
    // port state, complete a reply, evaluate the pending operation, repeat the send.
    void M1Timer();

    // Received bytes, as the receive path read them, go into the accumulator the tick
    // completes replies from (pub_RecBuffer, as spaced hex text); the accumulator as it
    // stands then.
    const QString &addReceived(const QByteArray &bytes);

    // Path of the saved traffic list.
    QString dataSavePath() const;

    // Called with each reply the tick completes (spaced hex text, as pub_RecSuccess
    // gets it), before the pending operation takes it; for checks that follow an
    // operation's replies without changing how the tick treats them.
    void setReplyObserver(std::function<void(const QString &reply)> observer) { m_replyObserver = std::move(observer); }

private:
    void runFixed(FixedOp op, const QString &tag, std::initializer_list<ReadOut> labels, const QString &logText);
    void resetLabel(ReadOut label);
    void completeReply();
    // Lists a complete reply, shows it in eCmd_2 and makes it pub_RecSuccess.
    void takeReply(const QString &reply);
    void evaluatePending(quint32 now);
    void evaluateVersion(quint32 now);
    void evaluateQuery(quint32 now);
    void automaticRepeat(quint32 now);
    void addFrameSentLine(const QString &text);

    Pub &m_pub;
    ComPort &m_port;
    Clock &m_clock;
    ModulePanel &m_panel;
    std::function<void(const QString &)> m_replyObserver;
};
