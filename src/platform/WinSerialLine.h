#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>

// A serial line on Win32 (Windows only): the calls of the serial component on
// Windows, so that only this header's implementation file touches the system.
//
// The line is opened for exclusive use and overlapped I/O. Reading follows the
// classic pattern: an overlapped WaitCommEvent for EV_RXCHAR sets an event when bytes
// arrive (the caller watches it, e.g. with QWinEventNotifier), then reads take what
// is queued without waiting. The calls that a driver need not support (the modem
// lines, DTR, line errors; Wine's pseudo-terminals answer none of them) are "not
// available", never a failure of the line.
class WinSerialLine {
public:
    ~WinSerialLine(); // cancels what is pending and closes

    // Opens \\.\name (name "COM5", or a path with a backslash as it is). Nothing, and
    // *error set to the system's error number, when it cannot be opened: 2 none such,
    // 5 in use by another program (Windows' answer for a port already open).
    static std::unique_ptr<WinSerialLine> open(const QString &name, quint32 *error);

    // 8N1 at bitsPerSecond; rtsCts: RTS/CTS handshake (mode B), else none with RTS
    // held off (mode A); DTR off in both. False and *error on failure.
    bool configure(qint32 bitsPerSecond, bool rtsCts, quint32 *error);
    // Drops both queues (and an unfinished write).
    void purge(bool input, bool output);

    // The event set when bytes have arrived (or the line failed); armWait starts the
    // next wait. After the event, waitDone tells how it ended: true for bytes (or a
    // spurious wake), false with *error when the line failed.
    Qt::HANDLE arrivalEvent() const;
    bool armWait(quint32 *error);
    bool waitDone(quint32 *error);
    bool waitPending() const { return m_waitPending; }

    // Up to maxBytes of what is queued, without waiting (possibly none). False with
    // *error on failure.
    bool readQueued(QByteArray *out, int maxBytes, quint32 *error);

    // Writes all of bytes and waits until the driver has taken them, at most
    // timeoutMs. On time-out what is left is cancelled and dropped and *timedOut set.
    bool write(const QByteArray &bytes, int timeoutMs, bool *timedOut, quint32 *error);

    // The system's text for an error number.
    static QString errorText(quint32 error);
    // Errors that mean the device is gone (removed, or the other side of a
    // pseudo-terminal closed). Not an aborted wait (995): changing the line's settings
    // ends a pending wait so, on Wine at least.
    static bool meansDeviceGone(quint32 error);

private:
    WinSerialLine() = default;
    struct Data;
    std::unique_ptr<Data> d;
    bool m_waitPending = false;
};
