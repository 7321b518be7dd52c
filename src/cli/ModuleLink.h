#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class Clock;
class ComPort;
class Waiter;

// One frame out, one reply back, over the serial component, framed as the window
// frames replies: bytes end a piece once 100 ms have passed without one; a line that
// never pauses is cut into pieces of 1024 bytes. The window sees a reply at the first
// tick after such a pause (100 to 200 ms); here a timer restarted by every byte sees
// it at 100 ms.
//
// Before the frame goes out the line must have been quiet for 100 ms (what comes
// meanwhile is dropped), so that a late answer to an earlier frame is over; a line
// that has been quiet that long already (a port just opened, whose input was dropped;
// an answer that ended with its 100 ms of quiet) gets the frame at once. After
// the write each piece is offered to the exchange's taker, which takes the reply out
// of it or refuses it (a late confirmation where a query's answer is wanted); refused
// pieces are kept apart and the wait goes on until the time-out. A piece under way
// when the time-out passes is still offered once it ends. The frame itself coming
// back (a line that echoes: a loopback jumper, an RS-485 adapter) is never an answer:
// it is taken off the front of a piece and the wait goes on.
//
// An answer counts only if it began before the time-out. After a time-out the link
// waits until the line has been quiet for as long as the time-out again and throws away
// what came meanwhile, so that a late answer is never taken for the next frame's; the
// exchange then says the module answered late.
//
// Its times are the clock's, and it passes them with the waiter: the program's runs the
// event loop, so the serial component can deliver; a test's moves a fake clock on.
class ModuleLink : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Answered,    // reply holds what the taker took
        Silent,      // nothing came within the time-out
        Unfit,       // bytes came, none of them a reply the taker took; reply holds the first piece
        Late,        // nothing before the time-out, but an answer after it (thrown away)
        Echo,        // only the frame itself came back: the line echoes, no module answered
        Lost,        // the adapter went away (the port is closed)
        Interrupted, // interrupt() was called
        WriteFailed  // the write raised an error; error holds its text
    };
    struct Exchange {
        Outcome outcome = Outcome::Silent;
        QByteArray reply;
        QList<QByteArray>
            ignored; // bytes after the write that were not taken, piece by piece (Late: the late ones last)
        QString error;
        bool written = false; // the frame went out
        bool echoed = false;  // the frame came back as the line's echo
        qint64 replyMs = -1;  // from the end of the write to the complete reply
    };
    // The reply in one piece of received bytes; empty when the piece holds none.
    using Taker = std::function<QByteArray(const QByteArray &piece)>;

    ModuleLink(ComPort &port, Clock &clock, Waiter &waiter, QObject *parent = nullptr);

    // How long after the write a reply may begin (500 ms unless set).
    void setTimeout(int ms);
    int timeout() const { return m_timeoutMs; }

    // Waits for a quiet line, writes the frame and waits for its reply: the first
    // piece that take accepts (without take: the first piece).
    Exchange exchange(const QByteArray &frame, const Taker &take = {});

    // Waits ms milliseconds with the event loop running; false when interrupted
    // (or when the adapter went away meanwhile, if stopOnLoss).
    bool wait(int ms, bool stopOnLoss = false);

    // Ends the exchange or wait under way, and every later one at once.
    void interrupt();
    bool interrupted() const { return m_interrupted; }

    // The reason the component gave for the last loss of the adapter.
    QString lossReason() const { return m_lossReason; }

private:
    enum class Phase {
        Idle,       // received bytes are dropped
        Settling,   // before the write: every byte restarts the quiet time
        Collecting, // after the write: bytes make up pieces
        Trailing,   // after a time-out with no answer: bytes are late, thrown away
        Waiting     // wait(): bytes are dropped
    };

    void onBytes(int count);
    void onLost(const QString &reason);
    void pieceEnded();
    void timedOut();
    void endTrailing();
    void finish(Outcome outcome);
    void run(Phase phase, int timeoutMs);
    // Runs what is due by now, earliest first.
    void passTime();
    // Reads and drops what waits in the input queue; whether anything did.
    bool drainQueue();
    // No byte has come for 100 ms (or none at all).
    bool lineQuiet();

    ComPort &m_port;
    Clock &m_clock;
    Waiter &m_waiter;
    Phase m_phase = Phase::Idle;
    bool m_done = true; // the phase under way has its outcome
    bool m_stopOnLoss = false;
    bool m_interrupted = false;
    bool m_timeoutPassed = false;
    bool m_echoed = false;
    bool m_late = false;
    QByteArray m_lateBytes;
    QByteArray m_sent;
    int m_timeoutMs;
    Outcome m_outcome = Outcome::Silent;
    Taker m_take;
    QByteArray m_piece;
    QByteArray m_reply;
    QList<QByteArray> m_ignored;
    QString m_lossReason;
    quint32 m_writtenAt = 0;
    std::optional<quint32> m_lastBytesAt; // when bytes last came, in any phase
    // When each wait ends, on the clock: the pause that ends a piece (or the settling),
    // the time-out, and the quiet that ends the wait after a time-out.
    std::optional<quint32> m_silenceAt;
    std::optional<quint32> m_timeoutAt;
    std::optional<quint32> m_trailQuietAt;
};
