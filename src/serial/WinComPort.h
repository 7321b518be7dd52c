#pragma once
#include "serial/ComPortBase.h"

#include <QByteArray>

#include <memory>

class QWinEventNotifier;
class WinSerialLine;

// The serial component on Win32 (platform/WinSerialLine.h: CreateFileW on "\\.\COMn",
// overlapped I/O). The line's own reader thread watches it; on the user-interface
// thread a QWinEventNotifier watches the line's input event, takes what the reader
// received into a queue of its own and reports it by OnRxChar from the event loop,
// never inside WriteStr. Nothing here waits for input.
//
// Ring and line errors are not reported (not every driver tells them; none on Wine).
// A device that goes away (the reader finds the line ended, a write fails as for a
// removed device) closes the port and raises OnDeviceLost once.
class WinComPort : public ComPortBase {
    Q_OBJECT
public:
    explicit WinComPort(QObject *parent = nullptr);
    ~WinComPort() override;

    void holdInput(bool held) override;

protected:
    void openDevice() override;
    void discardInput() override;
    void closeDevice() override;
    void applyBaudRate(quint8 code) override;
    // Leaves the line alone when it already runs in that mode: a change of settings
    // aborts the reader's pending read (it reads again).
    void applyFlowControl(FlowControl mode) override;
    // Returns when the driver has taken the bytes. A write that does not complete in
    // time raises "WriteFile function failed (Error: 121)", and what was not sent is
    // dropped.
    int writeDevice(const QByteArray &bytes, qint64 timeoutMs) override;
    QByteArray readDevice(int count) override;

private:
    // Posts OnRxChar for what has been read, to be emitted from the event loop.
    void postDelivery();
    void onArrival();
    void lose(const QString &reason);
    void configureLine(bool baud);

    std::unique_ptr<WinSerialLine> m_line;
    QWinEventNotifier *m_notifier = nullptr;
    QByteArray m_in;
    FlowControl m_lineFlow = FlowControl::fcHardware; // the mode the open line runs in

    bool m_inputHeld = false;
    bool m_deliveryPosted = false;
};
