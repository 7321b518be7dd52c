#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// A serial line on Win32 (Windows only): the calls of the serial component on
// Windows, so that only this header's implementation file touches the system.
//
// The line is opened for exclusive use and overlapped I/O. A reader thread of the
// line's own watches it: it waits for the first byte with a one-byte read, takes what
// else is queued, and hands the bytes over through a buffer and an event that the
// interface thread watches (e.g. with QWinEventNotifier). Nothing the caller does
// waits for input, whatever the driver does with its read time-outs. The calls that a
// driver need not support (the modem lines, DTR, line errors; Wine's pseudo-terminals
// answer none of them) are "not available", never a failure of the line.
class WinSerialLine {
public:
    ~WinSerialLine(); // stops the reader, drops both queues and closes

    // Opens \\.\name (name "COM5", or a path with a backslash as it is). Nothing, and
    // *error set to the system's error number, when it cannot be opened: 2 none such,
    // 5 in use by another program (Windows' answer for a port already open).
    static std::unique_ptr<WinSerialLine> open(const QString &name, quint32 *error);

    // 8N1 at bitsPerSecond; rtsCts: RTS/CTS handshake (mode B), else none with RTS
    // held off (mode A); DTR off in both. False and *error on failure.
    bool configure(qint32 bitsPerSecond, bool rtsCts, quint32 *error);
    // Drops both queues (and an unfinished write) in the driver. Call before
    // startReading: what the reader has already taken is not dropped.
    void purge(bool input, bool output);

    // Starts the reader thread (once). False and *error when it cannot start.
    bool startReading(quint32 *error);
    // The event the reader sets when it has bytes to hand over, or has found the line
    // ended; take() resets it.
    Qt::HANDLE inputEvent() const;
    // Appends what the reader has received to *out. False, with *error, once the line
    // has ended (the device is gone) and everything received before has been taken.
    // While nobody takes, the reader stops at kHeldBytes and the driver's queue fills.
    bool take(QByteArray *out, quint32 *error);
    static constexpr int kHeldBytes = 64 * 1024;

    // Writes all of bytes and waits until the driver has taken them, at most
    // timeoutMs. On time-out what is left is cancelled and dropped and *timedOut set.
    bool write(const QByteArray &bytes, int timeoutMs, bool *timedOut, quint32 *error);

    // The system's text for an error number.
    static QString errorText(quint32 error);
    // Errors that mean the device is gone (removed, or the other side of a
    // pseudo-terminal closed). Not an aborted call (995): a purge or a change of the
    // line's settings ends pending calls so, and so does a driver whose device went;
    // the reader asks the line itself before it calls that a loss.
    static bool meansDeviceGone(quint32 error);

    struct Shared; // what the reader thread and the line share

private:
    WinSerialLine() = default;
    std::shared_ptr<Shared> d;
};
