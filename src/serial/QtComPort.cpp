#include "serial/QtComPort.h"

#include "platform/SerialPlatform.h"
#include "serial/ComPortTexts.h"
#include "serial/PortNames.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <climits>

namespace {

// What the component reads ahead of the handlers. While input is held it stops there,
// and the rest waits in the driver.
constexpr qint64 kReadAheadBytes = 64 * 1024;

QSerialPort::FlowControl qtFlow(FlowControl mode)
{
    return mode == FlowControl::fcNone ? QSerialPort::NoFlowControl : QSerialPort::HardwareControl;
}

bool isLossError(QSerialPort::SerialPortError e)
{
    return e == QSerialPort::ReadError || e == QSerialPort::WriteError || e == QSerialPort::ResourceError;
}

// Highest system error number tried when the number is recovered from Qt's text.
constexpr int kMaxErrorNumber = 256;

// Read errors in a row, with no data between them, that count as a lost device where
// the line cannot be asked whether it hung up.
constexpr int kReadErrorsForLoss = 100;

// QSerialPort keeps the system's text, not its number; the number is the one whose
// text it is. 0 when the text is Qt's own (a lock-file refusal, for instance).
int systemErrorNumber(const QString &text)
{
    for (int e = 1; e <= kMaxErrorNumber; ++e) {
        if (qt_error_string(e) == text)
            return e;
    }
    return 0;
}

QString entryText(FileEntryType type)
{
    switch (type) {
    case FileEntryType::Directory:
        return QStringLiteral("a directory");
    case FileEntryType::Fifo:
        return QStringLiteral("a FIFO");
    case FileEntryType::CharDevice:
        return QStringLiteral("a character device");
    case FileEntryType::BlockDevice:
        return QStringLiteral("a block device");
    case FileEntryType::SymbolicLink:
        return QStringLiteral("a symbolic link");
    case FileEntryType::Socket:
        return QStringLiteral("a socket");
    default:
        return QStringLiteral("not a regular file");
    }
}

// What the lock file at path says. It is read only through readLockFile, which
// never waits; an abnormal one is not read at all, and detail says what it is for
// the log. One that cannot be read says so.
LockHolder lockFileHolder(const QString &path, QString *detail)
{
    const LockFileRead read = readLockFile(path, kLockFileMaxBytes);
    LockHolder h;
    switch (lockFileAnomaly(read.type, read.size)) {
    case LockFileAnomaly::NotRegular:
        h.state = LockHolder::State::NotRegular;
        *detail = QStringLiteral("lock file is ") + entryText(read.type);
        return h;
    case LockFileAnomaly::TooBig:
        h.state = LockHolder::State::TooBig;
        *detail = QStringLiteral("lock file of %1 bytes").arg(read.size);
        return h;
    case LockFileAnomaly::None:
        break;
    }
    if (read.unreadable) {
        h.state = LockHolder::State::Unreadable; // no anomaly: Qt's lock judges the open
        return h;
    }
    return judgeLockFile(parseLockFile(read.bytes), processIsRunning, processName);
}

} // namespace

QtComPort::QtComPort(QObject *parent) : ComPortBase(parent), m_counters(createSystemLineCounters())
{
    connect(&m_port, &QSerialPort::readyRead, this, &QtComPort::onReadyRead);
    connect(&m_port, &QSerialPort::errorOccurred, this, &QtComPort::onErrorOccurred);
    connect(&m_pollTimer, &QTimer::timeout, this, &QtComPort::pollLineEvents);
}

QtComPort::~QtComPort()
{
    // Quietly: nobody should hear of a close during destruction.
    QObject::disconnect(&m_port, nullptr, this, nullptr);
    m_pollTimer.stop();
    if (m_port.isOpen()) {
        m_port.clear(QSerialPort::AllDirections);
        m_port.close();
    }
}

void QtComPort::applyBaudRate(quint8 code)
{
    if (!m_port.setBaudRate(BaudCodeToRate(code))) {
        const int n = errorNumber();
        raise(baudRateFailedText(n), m_port.errorString());
    }
}

void QtComPort::applyFlowControl(FlowControl mode)
{
    if (!m_port.setFlowControl(qtFlow(mode))) {
        const int n = errorNumber();
        raise(flowControlFailedText(n), m_port.errorString());
    }
    dropModemLines();
}

