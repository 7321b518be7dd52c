#pragma once
#include "cli/ModuleLink.h"
#include "protocol/FrameTable.h"
#include "session/Reconnect.h"

#include <QJsonArray>
#include <QString>

#include <memory>

class Clock;
class ComPort;
class ComPortError;
class Waiter;
struct CliOptions;

// Why a port could not be opened, in the words the window uses ("权限不足",
// "被其他程序占用：minicom，进程号1234"); the component's error text when the port
// knows no reason.
QString openFailureText(const ComPort &port, const ComPortError &error);

// Sets up the component as the window's open button does (mode, name, speed) and
// opens the command line's port: empty when it opened, else the message that says
// which port and why.
QString openCliPort(ComPort &port, const CliOptions &options);

// The port of a command line and the link over it, with every frame that went out
// or came back, in order, for the JSON report.
class PortSession {
public:
    // The system's port, clock and event loop.
    explicit PortSession(const CliOptions &options);
    // The port given, on the clock and waiter given (tests: a simulated port, a fake clock).
    PortSession(const CliOptions &options, std::unique_ptr<ComPort> port, Clock &clock, Waiter &waiter);
    ~PortSession();

    // Sets up the component as the window's open button does (speed, USB mode) and
    // opens the port. On failure *message says which port and why.
    bool open(QString *message);
    // Opens again after a loss, quietly, as the window's automatic reconnection does;
    // opened when the port is open.
    ReopenAttempt reopen();

    // Sends a frame; text is how it is shown (its spaced hex text); take picks its
    // reply out of what comes (everything, without it).
    ModuleLink::Exchange exchange(const QByteArray &frame, const QString &text, const ModuleLink::Taker &take = {});
    // Sends the fixed frame of an operation for the module type of the command line:
    // a query takes only a query's answer, a version read or restart no settings frame.
    ModuleLink::Exchange exchangeFixed(FixedOp op);
    // Sends a setting frame; only a confirmation (5B) is taken as its reply.
    ModuleLink::Exchange exchangeSetting(const QByteArray &frame, const QString &text);
    // The query after a setting: sent again while it goes unanswered, until the
    // options' settle time has passed since the first (a module may restart after
    // taking its setting). *silences counts the queries that went unanswered.
    ModuleLink::Exchange readBack(int *silences = nullptr);

    // The frames so far as [{"sent": "AA 5C ..."}, {"received": "..."}], then forgets
    // them. Bytes that came after a frame but were not taken as its reply are
    // {"ignored": "..."}.
    QJsonArray takeFrames();

    ComPort &port() { return *m_port; }
    ModuleLink &link() { return *m_link; }
    Clock &clock() { return m_clock; }
    QString name() const;
    const CliOptions &options() const { return m_options; }

private:
    const CliOptions &m_options;
    std::unique_ptr<Clock> m_ownClock;
    std::unique_ptr<Waiter> m_ownWaiter;
    Clock &m_clock;
    std::unique_ptr<ComPort> m_port;
    std::unique_ptr<ModuleLink> m_link;
    QJsonArray m_frames;
};

// Why an exchange ended for the port or Ctrl+C rather than for the module: the
// report's result name and the message (port_lost, interrupted, write_failed); both
// empty for an exchange that was answered, silent or answered unfit.
struct ExchangeStop {
    QString result;
    QString message;
    bool stopped() const { return !message.isEmpty(); }
};
ExchangeStop exchangeStop(const ModuleLink::Exchange &x, PortSession &session);
// How the module failed to answer: nothing came (no_answer), an answer came after the
// time-out (late_answer), or only the frame itself came back (echo); empty for any
// other outcome. what is the command's failure ("查询失败").
ExchangeStop unansweredStop(const ModuleLink::Exchange &x, const QString &what, int timeoutMs);

// A received byte string as the window shows it, without the space after the last byte.
QString receivedText(const QByteArray &bytes);

// Whether two port names stand for the same device: the same device path once links
// are followed (on Windows, the same COM port in any case).
bool samePortDevice(const QString &a, const QString &b);

// The message for a port that went away: "端口<name>已断开（<reason>）".
QString portLostMessage(const QString &name, const QString &reason);
