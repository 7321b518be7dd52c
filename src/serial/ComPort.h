#pragma once
#include "core/AppError.h"
#include "serial/OpenFailure.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Flow-control modes of the adapter: mode A (fcNone: no handshake, RTS held off) and
// mode B (fcHardware: RTS/CTS handshake). DTR is held off in both.
enum class FlowControl { fcNone, fcHardware };

// Line errors reported by OnError (a set of these bits, never empty).
enum LineErrorBits : int {
    ceFrame = 0x1,
    ceRxParity = 0x2,
    ceOverrun = 0x4,
    ceBreak = 0x8,
};

// Error raised by the serial component ("Port Not Open",
// "Unable to open com port (Error: n)", "WriteFile function failed (Error: n)").
class ComPortError : public AppError {
public:
    using AppError::AppError;
};

// The serial-port component cmPort1: exactly the operations and events the program
// relies on. All events are emitted on the user-interface thread; within one driver
// notification the order is OnError, OnRxChar, OnRing.
class ComPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ComPort() override = default;

    // Name of the port. Setting the current name does nothing; setting another one
    // while open closes the port and reopens it under the new name (a failing reopen
    // raises ComPortError and leaves the port closed).
    virtual void setPort(const QString &name) = 0;
    virtual QString Port() const = 0;

    // Speed code 1..15 (see BaudNameToCode). Applied at once when open (a failure
    // raises ComPortError), otherwise at the next open.
    virtual void setBaudRate(quint8 code) = 0;
    virtual quint8 BaudRate() const = 0;

    // Applied at once when open, otherwise at the next open.
    virtual void setFlowControl(FlowControl mode) = 0;
    virtual FlowControl flowControl() const = 0;

    // True exactly while the port is open. setConnected(false) closes, true opens.
    virtual bool Connected() const = 0;
    virtual void setConnected(bool on) = 0;

    // Open for exclusive use with 8N1, the speed and flow mode set; clears the input
    // queue. Does nothing when already open. Raises ComPortError on failure.
    virtual void Open() = 0;
    // Does nothing when closed. Stops event delivery, discards both queues, closes,
    // then emits OnAfterClose.
    virtual void Close() = 0;

    // Sends all bytes and returns when they are written or the write time-out
    // (100 ms per byte + 1000 ms, at most kMaxWriteMs) has run out. Empty: nothing,
    // no error. Raises "Port Not Open" on a closed port, "WriteFile function failed
    // (Error: n)". When the device goes away during the write, the port is closed,
    // OnDeviceLost follows from the event loop, and the write's error is marked as
    // reported elsewhere: one loss, one report.
    // No OnRxChar handler runs nested inside this call: data that arrives meanwhile
    // is reported after it returns, from the event loop.
    virtual int WriteStr(const QByteArray &bytes) = 0;

    // Returns at once with up to count bytes already queued (possibly none).
    virtual QByteArray ReadStr(int count) = 0;

    // The most any write may hold the caller from now on, in ms (kMaxWriteMs unless
    // set). A search that tries line settings sets it short, so a write that cannot
    // leave (mode B with CTS not wired) ends at once instead of after the full time-out.
    virtual void setWriteLimit(int maxMs) = 0;
    virtual int writeLimit() const = 0;

    // While held, OnRxChar is not emitted: received bytes wait in the queue, and once
    // it is full in the driver's, so a sender that keeps to flow control (or the
    // writer of a pseudo-terminal) waits as well. Released, what waits is reported.
    // The receive path holds while more bytes wait to be listed than the tick lists
    // at once. Every open starts released.
    virtual void holdInput(bool held) { Q_UNUSED(held); }

    // The system's reason for the last ComPortError raised (e.g. "Permission denied"),
    // for the log; empty when none is known.
    virtual QString lastErrorReason() const { return QString(); }

    // Why the last Open failed, as far as the system tells; kind None after an open
    // that worked, and before any.
    virtual OpenFailure lastOpenFailure() const { return OpenFailure(); }

    // The name users know for the device behind a port name: on Linux and macOS the
    // device's own name ("ttyUSB0" for COM1 when that is the first adapter, or for a
    // /dev/serial/by-id/ link); empty where the port name is already that name.
    virtual QString knownName(const QString &name) const
    {
        Q_UNUSED(name);
        return QString();
    }

signals:
    // Bytes have arrived; count is the number queued now (> 0).
    void OnRxChar(int count);
    void OnRing();
    // Line errors, a non-empty set of LineErrorBits.
    void OnError(int errors);
    void OnAfterClose();
    // The device went away while open (adapter pulled out). The port has already been
    // closed when this is emitted; it is emitted once per loss, never inside WriteStr.
    void OnDeviceLost(const QString &reason);
};

// Maps "br" + rate to the speed code of the table (br110 = 1 .. br256000 = 15);
// exact and case-sensitive; 0 for any other name.
quint8 BaudNameToCode(const QString &name);
// Bits per second of a speed code, 0 for an unknown code.
qint32 BaudCodeToRate(quint8 code);

// The longest a write may hold the caller, whatever its length: a frame's time-out
// (18 bytes: 2.8 s) stays as it is, a longer write gives up after 5 s.
constexpr int kMaxWriteMs = 5000;

// The most bytes one send may hand the component at a speed code: what the line
// carries in half of kMaxWriteMs (10 bits a byte), at least one frame of 18 bytes and
// at most 4096. A longer send would not get through before the time-out.
int maxSendBytes(quint8 code);
