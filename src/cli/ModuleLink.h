#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class ComPort;
class QEventLoop;
class QTimer;

// One frame out, one reply back, over the serial component, framed as the window
// frames replies: bytes end a piece once 100 ms have passed without one; a line that
// never pauses is cut into pieces of 1024 bytes. The window sees a reply at the first
// tick after such a pause (100 to 200 ms); here a timer restarted by every byte sees
// it at 100 ms.
//
// Before the frame goes out the line must have been quiet for 100 ms (what comes
// meanwhile is dropped), so that a late answer to an earlier frame is over. After
// the write each piece is offered to the exchange's taker, which takes the reply out
// of it or refuses it (a late confirmation where a query's answer is wanted); refused
// pieces are kept apart and the wait goes on until the time-out. A piece under way
// when the time-out passes is still offered once it ends.
//
// Runs the event loop while it waits, so the serial component can deliver.
class ModuleLink : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Answered,    // reply holds what the taker took
        Silent,      // nothing came within the time-out
        Unfit,       // bytes came, none of them a reply the taker took; reply holds the first piece
        Lost,        // the adapter went away (the port is closed)
        Interrupted, // interrupt() was called
        WriteFailed  // the write raised an error; error holds its text
    };
    struct Exchange {
        Outcome outcome = Outcome::Silent;
        QByteArray reply;
        QList<QByteArray> ignored; // bytes after the write that were not taken, piece by piece
        QString error;
        bool written = false; // the frame went out
        qint64 replyMs = -1;  // from the end of the write to the complete reply
    };
    // The reply in one piece of received bytes; empty when the piece holds none.
    using Taker = std::function<QByteArray(const QByteArray &piece)>;

    explicit ModuleLink(ComPort &port, QObject *parent = nullptr);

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
        Waiting     // wait(): bytes are dropped
    };

    void onBytes(int count);
    void onLost(const QString &reason);
    void pieceEnded();
    void finish(Outcome outcome);
    void run(Phase phase, int timeoutMs);
    void drainQueue();

    ComPort &m_port;
    QEventLoop *m_loop = nullptr;
    Phase m_phase = Phase::Idle;
    bool m_done = true; // the phase under way has its outcome
    bool m_stopOnLoss = false;
    bool m_interrupted = false;
    bool m_timeoutPassed = false;
    int m_timeoutMs;
    Outcome m_outcome = Outcome::Silent;
    Taker m_take;
    QByteArray m_piece;
    QByteArray m_reply;
    QList<QByteArray> m_ignored;
    QString m_lossReason;
    QElapsedTimer m_sinceWrite;
    QTimer *m_silence = nullptr;
    QTimer *m_timeout = nullptr;
};