void QtComPort::openDevice()
{
    const PortTarget target = resolvePortName(Port());
    if (target.device.isEmpty()) {
        const QString reason = QStringLiteral("no serial device stands behind %1").arg(Port());
        OpenFailure f;
        f.kind = OpenFailureKind::NotFound;
        f.errorNumber = errorNumberNoDevice();
        f.systemText = reason;
        setOpenFailure(f);
        raise(openFailedText(errorNumberNoDevice()), reason);
    }

    QString device = target.device;
    // The lock file is named after the path opened: a symbolic link (/dev/serial/by-id/...)
    // is followed so that every name of one device shares one lock.
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (!canonical.isEmpty())
        device = canonical;
    refuseIfLockedByOther(device);
    m_port.setPortName(serialOpenName(device, hostPortPlatform()));
    m_port.setBaudRate(BaudCodeToRate(BaudRate()));
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(qtFlow(flowControl()));
    m_port.setReadBufferSize(kReadAheadBytes);

    // Errors Qt reports from here until the stale input is gone (discardInput) belong
    // to the open.
    m_opening = true;
    if (!m_port.open(QIODevice::ReadWrite)) {
        m_opening = false;
        setOpenFailure(openFailure(device));
        const int n = errorNumber();
        raise(openFailedText(n), m_port.errorString());
    }
    dropModemLines();

    m_device = device;
    m_deliveryPosted = false;
    m_unreported = false;
    m_inputHeld = false;
    m_lossPending = false;
    m_readErrorStreak = 0;
    m_haveBaseline = false;
    m_countersUsable = m_counters != nullptr;
    int errors = 0;
    bool ring = false;
    readCounters(&errors, &ring); // the first reading is the baseline
    if (m_pollMs > 0)
        m_pollTimer.start(m_pollMs);
}

void QtComPort::discardInput()
{
    // Input that waited in the driver before the open is stale.
    m_port.clear(QSerialPort::Input);
    m_port.clearError();
    m_opening = false;
}

void QtComPort::closeDevice()
{
    m_pollTimer.stop();
    m_deliveryPosted = false;
    m_unreported = false;
    m_lossPending = false;
    m_closing = true;
    // Discard both queues first: closing a line with unsent output can block in the
    // driver until the output drains.
    m_port.clear(QSerialPort::AllDirections);
    m_port.close();
    m_port.clearError();
    m_closing = false;
    m_device.clear();
}

int QtComPort::writeDevice(const QByteArray &bytes, qint64 timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    bool failed = false;
    bool timedOut = false;
    m_inWrite = true;
    if (m_port.write(bytes) != bytes.size())
        failed = true;
    while (!failed && !timedOut && m_port.bytesToWrite() > 0) {
        if (m_lossPending) {
            failed = true;
        } else if (deadline.hasExpired()) {
            timedOut = true;
        } else if (!m_port.waitForBytesWritten(int(qMin<qint64>(deadline.remainingTime(), INT_MAX)))) {
            const QSerialPort::SerialPortError e = m_port.error();
            if (m_lossPending || e == QSerialPort::WriteError || e == QSerialPort::ResourceError)
                failed = true;
            else if (e == QSerialPort::TimeoutError || deadline.hasExpired())
                timedOut = true;
            // Otherwise a read inside the wait found nothing: wait again.
        }
    }
    // The bytes are with the driver; wait until it has sent them.
    while (!failed && !timedOut && !m_lossPending && driverOutputQueueBytes(m_port.handle()) > 0) {
        if (deadline.hasExpired())
            timedOut = true;
        else
            QThread::usleep(500);
    }
    // A write that failed because the device went away is a loss, also where Qt
    // reported it only as a write error.
    if ((failed || timedOut) && !m_lossPending && deviceHungUp(m_port.handle()))
        markLoss(deviceLostText(QStringLiteral("line hung up during a write")), errorNumberIo());
    if (m_lossPending)
        failed = true;
    m_inWrite = false;

    if (failed && m_lossPending) {
        // One loss, one report: OnDeviceLost tells the user once the send has ended;
        // the write's error only ends the send.
        setErrorReason(m_lossReason);
        const QString reason = m_lossReason;
        const int n = m_lossErrorNumber;
        Close();
        QMetaObject::invokeMethod(
            this, [this, reason] { emit OnDeviceLost(reason); }, Qt::QueuedConnection);
        throw ComPortError(writeFailedText(n), true);
    }
    if (failed) {
        const int n = errorNumber();
        setErrorReason(m_port.errorString());
        // Nothing of a failed write may go out later, glued to the next frame.
        m_port.clear(QSerialPort::Output);
        m_port.clearError();
        throw ComPortError(writeFailedText(n));
    }
    if (timedOut) {
        m_port.clear(QSerialPort::Output);
        m_port.clearError();
        raise(writeFailedText(errorNumberTimedOut()), QStringLiteral("write of %1 bytes timed out").arg(bytes.size()));
    }
    if (m_unreported)
        postDelivery();
    return int(bytes.size());
}

QByteArray QtComPort::readDevice(int count)
{
    return m_port.read(count);
}

void QtComPort::holdInput(bool held)
{
    if (held == m_inputHeld)
        return;
    m_inputHeld = held;
    if (!held && m_unreported)
        postDelivery();
}

