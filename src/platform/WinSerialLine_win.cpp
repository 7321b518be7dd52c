#include "platform/WinSerialLine.h"

#include <windows.h>

struct WinSerialLine::Data {
    HANDLE handle = INVALID_HANDLE_VALUE;
    OVERLAPPED waitOv{};
    DWORD waitMask = 0;
    OVERLAPPED ioOv{};
};

namespace {

// Waits for an overlapped call that went pending; false with *error when it failed.
bool finishIo(HANDLE h, OVERLAPPED *ov, DWORD *done, DWORD waitMs, bool *timedOut, quint32 *error)
{
    const DWORD e = GetLastError();
    if (e != ERROR_IO_PENDING) {
        *error = e;
        return false;
    }
    if (WaitForSingleObject(ov->hEvent, waitMs) == WAIT_TIMEOUT) {
        if (timedOut)
            *timedOut = true;
        CancelIoEx(h, ov);
        GetOverlappedResult(h, ov, done, TRUE); // the cancelled call's own end
        *error = WAIT_TIMEOUT;
        return false;
    }
    if (!GetOverlappedResult(h, ov, done, FALSE)) {
        *error = GetLastError();
        return false;
    }
    return true;
}

} // namespace

WinSerialLine::~WinSerialLine()
{
    if (!d)
        return;
    if (d->handle != INVALID_HANDLE_VALUE) {
        // Ends the pending wait; its end is collected before the OVERLAPPED goes.
        SetCommMask(d->handle, 0);
        CancelIoEx(d->handle, nullptr);
        if (m_waitPending) {
            DWORD n = 0;
            GetOverlappedResult(d->handle, &d->waitOv, &n, TRUE);
        }
        PurgeComm(d->handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
        CloseHandle(d->handle);
    }
    if (d->waitOv.hEvent)
        CloseHandle(d->waitOv.hEvent);
    if (d->ioOv.hEvent)
        CloseHandle(d->ioOv.hEvent);
}

std::unique_ptr<WinSerialLine> WinSerialLine::open(const QString &name, quint32 *error)
{
    const QString path = name.contains(QLatin1Char('\\')) ? name : QStringLiteral("\\\\.\\") + name;
    // No sharing: a port that another program holds answers ERROR_ACCESS_DENIED.
    HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return nullptr;
    }
    std::unique_ptr<WinSerialLine> line(new WinSerialLine);
    line->d = std::make_unique<Data>();
    line->d->handle = h;
    line->d->waitOv.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    line->d->ioOv.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!line->d->waitOv.hEvent || !line->d->ioOv.hEvent) {
        *error = GetLastError();
        return nullptr;
    }
    SetupComm(h, 64 * 1024, 4096); // a request: drivers may keep their own sizes
    // Reads return at once with what is queued.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    if (!SetCommTimeouts(h, &t)) {
        *error = GetLastError();
        return nullptr;
    }
    // Bytes only: line errors and ring (EV_ERR, EV_RING) are not available on every
    // driver, and a mask that names them fails the whole wait there.
    if (!SetCommMask(h, EV_RXCHAR)) {
        *error = GetLastError();
        return nullptr;
    }
    return line;
}

bool WinSerialLine::configure(qint32 bitsPerSecond, bool rtsCts, quint32 *error)
{
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (!GetCommState(d->handle, &dcb)) {
        *error = GetLastError();
        return false;
    }
    dcb.BaudRate = DWORD(bitsPerSecond);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = rtsCts;
    dcb.fRtsControl = rtsCts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(d->handle, &dcb)) {
        *error = GetLastError();
        return false;
    }
    // DTR once more by itself where the driver takes it; not available on every one.
    EscapeCommFunction(d->handle, CLRDTR);
    return true;
}

void WinSerialLine::purge(bool input, bool output)
{
    DWORD flags = 0;
    if (input)
        flags |= PURGE_RXABORT | PURGE_RXCLEAR;
    if (output)
        flags |= PURGE_TXABORT | PURGE_TXCLEAR;
    PurgeComm(d->handle, flags);
}

Qt::HANDLE WinSerialLine::arrivalEvent() const
{
    return d->waitOv.hEvent;
}

bool WinSerialLine::armWait(quint32 *error)
{
    if (m_waitPending)
        return true;
    ResetEvent(d->waitOv.hEvent);
    d->waitMask = 0;
    if (WaitCommEvent(d->handle, &d->waitMask, &d->waitOv)) {
        SetEvent(d->waitOv.hEvent); // done at once: reported through the event as well
        m_waitPending = true;
        return true;
    }
    const DWORD e = GetLastError();
    if (e != ERROR_IO_PENDING) {
        *error = e;
        return false;
    }
    m_waitPending = true;
    return true;
}

bool WinSerialLine::waitDone(quint32 *error)
{
    DWORD n = 0;
    m_waitPending = false;
    if (!GetOverlappedResult(d->handle, &d->waitOv, &n, FALSE)) {
        *error = GetLastError();
        return false;
    }
    return true;
}

bool WinSerialLine::readQueued(QByteArray *out, int maxBytes, quint32 *error)
{
    out->resize(maxBytes);
    DWORD got = 0;
    ResetEvent(d->ioOv.hEvent);
    bool ok = ReadFile(d->handle, out->data(), DWORD(maxBytes), &got, &d->ioOv);
    if (!ok)
        ok = finishIo(d->handle, &d->ioOv, &got, 1000, nullptr, error);
    out->resize(ok ? int(got) : 0);
    return ok;
}

bool WinSerialLine::write(const QByteArray &bytes, int timeoutMs, bool *timedOut, quint32 *error)
{
    *timedOut = false;
    DWORD done = 0;
    ResetEvent(d->ioOv.hEvent);
    bool ok = WriteFile(d->handle, bytes.constData(), DWORD(bytes.size()), &done, &d->ioOv);
    if (!ok)
        ok = finishIo(d->handle, &d->ioOv, &done, DWORD(qMax(0, timeoutMs)), timedOut, error);
    if (ok && done != DWORD(bytes.size())) {
        // The driver's own write time-out ran out first.
        *timedOut = true;
        *error = WAIT_TIMEOUT;
        ok = false;
    }
    if (!ok)
        PurgeComm(d->handle, PURGE_TXABORT | PURGE_TXCLEAR);
    return ok;
}

QString WinSerialLine::errorText(quint32 error)
{
    return qt_error_string(int(error));
}

bool WinSerialLine::meansDeviceGone(quint32 error)
{
    switch (error) {
    case ERROR_NOT_READY:            // 21: Wine's pseudo-terminal after its other side closed
    case ERROR_BAD_COMMAND:          // 22
    case ERROR_GEN_FAILURE:          // 31: a USB adapter pulled out
    case ERROR_DEVICE_NOT_CONNECTED: // 1167
    case ERROR_ACCESS_DENIED:        // 5: some drivers, once the device is gone
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_NOT_FOUND:
        return true;
    default:
        return false;
    }
}
