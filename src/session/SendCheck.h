#pragma once
#include <QByteArray>
#include <QString>

class Clock;
class ModulePanel;
class ModuleSession;
struct Pub;

// "发送并核对": the setting frame in the command field goes out as the send button
// sends it; once the module has confirmed it (or not within the reply time-out) the
// settings are queried as the query button does, and the status message says whether
// the module now holds the frame's values: "设置已核对：一致", or which field differs.
// The send and the query run as their buttons run them (their traffic lines, labels, log); this
// only watches their replies and says the verdict after the tick has evaluated them, in
// the status bar and as a line of the traffic list. Then the setting frame is back in the
// command field, where the query had put its own.
class SendCheck {
public:
    SendCheck(Pub &pub, ModuleSession &session, ModulePanel &panel, Clock &clock);

    // Checks that the command field holds a whole setting frame (18 bytes, AA 5A or
    // AA 5E, a right checksum) and sends it; otherwise only says why not. A failing
    // write propagates, as the send button's does, and nothing is checked.
    void start();
    // After every tick of the window: moves on and says the verdict.
    void afterTick();
    // Another operation was started: the check gives up quietly.
    void cancel();
    bool running() const { return m_step != Step::Idle; }

private:
    enum class Step { Idle, Confirming, Querying };
    void replyTaken(const QString &reply);
    void verdict();
    void say(const QString &text);

    Pub &m_pub;
    ModuleSession &m_session;
    ModulePanel &m_panel;
    Clock &m_clock;
    Step m_step = Step::Idle;
    QByteArray m_frame;
    QString m_frameText; // the command field as it was sent
    quint32 m_sentAt = 0;
    bool m_confirmed = false;
    bool m_replied = false; // the query got any reply
    bool m_echoed = false;  // a frame came back as it went out
    QByteArray m_queryFrame;
    QByteArray m_readBack;
};

// The message for a text in the command field that is no whole setting frame; empty
// for one that is.
QString sendCheckRefusal(const QByteArray &bytes);