QString QtComPort::knownName(const QString &name) const
{
    if (hostPortPlatform() == PortPlatform::Windows)
        return QString();
    const PortTarget t = resolvePortName(name);
    if (t.device.isEmpty())
        return QString();
    const QString canonical = QFileInfo(t.device).canonicalFilePath();
    const QString known = deviceShortName(canonical.isEmpty() ? t.device : canonical);
    return known == name ? QString() : known;
}

void QtComPort::refuseIfLockedByOther(const QString &device)
{
    // Qt takes a lock file without a program name (the UUCP form most serial
    // terminals write, "      1234") for one of a reused process id, deletes it and
    // opens the line beside its holder. A lock file whose process runs is a holder.
    // An abnormal lock file never reaches Qt: its lock reads the file with plain
    // blocking reads to the end of the first line, which on a FIFO, a terminal or
    // /dev/zero never comes.
    const QString lockFile = serialLockFilePath(device);
    if (lockFile.isEmpty())
        return;
    QString anomaly;
    const LockHolder holder = lockFileHolder(lockFile, &anomaly);
    const bool abnormal = !anomaly.isEmpty();
    // This program's own lock is Qt's to judge.
    if (!abnormal && (holder.state != LockHolder::State::Held || holder.pid == QCoreApplication::applicationPid()))
        return;
    OpenFailure f;
    f.kind = OpenFailureKind::HeldByOther;
    f.device = device;
    f.errorNumber = errorNumberBusy();
    f.systemText = abnormal ? anomaly : QStringLiteral("locked by process %1").arg(holder.pid);
    f.lockFile = lockFile;
    f.holder = holder;
    setOpenFailure(f);
    raise(openFailedText(errorNumberBusy()), f.systemText);
}

OpenFailure QtComPort::openFailure(const QString &device) const
{
    OpenFailure f;
    f.device = device;
    f.errorNumber = errorNumber();
    f.systemText = m_port.errorString();
    const bool systemError = systemErrorNumber(f.systemText) != 0;
    if (!systemError && m_port.error() == QSerialPort::PermissionError) {
        // Qt's own refusal: its lock file for the device is held, or no lock file
        // could be made at all (then there is none to find).
        f.lockFile = serialLockFilePath(device);
        if (f.lockFile.isEmpty()) {
            f.kind = OpenFailureKind::Other;
            return f;
        }
        f.kind = OpenFailureKind::HeldByOther;
        QString anomaly;
        f.holder = lockFileHolder(f.lockFile, &anomaly);
        return f;
    }
    if (m_port.error() == QSerialPort::DeviceNotFoundError && !systemError) {
        f.kind = OpenFailureKind::NotFound;
        return f;
    }
    f.kind = classifyOpenError(f.errorNumber, false, hostPortPlatform());
    if (f.kind == OpenFailureKind::HeldByOther) {
        // An exclusive open without a lock file: the holder is the process that has
        // the device open, where the system tells.
        const QList<qint64> holders = processesUsingDevice(device);
        if (!holders.isEmpty()) {
            f.holder.state = LockHolder::State::Held;
            f.holder.pid = holders.first();
            f.holder.program = processName(f.holder.pid);
        }
    }
    if (f.kind == OpenFailureKind::PermissionDenied) {
        const DeviceGroup g = deviceGroup(device);
        f.group = g.name;
        f.groupNotActive = g.notActive;
    }
    return f;
}

QString QtComPort::deviceName() const
{
    return m_device;
}

void QtComPort::setLineCounters(std::unique_ptr<LineCounters> counters)
{
    m_counters = std::move(counters);
}

void QtComPort::setLinePollInterval(int ms)
{
    m_pollMs = qMax(0, ms);
    if (m_pollMs == 0)
        m_pollTimer.stop();
    else if (m_port.isOpen())
        m_pollTimer.start(m_pollMs);
}

void QtComPort::onReadyRead()
{
    m_readErrorStreak = 0;
    m_unreported = true;
    postDelivery();
}

void QtComPort::onErrorOccurred(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError || m_opening || m_closing || !m_port.isOpen())
        return;
    if (!isLossError(error))
        return; // the call that failed reports it
    // Qt keeps reporting a vanished device (tens of thousands of read errors while
    // isOpen() stays true); the first one is enough.
    if (m_lossPending)
        return;
    // Qt 6.4 also reports a read error when a wake-up finds no data (another read got
    // the bytes first), on a line that is perfectly well. A read or write error only
    // means loss when the line has hung up, or when read errors keep coming without
    // any data between them.
    if (error != QSerialPort::ResourceError && !deviceHungUp(m_port.handle())) {
        if (error == QSerialPort::WriteError)
            return; // WriteStr reports it with its own number
        if (++m_readErrorStreak < kReadErrorsForLoss) {
            m_port.clearError();
            return;
        }
    }
    // After a failed read Qt's text is whatever errno was left over, so it is not
    // passed on; a failed write's text is the write's own.
    const int n = error == QSerialPort::WriteError ? errorNumber() : errorNumberIo();
    const QString detail = error == QSerialPort::ReadError ? QStringLiteral("read failed")
        : error == QSerialPort::WriteError                 ? QStringLiteral("write failed: ") + m_port.errorString()
                                                           : m_port.errorString();
    markLoss(deviceLostText(detail), n);
}

