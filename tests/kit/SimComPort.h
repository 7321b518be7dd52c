#pragma once
#include "serial/ComPortBase.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

// An in-memory serial component for tests, with the real one's rules (it shares
// them through ComPortBase: setPort while open reopens, setBaudRate applies at once,
// Close raises OnAfterClose), no event after Close, and switches to make it fail on
// purpose.
//
// Port names are matched without regard to letter case, as the Windows device
// namespace does ("com3" and "COM3" are the same port); the component's own name
// comparison (setPort with the current name does nothing) stays exact.
//
// Received data: inject() queues bytes and emits OnRxChar at once. Replies of the
// responder are never delivered inside WriteStr: they are queued and delivered by
// deliverPending(), which a test without an event loop calls itself, or from the
// event loop, which does the same soon after WriteStr has returned.
class SimComPort : public ComPortBase {
    Q_OBJECT
public:
    struct WriteRecord {
        QByteArray bytes;
        QString port;
        quint8 baudRate = 0;
        FlowControl flow = FlowControl::fcNone;
        qint64 timeoutMs = 0; // how long the write was allowed to take
    };
    struct OpenAttempt {
        QString port;
        quint8 baudRate = 0;
        FlowControl flow = FlowControl::fcNone;
        bool opened = false;
        QString error; // the error text when it failed
    };
    // Bytes written -> bytes the module answers (empty: no answer).
    using Responder = std::function<QByteArray(const QByteArray &written)>;

    explicit SimComPort(QObject *parent = nullptr);

    // --- what the machine offers
    void setAvailablePorts(const QStringList &names);
    void addAvailablePort(const QString &name);
    void removeAvailablePort(const QString &name);
    // The port exists but opening it fails with this error number (e.g. 13).
    void refusePort(const QString &name, int errorNumber);
    // The port is held by another program: opening fails with 16 (or 5 as on Windows).
    void holdPort(const QString &name, int errorNumber = 16);
    void releasePort(const QString &name);
    // Called at every attempt on an available, unrefused name; a non-zero result
    // refuses that attempt with the number returned.
    void setOpenGate(std::function<int(const QString &name)> gate);
    // Setting a different speed while this port is open fails.
    void failBaudRateOn(const QString &name, int errorNumber = 22);
    // Every write fails with "WriteFile function failed (Error: n)".
    void setFailWrites(bool on, int errorNumber = 5);
    // While the line runs in this mode a write never leaves: it fails once its time-out
    // has passed (the time-out it was given is recorded), as a mode-B write does on a
    // line without CTS.
    void setStallWritesIn(std::optional<FlowControl> mode) { m_stallIn = mode; }
    // The writes that stalled, with the time-out each was given.
    QList<qint64> stalledWrites;
    void setResponder(Responder responder);
    // What a refusal of this port says beyond its number: the group that may use the
    // device (permission), or what its lock file says (held).
    void setRefusalDetail(const QString &name, const QString &group, bool groupNotActive = false);
    void setLockDetail(const QString &name, const QString &lockFile, const LockHolder &holder);
    // The name users know for a port name, as on Linux ("com1" -> "ttyUSB0").
    void setKnownName(const QString &name, const QString &known);

    // --- the line
    // Queue bytes and emit OnRxChar(queued count) at once (once released, while input
    // is held); nothing on a closed port.
    void inject(const QByteArray &bytes);
    // Bytes the line receives while the port is closed: they wait in the driver, and
    // the next Open discards them (nothing on an open port).
    void arriveWhileClosed(const QByteArray &bytes);
    void injectChunks(const QList<QByteArray> &chunks);
    void injectRing();
    void injectLineError(int errors);
    // One driver notification with both: OnError first, then OnRxChar.
    void injectLineErrorAndData(int errors, const QByteArray &bytes);
    // The adapter is pulled out: the port closes (OnAfterClose) and OnDeviceLost
    // is emitted once. Nothing when closed.
    void pullOut(const QString &reason = QStringLiteral("device removed"));

    // Delivers the responder's queued replies now; returns how many were delivered.
    int deliverPending();
    int pendingReplies() const;

    // --- what happened
    // Every write that went out (a failed write sends nothing).
    QList<WriteRecord> writes;
    // Every open of a closed port, successful or not.
    QList<OpenAttempt> openAttempts;
    // Bytes still queued for ReadStr.
    QByteArray queued() const;
    // The speed code and flow mode the line runs at: set at every open and by a
    // change applied to the open port; a change that failed leaves them.
    quint8 lineBaudRate() const { return m_lineBaud; }
    FlowControl lineFlow() const { return m_lineFlow; }

    // --- the component
    void holdInput(bool held) override;
    bool inputHeld() const { return m_inputHeld; }
    QString knownName(const QString &name) const override;

protected:
    // Opening fails (no name, refused, held, the gate) before anything changes; every
    // attempt is recorded in openAttempts.
    void openDevice() override;
    void discardInput() override;
    void closeDevice() override;
    // Fails on a port named by failBaudRateOn.
    void applyBaudRate(quint8 code) override;
    void applyFlowControl(FlowControl mode) override;
    // Records the write and queues the responder's reply; the time-out is not used.
    int writeDevice(const QByteArray &bytes, qint64 timeoutMs) override;
    QByteArray readDevice(int count) override;

private:
    std::optional<FlowControl> m_stallIn;
    [[noreturn]] void raise(const QString &text, int errorNumber);
    void schedulePendingDelivery();

    QSet<QString> m_available; // lower-case names
    QHash<QString, int> m_refused;
    QHash<QString, int> m_held;
    QHash<QString, int> m_baudFailure;
    std::function<int(const QString &)> m_gate;
    bool m_failWrites = false;
    int m_writeError = 5;
    Responder m_responder;

    quint8 m_lineBaud = 0;
    FlowControl m_lineFlow = FlowControl::fcNone;
    bool m_inputHeld = false;
    QByteArray m_queue;
    QList<QByteArray> m_pending;
    bool m_deliveryScheduled = false;
    QHash<QString, OpenFailure> m_details;
    QHash<QString, QString> m_known;
};
