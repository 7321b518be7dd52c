#pragma once
#include "platform/SerialPlatform.h"
#include "serial/ComPortBase.h"

#include <QSerialPort>
#include <QTimer>

#include <memory>

// The serial component on Qt Serial Port. It lives on the user-interface thread and
// uses QSerialPort's own notifiers, so no thread of its own is needed.
//
// Events are never emitted from inside QSerialPort's signals: a readyRead or an
// error only marks what is pending, and one delivery step run from the event loop
// emits OnError, OnRxChar and OnRing in that order. That keeps OnRxChar out of
// WriteStr (QSerialPort reads, and emits readyRead, while it waits for a write) and
// lets any handler close or reopen the port safely.
//
// Ring and line errors come from the driver's interrupt counters (SerialPlatform.h),
// read at every delivery and by a timer while the port is open. A device that goes
// away (Qt reports a read, write or resource error, or the line hangs up) closes the
// port and raises OnDeviceLost once.
class QtComPort : public ComPortBase {
    Q_OBJECT
public:
    explicit QtComPort(QObject *parent = nullptr);
    ~QtComPort() override;

    void holdInput(bool held) override;
    QString knownName(const QString &name) const override;

    // The device opened for the current name, symbolic links followed; empty while closed.
    QString deviceName() const;

    // Replaces the reader of the driver's counters; used from the next open on.
    void setLineCounters(std::unique_ptr<LineCounters> counters);

    // Interval of the line poll while open (500 ms: ring and line errors are not urgent,
    // and fewer wake-ups keep an idle open port cheap); 0 turns the timer off. The poll
    // also watches for a line that hung up, so it keeps running on drivers without
    // counters (one cheap system call per round): not every Qt version reports a
    // vanished device through errorOccurred.
    void setLinePollInterval(int ms);

    // One delivery step: reads the line counters, checks for a hung-up device and
    // emits what is pending (OnError, OnRxChar, OnRing, then a loss). The timer and
    // the event loop call it; a test may call it directly.
    void pollLineEvents();

protected:
    void openDevice() override;
    void discardInput() override;
    void closeDevice() override;
    void applyBaudRate(quint8 code) override;
    void applyFlowControl(FlowControl mode) override;
    // Returns when the driver has sent the bytes (its output queue is empty). A write
    // that does not complete in time raises "WriteFile function failed (Error: n)"
    // with the time-out's error number, and what was not sent is discarded so that
    // it cannot go out later in front of the next frame.
    int writeDevice(const QByteArray &bytes, qint64 timeoutMs) override;
    QByteArray readDevice(int count) override;

private:
    void onReadyRead();
    void onErrorOccurred(QSerialPort::SerialPortError error);
    void postDelivery();
    void readCounters(int *errors, bool *ring);
    void dropModemLines();
    void markLoss(const QString &reason, int errorNumber);
    void finishLoss();
    int errorNumber() const;
    OpenFailure openFailure(const QString &device) const;
    void refuseIfLockedByOther(const QString &device);
    [[noreturn]] void raise(const QString &text, const QString &reason);

    QSerialPort m_port;
    QTimer m_pollTimer;
    std::unique_ptr<LineCounters> m_counters;

    QString m_device;
    int m_pollMs = 500;

    bool m_opening = false;
    bool m_closing = false;
    bool m_inWrite = false;
    bool m_delivering = false;
    bool m_deliveryPosted = false;
    bool m_unreported = false; // bytes arrived that no OnRxChar has reported yet
    bool m_inputHeld = false;

    bool m_countersUsable = false;
    bool m_haveBaseline = false;
    LineCounterValues m_baseline;

    int m_readErrorStreak = 0;
    bool m_lossPending = false;
    QString m_lossReason;
    int m_lossErrorNumber = 0;
};
