#include "platform/WinSerialLine.h"

#include <windows.h>

#include <atomic>
#include <mutex>

struct WinSerialLine::Shared {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE thread = nullptr;
    HANDLE stopEvent = nullptr;  // set by the line to end the reader
    HANDLE inputEvent = nullptr; // set by the reader: bytes to take, or the line ended
    HANDLE roomEvent = nullptr;  // set by take() when the reader may read again
    HANDLE readEvent = nullptr;  // the reader's overlapped reads
    HANDLE writeEvent = nullptr; // the line's overlapped writes

    std::mutex lock; // guards what follows
    QByteArray received;
    bool ended = false;
    quint32 endError = 0;

    ~Shared()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        for (HANDLE e : {stopEvent, inputEvent, roomEvent, readEvent, writeEvent})
            if (e)
                CloseHandle(e);
    }
};

namespace {

// The read time-outs: a read returns at once with what is queued; with nothing queued
// it waits for one byte, at most kFirstByteMs (Windows' documented form for "wait for
// the first byte"). Wine ignores them: its reads end only when their buffer is full,
// which is why the reader asks for one byte first and then for exactly what is queued.
constexpr DWORD kFirstByteMs = 500;
// The most bytes taken at one read after the first.
constexpr DWORD kChunk = 16 * 1024;
// A read of what ClearCommError says is queued ends at once; a driver that keeps it
// longer is cut short after this, and what it read is kept.
constexpr DWORD kQueuedReadMs = 200;
// Where ClearCommError fails, the rest is read with this limit.
constexpr DWORD kUnknownReadMs = 10;

enum class ReadEnd { Done, Failed, Stopped };

// Reads up to n bytes; waits for the read, the line's stop event or limitMs, after
// which the read is cancelled and what it had taken counts as read.
ReadEnd readSome(WinSerialLine::Shared &s, char *buf, DWORD n, DWORD limitMs, DWORD *got, DWORD *error)
{
    OVERLAPPED ov{};
    ov.hEvent = s.readEvent;
    ResetEvent(s.readEvent);
    *got = 0;
    if (!ReadFile(s.handle, buf, n, nullptr, &ov)) {
        const DWORD e = GetLastError();
        if (e != ERROR_IO_PENDING) {
            *error = e;
            return ReadEnd::Failed;
        }
    }
    HANDLE waits[2] = {s.readEvent, s.stopEvent};
    const DWORD w = WaitForMultipleObjects(2, waits, FALSE, limitMs);
    if (w != WAIT_OBJECT_0)
        CancelIoEx(s.handle, &ov);
    // After a cancel this waits for the read's own end: the OVERLAPPED is on this stack.
    const BOOL ok = GetOverlappedResult(s.handle, &ov, got, TRUE);
    if (w == WAIT_OBJECT_0 + 1)
        return ReadEnd::Stopped;
    if (!ok) {
        const DWORD e = GetLastError();
        if (w == WAIT_TIMEOUT && e == ERROR_OPERATION_ABORTED)
            return ReadEnd::Done; // cut short here: *got holds what it took
        *error = e;
        return ReadEnd::Failed;
    }
    return ReadEnd::Done;
}

// Asks the line itself whether it still answers; true with *error when it does not.
bool lineFails(WinSerialLine::Shared &s, DWORD *error)
{
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    if (GetCommState(s.handle, &dcb))
        return false;
    *error = GetLastError();
    return true;
}

// Waits ms unless the line stops meanwhile; true when it stops.
bool pauseOrStop(WinSerialLine::Shared &s, DWORD ms)
{
    return WaitForSingleObject(s.stopEvent, ms) == WAIT_OBJECT_0;
}

void publish(WinSerialLine::Shared &s, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    std::lock_guard<std::mutex> g(s.lock);
    s.received += bytes;
    SetEvent(s.inputEvent);
}

// The reader thread: hands over what arrives until the line stops or ends. The line
// ends only on what the system says: a call that fails as for a removed device, or a
// failed call after which the line itself no longer answers.
void readLine(WinSerialLine::Shared &s)
{
    QByteArray chunk;
    DWORD endError = 0;
    for (;;) {
        bool full = false;
        {
            std::lock_guard<std::mutex> g(s.lock);
            full = s.received.size() >= WinSerialLine::kHeldBytes;
        }
        if (full) {
            // Nobody takes (input held): the driver's queue fills and flow control
            // stops the sender.
            HANDLE waits[2] = {s.roomEvent, s.stopEvent};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
                return;
            continue;
        }
        char first = 0;
        DWORD got = 0, error = 0;
        const ULONGLONG started = GetTickCount64();
        ReadEnd end = readSome(s, &first, 1, INFINITE, &got, &error);
        if (end == ReadEnd::Stopped)
            return;
        if (end == ReadEnd::Failed) {
            if (WinSerialLine::meansDeviceGone(error) || lineFails(s, &error)) {
                endError = error;
                break;
            }
            // Aborted (a purge, a change of settings) on a line that still answers.
            if (pauseOrStop(s, 20))
                return;
            continue;
        }
        if (got == 0) {
            // The wait for the first byte ran out: normal. One that ends at once with
            // nothing is asked about, and not repeated at full speed.
            if (GetTickCount64() - started < kFirstByteMs / 2) {
                if (lineFails(s, &error)) {
                    endError = error;
                    break;
                }
                if (pauseOrStop(s, 50))
                    return;
            }
            continue;
        }
        COMSTAT status{};
        DWORD errors = 0;
        const bool counted = ClearCommError(s.handle, &errors, &status);
        const DWORD more = counted ? qMin<DWORD>(status.cbInQue, kChunk) : kChunk;
        chunk.resize(int(1 + more));
        chunk[0] = first;
        got = 0;
        end = ReadEnd::Done;
        if (more > 0)
            end = readSome(s, chunk.data() + 1, more, counted ? kQueuedReadMs : kUnknownReadMs, &got, &error);
        if (end == ReadEnd::Stopped)
            return;
        chunk.resize(int(1 + got));
        publish(s, chunk);
        if (end == ReadEnd::Failed && (WinSerialLine::meansDeviceGone(error) || lineFails(s, &error))) {
            endError = error;
            break;
        }
    }
    std::lock_guard<std::mutex> g(s.lock);
    s.ended = true;
    s.endError = endError;
    SetEvent(s.inputEvent);
}

DWORD WINAPI readerMain(void *arg)
{
    // The thread holds the shared part until it ends, even when the line gave up
    // waiting for it (a driver that never ends a cancelled read).
    std::unique_ptr<std::shared_ptr<WinSerialLine::Shared>> keep(
        static_cast<std::shared_ptr<WinSerialLine::Shared> *>(arg));
    readLine(**keep);
    return 0;
}

// Waits for an overlapped write that went pending; false with *error when it failed.
bool finishWrite(HANDLE h, OVERLAPPED *ov, DWORD *done, DWORD waitMs, bool *timedOut, quint32 *error)
{
    const DWORD e = GetLastError();
    if (e != ERROR_IO_PENDING) {
        *error = e;
        return false;
    }
    if (WaitForSingleObject(ov->hEvent, waitMs) == WAIT_TIMEOUT) {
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

// How long the line waits for its reader to end after cancelling its read.
constexpr DWORD kReaderEndMs = 2000;

} // namespace

WinSerialLine::~WinSerialLine()
{
    if (!d)
        return;
    if (d->thread) {
        SetEvent(d->stopEvent);
        // A reader that does not end in time is left to end by itself; it holds the
        // shared part, the handle with it, until then.
        WaitForSingleObject(d->thread, kReaderEndMs);
        CloseHandle(d->thread);
        d->thread = nullptr;
    }
    PurgeComm(d->handle, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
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
    line->d = std::make_shared<Shared>();
    Shared &s = *line->d;
    s.handle = h;
    s.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.inputEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.roomEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    s.readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!s.stopEvent || !s.inputEvent || !s.roomEvent || !s.readEvent || !s.writeEvent) {
        *error = GetLastError();
        return nullptr;
    }
    SetupComm(h, 64 * 1024, 4096); // a request: drivers may keep their own sizes
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = kFirstByteMs;
    if (!SetCommTimeouts(h, &t)) {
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

bool WinSerialLine::startReading(quint32 *error)
{
    if (d->thread)
        return true;
    auto *keep = new std::shared_ptr<Shared>(d);
    d->thread = CreateThread(nullptr, 0, readerMain, keep, 0, nullptr);
    if (!d->thread) {
        *error = GetLastError();
        delete keep;
        return false;
    }
    return true;
}

Qt::HANDLE WinSerialLine::inputEvent() const
{
    return d->inputEvent;
}

bool WinSerialLine::take(QByteArray *out, quint32 *error)
{
    std::lock_guard<std::mutex> g(d->lock);
    if (!d->received.isEmpty()) {
        const bool wasFull = d->received.size() >= kHeldBytes;
        *out += d->received;
        d->received.clear();
        if (wasFull)
            SetEvent(d->roomEvent);
    }
    if (d->ended) {
        *error = d->endError; // the event stays set: nothing more will come
        return false;
    }
    ResetEvent(d->inputEvent);
    return true;
}

bool WinSerialLine::write(const QByteArray &bytes, int timeoutMs, bool *timedOut, quint32 *error)
{
    *timedOut = false;
    DWORD done = 0;
    OVERLAPPED ov{};
    ov.hEvent = d->writeEvent;
    ResetEvent(d->writeEvent);
    bool ok = WriteFile(d->handle, bytes.constData(), DWORD(bytes.size()), nullptr, &ov);
    if (ok)
        ok = GetOverlappedResult(d->handle, &ov, &done, FALSE);
    else
        ok = finishWrite(d->handle, &ov, &done, DWORD(qMax(0, timeoutMs)), timedOut, error);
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
    case ERROR_BROKEN_PIPE:          // 109: a read on Wine's pseudo-terminal after it closed
    case ERROR_DEVICE_NOT_CONNECTED: // 1167
    case ERROR_DEVICE_REMOVED:       // 1617
    case 433:                        // ERROR_NO_SUCH_DEVICE (not in every SDK)
    case ERROR_ACCESS_DENIED:        // 5: some drivers, once the device is gone
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_NOT_FOUND:
        return true;
    default:
        return false;
    }
}
