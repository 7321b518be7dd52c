#pragma once
#include "serial/ComPort.h"

#include <functional>

// The rules every serial component keeps, written once: the name, speed and flow
// settings, the calls that do nothing, the close and reopen of a renamed open port,
// Connected, OnAfterClose after every close, "Port Not Open" and the write time-out.
// A device derives from it and supplies only the hooks below; the rules themselves
// cannot be overridden.
//
// Order of a close: the port counts as closed, a new session begins, closeDevice()
// runs, OnAfterClose is emitted. Order of an open: openDevice(), a new session,
// discardInput(), then the port is open.
class ComPortBase : public ComPort {
    Q_OBJECT
public:
    using ComPort::ComPort;

    void setPort(const QString &name) final;
    QString Port() const final;
    void setBaudRate(quint8 code) final;
    quint8 BaudRate() const final;
    void setFlowControl(FlowControl mode) final;
    FlowControl flowControl() const final;
    bool Connected() const final;
    void setConnected(bool on) final;
    void Open() final;
    void Close() final;
    int WriteStr(const QByteArray &bytes) final;
    QByteArray ReadStr(int count) final;
    void setWriteLimit(int maxMs) final;
    int writeLimit() const final;
    QString lastErrorReason() const override;
    OpenFailure lastOpenFailure() const override;

    // The write time-out: perByteMs for every byte plus constantMs (100 + 1000), at
    // most maxMs (kMaxWriteMs), so that no write holds the window longer.
    void setWriteTimeouts(int perByteMs, int constantMs, int maxMs = kMaxWriteMs);
    qint64 writeTimeoutMs(qsizetype bytes) const;

protected:
    // Opens the device behind Port() for exclusive use with 8N1, BaudRate() and
    // flowControl(). Raises ComPortError on failure (through raiseError, after
    // setOpenFailure) and leaves the device closed. Called only while closed.
    virtual void openDevice() = 0;
    // Discards what the device received before the open. Called right after openDevice.
    virtual void discardInput() = 0;
    // Stops event delivery, discards both queues (unsent output could hold up the
    // close), closes the device. Called only while open; must not raise.
    virtual void closeDevice() = 0;
    // Applies a speed code (valid, different from the last one) to the open device;
    // raises ComPortError on failure.
    virtual void applyBaudRate(quint8 code) = 0;
    // Applies the flow mode to the open device; raises ComPortError on failure.
    virtual void applyFlowControl(FlowControl mode) = 0;
    // Sends bytes (never empty) on the open device, giving up after timeoutMs;
    // returns the count written or raises ComPortError.
    virtual int writeDevice(const QByteArray &bytes, qint64 timeoutMs) = 0;
    // Up to count (> 0) bytes already queued on the open device.
    virtual QByteArray readDevice(int count) = 0;

    // Records the system's reason for the log and raises text.
    [[noreturn]] void raiseError(const QString &text, const QString &reason);
    void setErrorReason(const QString &reason);
    void setOpenFailure(const OpenFailure &failure);

    // Counts the opens and closes: a value taken while open stays current until the
    // port is closed (or closed and opened again).
    quint64 session() const { return m_session; }
    // Runs fn from the event loop, unless a new session has begun by then: what was
    // posted for an earlier open is dropped.
    void postInSession(std::function<void()> fn);

private:
    QString m_name = QStringLiteral("COM5");
    quint8 m_baud = 7;
    FlowControl m_flow = FlowControl::fcHardware;
    bool m_open = false;
    quint64 m_session = 0;
    int m_perByteMs = 100;
    int m_constantMs = 1000;
    int m_maxWriteMs = kMaxWriteMs;
    QString m_lastReason;
    OpenFailure m_lastFailure;
};
