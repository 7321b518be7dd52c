#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class ComPort;
class QEventLoop;
class QTimer;

// One frame out, one reply back, over the serial component, framed as the window
// frames replies: a reply is complete once 100 ms have passed without a byte; no
// byte within 500 ms of the write is no answer; a line that never pauses is cut
// into replies of 1024 bytes. The window sees a reply at the first tick after such
// a pause (100 to 200 ms); here a timer restarted by every byte sees it at 100 ms.
//
// Runs the event loop while it waits, so the serial component can deliver.
class ModuleLink : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Answered,    // reply holds the bytes of one reply
        Silent,      // nothing came within the time-out
        Lost,        // the adapter went away (the port is closed)
        Interrupted, // interrupt() was called
        WriteFailed  // the write raised an error; error holds its text
    };
    struct Exchange {
        Outcome outcome = Outcome::Silent;
        QByteArray reply;
        QString error;
        bool written = false; // the frame went out
        qint64 replyMs = -1; // from the end of the write to the complete reply
    };

    explicit ModuleLink(ComPort &port, QObject *parent = nullptr);

    // Drops what is still queued from earlier, writes the frame and waits for its reply.
    Exchange exchange(const QByteArray &frame);

    // Waits ms milliseconds with the event loop running; false when interrupted
    // (or when the adapter went away meanwhile, if stopOnLoss).
    bool wait(int ms, bool stopOnLoss = false);

    // Ends the exchange or wait under way, and every later one at once.
    void interrupt();
    bool interrupted() const { return m_interrupted; }

    // The reason the component gave for the last loss of the adapter.
    QString lossReason() const { return m_lossReason; }

private:
    void onBytes(int count);
    void onLost(const QString &reason);
    void finish(Outcome outcome);
    void runLoop();

    ComPort &m_port;
    QEventLoop *m_loop = nullptr;
    bool m_done = true;        // the exchange or wait under way has its outcome
    bool m_collecting = false; // received bytes belong to the exchange
    bool m_stopOnLoss = false;
    bool m_interrupted = false;
    Outcome m_outcome = Outcome::Silent;
    QByteArray m_reply;
    QString m_lossReason;
    QElapsedTimer m_sinceWrite;
    QTimer *m_silence = nullptr;
    QTimer *m_timeout = nullptr;
};