void QtComPort::postDelivery()
{
    if (m_deliveryPosted || !m_port.isOpen())
        return;
    m_deliveryPosted = true;
    postInSession([this] {
        m_deliveryPosted = false;
        pollLineEvents();
    });
}

void QtComPort::pollLineEvents()
{
    if (!m_port.isOpen())
        return;
    // Never nested inside a write or inside one of our own handlers (a modal dialog
    // runs the event loop): what is pending is delivered when those have returned.
    if (m_inWrite || m_delivering)
        return;
    m_delivering = true;
    const quint64 openSession = session();
    auto stillOpen = [&] { return openSession == session(); };

    if (!m_lossPending && deviceHungUp(m_port.handle()))
        markLoss(deviceLostText(QStringLiteral("line hung up")), errorNumberIo());

    int errors = 0;
    bool ring = false;
    readCounters(&errors, &ring);
    if (errors != 0) {
        emit OnError(errors);
        if (!stillOpen()) {
            m_delivering = false;
            return;
        }
    }
    if (m_unreported && !m_inputHeld) {
        m_unreported = false;
        const qint64 queued = m_port.bytesAvailable();
        if (queued > 0) {
            emit OnRxChar(int(qMin<qint64>(queued, INT_MAX)));
            if (!stillOpen()) {
                m_delivering = false;
                return;
            }
        }
    }
    if (ring) {
        emit OnRing();
        if (!stillOpen()) {
            m_delivering = false;
            return;
        }
    }
    m_delivering = false;
    if (m_lossPending)
        finishLoss();
    else if (m_unreported && !m_inputHeld)
        postDelivery(); // bytes that arrived while a handler ran
}

void QtComPort::readCounters(int *errors, bool *ring)
{
    if (!m_countersUsable)
        return;
    LineCounterValues v;
    switch (m_counters->read(m_port.handle(), v)) {
    case LineCounters::Result::Unsupported:
        m_countersUsable = false; // e.g. a pseudo-terminal: it never reports
        return;
    case LineCounters::Result::Failed:
        return;
    case LineCounters::Result::Ok:
        break;
    }
    if (m_haveBaseline) {
        if (v.frame != m_baseline.frame)
            *errors |= ceFrame;
        if (v.parity != m_baseline.parity)
            *errors |= ceRxParity;
        if (v.overrun != m_baseline.overrun)
            *errors |= ceOverrun;
        if (v.brk != m_baseline.brk)
            *errors |= ceBreak;
        if (v.ring != m_baseline.ring)
            *ring = true;
    }
    m_baseline = v;
    m_haveBaseline = true;
}

void QtComPort::dropModemLines()
{
    // A pseudo-terminal rejects modem-line calls; that means "no modem lines", not a
    // failed open. In hardware mode the driver drives RTS itself.
    m_port.setDataTerminalReady(false);
    if (flowControl() == FlowControl::fcNone)
        m_port.setRequestToSend(false);
    m_port.clearError();
}

void QtComPort::markLoss(const QString &reason, int errorNumber)
{
    if (m_lossPending)
        return;
    m_lossPending = true;
    m_lossReason = reason;
    m_lossErrorNumber = errorNumber;
    m_pollTimer.stop();
    // Closing from inside QSerialPort's own signal is not safe; the delivery step
    // closes from the event loop, after handing over the bytes already received.
    postDelivery();
}

void QtComPort::finishLoss()
{
    const QString reason = m_lossReason;
    Close();
    emit OnDeviceLost(reason);
}

int QtComPort::errorNumber() const
{
    // Lock-file refusals carry no system text: the port is held.
    if (const int e = systemErrorNumber(m_port.errorString()))
        return e;
    switch (m_port.error()) {
    case QSerialPort::PermissionError:
        return errorNumberBusy();
    case QSerialPort::DeviceNotFoundError:
        return errorNumberNoDevice();
    case QSerialPort::TimeoutError:
        return errorNumberTimedOut();
    default:
        return errorNumberIo();
    }
}

void QtComPort::raise(const QString &text, const QString &reason)
{
    m_port.clearError();
    raiseError(text, reason);
}
