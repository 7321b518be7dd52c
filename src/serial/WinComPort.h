#pragma once
#include "serial/ComPort.h"

#include <QByteArray>

#include <memory>

class QWinEventNotifier;
class WinSerialLine;

// The serial component on Win32 (platform/WinSerialLine.h: CreateFileW on "\\.\COMn",
// overlapped I/O). It lives on the user-interface thread: a QWinEventNotifier watches
// the line's arrival event, and what arrives is read into a queue of its own and
// reported by OnRxChar from the event loop, never inside WriteStr.
//
// Ring and line errors are not reported (not every driver tells them; none on Wine).
// A device that goes away (a wait or read that fails as for a removed device, a line
// that keeps waking with nothing to read, a write that fails so) closes the port and
// raises OnDeviceLost once.
class WinComPort : public ComPort {
    Q_OBJECT
public:
    explicit WinComPort(QObject *parent = nullptr);
    ~WinComPort() override;

    void setPort(const QString &name) override;
    QString Port() const override;
    void setBaudRate(quint8 code) override;
    quint8 BaudRate() const override;
    void setFlowControl(FlowControl mode) override;
    FlowControl flowControl() const override;
    bool Connected() const override;
    void setConnected(bool on) override;
    void Open() override;
    void Close() override;
    // Returns when the driver has taken the bytes. A write that does not complete in
    // time (100 ms per byte + 1000 ms, at most kMaxWriteMs) raises "WriteFile function
    // failed (Error: 121)", and what was not sent is dropped.
    int WriteStr(const QByteArray &bytes) override;
    // On a closed port: empty, no error.
    QByteArray ReadStr(int count) override;
    void holdInput(bool held) override;
    QString lastErrorReason() const override;
    OpenFailure lastOpenFailure() const override;

    qint64 writeTimeoutMs(qsizetype bytes) const;

private:
    // Posts OnRxChar for what has been read, to be emitted from the event loop.
    void postDelivery();
    void onArrival();
    void drain();
    void lose(const QString &reason);
    void closePort();
    void applySettings(bool baud);
    [[noreturn]] void raise(const QString &text, const QString &reason);

    std::unique_ptr<WinSerialLine> m_line;
    QWinEventNotifier *m_notifier = nullptr;
    QByteArray m_in;

    QString m_name = QStringLiteral("COM5");
    quint8 m_baud = 7;
    FlowControl m_flow = FlowControl::fcHardware;
    QString m_lastReason;
    OpenFailure m_lastFailure;

    quint64 m_session = 0; // bumped at every open and close: posted events of an old one are dropped
    bool m_inputHeld = false;
    bool m_deliveryPosted = false;
    int m_emptyWakes = 0;
};
