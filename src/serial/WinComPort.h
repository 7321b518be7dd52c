#pragma once
#include "serial/ComPort.h"

// The serial component on Win32 (CreateFileW on "\\.\COMn"). So far a stand-in that
// keeps the settings and opens nothing: Open fails as for a port that does not exist
// ("Unable to open com port (Error: 2)"), so the window and yunfanrf-cli run and
// report every port as missing.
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
    int WriteStr(const QByteArray &bytes) override;
    // On a closed port: empty, no error.
    QByteArray ReadStr(int count) override;
    QString lastErrorReason() const override;
    OpenFailure lastOpenFailure() const override;

private:
    QString m_name = QStringLiteral("COM5");
    quint8 m_baud = 7;
    FlowControl m_flow = FlowControl::fcHardware;
    QString m_lastReason;
    OpenFailure m_lastFailure;
};
