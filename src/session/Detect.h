#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Clock;
class ComPort;

// Finding the line settings a module answers at: the adapter modes A and B and the
// line speeds, 9600 bit/s first (the speed modules are set up at), then 600 to 38400.
// At each the query frame goes out; the first good query answer (an 18-byte frame
// with command 5C and a right checksum) ends the search. Then the version frames of
// both kinds go out, since their answers tell 星KV from the other two types.

// One setting of the line to try.
struct LineSetting {
    int baud = 9600;
    bool modeB = false;
    bool operator==(const LineSetting &o) const { return baud == o.baud && modeB == o.modeB; }
};

// The line speeds in the order they are tried.
QList<int> detectSpeeds();
// Every setting in the order tried: each speed in both modes, the mode given first.
QList<LineSetting> detectOrder(bool modeBFirst);

// How the module answered the version reads.
enum class VersionKind {
    None,   // neither version frame was answered
    Text,   // the 星KV frame (59) was answered with text
    Numbers // the QD_47A and 星KVL frame (5D) was answered with bytes
};

// What the replies tell about the module type.
struct TypeGuess {
    QStringList candidates; // the types the replies fit, in the order QD_47A, 星KVL, 星KV
    QString type;           // the only candidate; else the user's type when it fits; else empty
    bool toldApart = false; // exactly one candidate
};

// Types fit when the version answer is of their kind and the query answer's codes lie
// in their ranges (power, channel; 星KVL's air rate is always 9600 bit/s).
TypeGuess guessModuleType(const QByteArray &queryReply, VersionKind version, const QString &userType);
// Whether the version answer rules a type out: text is 星KV's kind, numbers the other two's.
bool versionRulesOut(VersionKind version, const QString &type);

// The search itself, driven by its caller: the caller hands it every byte it reads
// from the port while the search runs and calls poll() at least every 100 ms (the
// window from its tick, the command line from a short timer). It never waits: the
// window stays usable meanwhile. The port must be open; the search changes its speed
// and mode, and leaves them at the setting found, or as they were when nothing is.
class ModuleDetector {
public:
    enum class Outcome {
        Running,
        Found,      // the module answered at result().setting
        NotFound,   // no setting brought an answer
        PortClosed, // the port closed (adapter pulled out, closed by the user)
        Cancelled
    };
    struct Try {
        LineSetting setting;
        bool answered = false;
        QByteArray bytes; // what came back, if anything
    };
    struct Result {
        Outcome outcome = Outcome::Running;
        LineSetting setting;   // Found: where the module answered
        QByteArray queryReply; // Found: its answer to the query
        VersionKind version = VersionKind::None;
        QString versionText; // the version as the type found shows it, when answered
        TypeGuess type;
        QList<Try> tries;
        bool echoed = false;       // a frame came back as it went out: the line echoes
        bool modeBBlocked = false; // a frame could not leave in mode B (CTS not wired)
    };

    ModuleDetector(ComPort &port, Clock &clock);

    // How long after a write its answer may take to begin (500 ms unless set).
    void setReplyTimeout(int ms) { m_timeoutMs = ms; }
    // Called after every change: a new setting tried, the type probed, the end.
    void setOnProgress(std::function<void()> f) { m_onProgress = std::move(f); }

    // Starts with the user's module type (its query frame is sent) and mode.
    void start(const QString &userType, bool userModeB);
    void received(const QByteArray &bytes);
    void poll();
    void cancel();

    bool running() const { return m_result.outcome == Outcome::Running && m_phase != Phase::Idle; }
    const Result &result() const { return m_result; }

    // The status text of the search now: the setting being tried, or the outcome.
    QString progressText() const;
    // The position of the setting tried now (from 1) and the number of settings.
    int tryNumber() const { return m_index + 1; }
    int tryCount() const { return int(m_order.size()); }

private:
    enum class Phase { Idle, Settling, Collecting };
    enum class Step { Query, ProbeFirst, ProbeSecond };
    void beginTry();
    void send(const QString &frame);
    void pieceEnded(quint32 now);
    void answered(const QByteArray &reply);
    void unanswered();
    void probe(Step step);
    void finish(Outcome outcome);
    void changed();

    ComPort &m_port;
    Clock &m_clock;
    std::function<void()> m_onProgress;
    int m_timeoutMs = 500;

    QString m_userType;
    quint8 m_oldBaud = 0;
    bool m_oldModeB = false;
    QList<LineSetting> m_order;
    QList<int> m_refusedBauds;
    int m_index = 0;
    Step m_step = Step::Query;
    QList<QString> m_probes; // version frames in the order they go out

    Phase m_phase = Phase::Idle;
    QString m_frame; // the frame to send once the line is quiet
    quint32 m_quietSince = 0;
    quint32 m_writtenAt = 0;
    quint32 m_lastByteAt = 0;
    QByteArray m_piece;
    QByteArray m_seen; // all bytes after the write, for the record of the try
    Result m_result;
};

// The speed and mode as the command line's options name them: "--baud 9600 --mode A".
QString lineSettingOptions(const LineSetting &s);
