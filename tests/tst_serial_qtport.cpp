#include "kit/RawPty.h"
#include "platform/SerialPlatform.h"
#include "serial/ComPort.h"
#include "serial/QtComPort.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo-terminal made by the test: the program opens the slave by its path, the
// test plays the module on the master. The test keeps its own slave descriptor so
// the line settings persist and can be inspected; it never reads from it.
class Pty {
public:
    Pty()
    {
        m_master = openUnlockedPty(&path);
        if (m_master < 0)
            return;
        m_slave = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        if (m_slave < 0)
            return;
        termios t{};
        ::tcgetattr(m_slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty()
    {
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;

    bool ok() const { return m_master >= 0 && m_slave >= 0; }

    void write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else if (errno != EAGAIN && errno != EINTR)
                return;
        }
    }

    // Everything that arrives until the line stays quiet for quietMs.
    QByteArray readUntilQuiet(int quietMs = 200)
    {
        QByteArray out;
        pollfd p{m_master, POLLIN, 0};
        while (::poll(&p, 1, quietMs) > 0 && (p.revents & POLLIN)) {
            char buf[65536];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, n);
        }
        return out;
    }

    // Reads until count bytes have arrived or timeoutMs passed without progress.
    QByteArray readExactly(qsizetype count, int timeoutMs = 5000)
    {
        QByteArray out;
        pollfd p{m_master, POLLIN, 0};
        while (out.size() < count && ::poll(&p, 1, timeoutMs) > 0) {
            char buf[4096];
            const ssize_t n = ::read(m_master, buf, size_t(qMin<qsizetype>(count - out.size(), sizeof buf)));
            if (n <= 0)
                break;
            out.append(buf, n);
        }
        return out;
    }

    // True once bytes written by the master wait in the slave's input queue.
    bool slaveHasInput(int timeoutMs = 5000)
    {
        pollfd p{m_slave, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN);
    }

    // Takes one waiting byte away from the program's side, if there is one.
    bool stealFromSlave()
    {
        pollfd p{m_slave, POLLIN, 0};
        char c = 0;
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && ::read(m_slave, &c, 1) == 1;
    }

    termios slaveSettings() const
    {
        termios t{};
        ::tcgetattr(m_slave, &t);
        return t;
    }

    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    QString path;

private:
    int m_master = -1;
    int m_slave = -1;
};

struct FakeCounterState {
    LineCounterValues values;
    LineCounters::Result result = LineCounters::Result::Ok;
    int reads = 0;
};

class FakeLineCounters : public LineCounters {
public:
    explicit FakeLineCounters(std::shared_ptr<FakeCounterState> state) : m_state(std::move(state)) {}
    Result read(qintptr, LineCounterValues &out) override
    {
        ++m_state->reads;
        if (m_state->result == Result::Ok)
            out = m_state->values;
        return m_state->result;
    }

private:
    std::shared_ptr<FakeCounterState> m_state;
};

// Records every event of a port as text, in order, and reads the received bytes
// the way the receive path does: Count bytes, one at a time.
class EventLog : public QObject {
public:
    explicit EventLog(ComPort &port, bool readBytes = true) : m_port(port)
    {
        connect(&port, &ComPort::OnRxChar, this, [this, readBytes](int count) {
            events << QStringLiteral("rx:%1").arg(count);
            if (insideWrite)
                nestedInWrite = true;
            if (!readBytes)
                return;
            for (int i = 0; i < count; ++i)
                received += m_port.ReadStr(1);
        });
        connect(&port, &ComPort::OnError, this, [this](int e) { events << QStringLiteral("error:%1").arg(e); });
        connect(&port, &ComPort::OnRing, this, [this] { events << QStringLiteral("ring"); });
        connect(&port, &ComPort::OnAfterClose, this, [this] { events << QStringLiteral("afterclose"); });
        connect(&port, &ComPort::OnDeviceLost, this, [this](const QString &) { events << QStringLiteral("lost"); });
    }
    int count(const QString &prefix) const
    {
        int n = 0;
        for (const QString &e : events)
            n += e.startsWith(prefix) ? 1 : 0;
        return n;
    }

    QStringList events;
    QByteArray received;
    bool insideWrite = false;
    bool nestedInWrite = false;

private:
    ComPort &m_port;
};

void openOn(QtComPort &port, const Pty &pty, quint8 code = 7, FlowControl flow = FlowControl::fcNone)
{
    port.setPort(pty.path);
    port.setBaudRate(code);
    port.setFlowControl(flow);
    // The kernel hands out pseudo-terminal numbers again at once. When test runs in
    // other processes share the machine, one of them may still hold the lock file of
    // an earlier line with this number for a moment.
    for (int attempt = 0;; ++attempt) {
        try {
            port.Open();
            return;
        } catch (const ComPortError &e) {
            if (attempt >= 250 || !e.text().endsWith(QStringLiteral("(Error: %1)").arg(EBUSY)))
                throw;
        }
        QTest::qWait(20);
    }
}

QString openError(QtComPort &port)
{
    try {
        port.Open();
    } catch (const ComPortError &e) {
        return e.text();
    }
    return QString();
}

// Runs the event loop a number of rounds without waiting on the clock: enough for
// any posted delivery or flood of notifications to show.
void spinEventLoop(QtComPort &port, int rounds = 200)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        port.pollLineEvents();
    }
}

} // namespace

Q_DECLARE_METATYPE(FlowControl)
Q_DECLARE_METATYPE(LineCounterValues)

class tst_serial_qtport : public QObject {
    Q_OBJECT
private slots:
    void writeAndReceiveInOrder();
    void lineSettings_data();
    void lineSettings();
    void replyDuringWriteArrivesAfterIt();
    void countIsQueuedBytesAndNotRepeated();
    void heldInputWaitsAndComesInOrder();
    void staleInputIsDiscardedAtOpen();
    void openFailures_data();
    void openFailures();
    void secondOpenOfHeldPortIsRefused_data();
    void secondOpenOfHeldPortIsRefused();
    void lockFileSaysWhoHoldsTheLine_data();
    void lockFileSaysWhoHoldsTheLine();
    void knownNameOfAPath();
    void writeTimeOutDiscardsTheRest();
    void closedPortRefusesWrites();
    void pulledOutAdapterIsReportedOnce();
    void wakeUpWithoutDataIsNoLoss();
    void closeEndsEventDelivery();
    void lineCounters_data();
    void lineCounters();
    void lineCountersUnsupportedOrFailing();
};

void tst_serial_qtport::writeAndReceiveInOrder()
{
    Pty pty;
    QVERIFY(pty.ok());
    QtComPort port;
    EventLog log(port);
    openOn(port, pty);
    QVERIFY(port.Connected());
    QCOMPARE(port.deviceName(), pty.path);

    // Zero bytes are bytes like any other.
    const QByteArray frame = QByteArray::fromHex("aa5d0000ff0012");
    QCOMPARE(port.WriteStr(frame), int(frame.size()));
    QCOMPARE(pty.readExactly(frame.size()), frame);
    QCOMPARE(port.WriteStr(QByteArray()), 0);

    // An 18-byte reply in two pieces arrives whole and in order.
    const QByteArray reply = QByteArray::fromHex("aa5d01020304050607080900000000001234");
    pty.write(reply.left(10));
    QTRY_COMPARE_WITH_TIMEOUT(log.received.size(), qsizetype(10), 5000);
    pty.write(reply.mid(10));
    QTRY_COMPARE_WITH_TIMEOUT(log.received, reply, 5000);
    QVERIFY(log.count(QStringLiteral("rx:")) >= 2);
    // A pseudo-terminal keeps no line counters: it simply never reports.
    QCOMPARE(log.count(QStringLiteral("error")) + log.count(QStringLiteral("ring")), 0);
}

void tst_serial_qtport::lineSettings_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<FlowControl>("flow");
    QTest::addColumn<int>("speed");
    QTest::addColumn<bool>("rtsCts");

    QTest::newRow("9600 mode A") << 7 << FlowControl::fcNone << int(B9600) << false;
    QTest::newRow("38400 mode B") << 10 << FlowControl::fcHardware << int(B38400) << true;
    QTest::newRow("600 mode B") << 3 << FlowControl::fcHardware << int(B600) << true;
    QTest::newRow("19200 mode A") << 9 << FlowControl::fcNone << int(B19200) << false;
}

void tst_serial_qtport::lineSettings()
{
    QFETCH(int, code);
    QFETCH(FlowControl, flow);
    QFETCH(int, speed);
    QFETCH(bool, rtsCts);

    Pty pty;
    QVERIFY(pty.ok());
    QtComPort port;
    auto check = [&] {
        const termios t = pty.slaveSettings();
        QCOMPARE(int(::cfgetospeed(&t)), speed);
        QCOMPARE(int(t.c_cflag & CSIZE), int(CS8));
        QCOMPARE(int(t.c_cflag & (PARENB | CSTOPB)), 0);
        QCOMPARE((t.c_cflag & CRTSCTS) != 0, rtsCts);
        QCOMPARE(int(t.c_iflag & (IXON | IXOFF)), 0);
    };

    // Set before the open...
    openOn(port, pty, quint8(code), flow);
    check();
    if (QTest::currentTestFailed())
        return;
    port.Close();

    // ...and applied at once to an open port.
    openOn(port, pty, 4, flow == FlowControl::fcNone ? FlowControl::fcHardware : FlowControl::fcNone);
    port.setBaudRate(quint8(code));
    port.setFlowControl(flow);
    QCOMPARE(int(port.BaudRate()), code);
    QCOMPARE(port.flowControl(), flow);
    check();
}

void tst_serial_qtport::replyDuringWriteArrivesAfterIt()
{
    Pty pty;
    QVERIFY(pty.ok());
    QtComPort port;
    EventLog log(port);
    openOn(port, pty);

    // The reply is already waiting when the write starts, so the port reads it while
    // it waits for the write to complete.
    pty.write("REPLY");
    QVERIFY(pty.slaveHasInput());
    log.insideWrite = true;
    port.WriteStr("Q");
    log.insideWrite = false;
    QVERIFY(!log.nestedInWrite);
    QCOMPARE(log.count(QStringLiteral("rx:")), 0);
    QCOMPARE(pty.readExactly(1), QByteArray("Q"));

    QTRY_COMPARE_WITH_TIMEOUT(log.received, QByteArray("REPLY"), 5000);
    QVERIFY(!log.nestedInWrite);
    QCOMPARE(log.events, QStringList{QStringLiteral("rx:5")});
}

void tst_serial_qtport::countIsQueuedBytesAndNotRepeated()
{
    Pty pty;
    QVERIFY(pty.ok());
    QtComPort port;
    EventLog log(port, /*readBytes=*/false);
    openOn(port, pty);

    pty.write("abc");
    QTRY_COMPARE_WITH_TIMEOUT(log.events, QStringList{QStringLiteral("rx:3")}, 5000);
    // The handler left the bytes queued: no new event for the same bytes.
    spinEventLoop(port);
    QCOMPARE(log.events, QStringList{QStringLiteral("rx:3")});

    // New bytes: the count is everything queued now.
    pty.write("de");
    QTRY_COMPARE_WITH_TIMEOUT(log.events.size(), qsizetype(2), 5000);
    QCOMPARE(log.events.last(), QStringLiteral("rx:5"));
    QCOMPARE(port.ReadStr(4), QByteArray("abcd"));
    QCOMPARE(port.ReadStr(4), QByteArray("e"));
    QCOMPARE(port.ReadStr(1), QByteArray());
}

void tst_serial_qtport::heldInputWaitsAndComesInOrder()
{
    Pty pty;
    QVERIFY(pty.ok());
    QtComPort port;
    EventLog log(port);
    openOn(port, pty);

    port.holdInput(true);
    pty.write("abc");
    QTest::qWait(100);
    spinEventLoop(port);
    QVERIFY(log.events.isEmpty()); // waits while held
    pty.write("de");
    port.holdInput(false);
    QTRY_COMPARE_WITH_TIMEOUT(log.received, QByteArray("abcde"), 5000);

    // Each open starts released.
    port.holdInput(true);
    port.Close();
    openOn(port, pty);
    pty.write("f");
    QTRY_COMPARE_WITH_TIMEOUT(log.received, QByteArray("abcdef"), 5000);
}

void tst_serial_qtport::staleInputIsDiscardedAtOpen()
{
    Pty pty;
    QVERIFY(pty.ok());
    pty.write("STALE");
    QVERIFY(pty.slaveHasInput());

    QtComPort port;
    EventLog log(port);
    openOn(port, pty);
    pty.write("NEW");
    QTRY_COMPARE_WITH_TIMEOUT(log.received.size(), qsizetype(3), 5000);
    spinEventLoop(port, 20);
    QCOMPARE(log.received, QByteArray("NEW"));
}

void tst_serial_qtport::openFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<int>("kind");

    QTest::newRow("missing device") << "MISSING" << ENOENT << int(OpenFailureKind::NotFound);
    QTest::newRow("COMn with nothing behind") << "COM9999" << ENOENT << int(OpenFailureKind::NotFound);
    QTest::newRow("directory") << "DIR" << EISDIR << int(OpenFailureKind::Other);
    QTest::newRow("regular file") << "FILE" << ENOTTY << int(OpenFailureKind::Other);
}

void tst_serial_qtport::openFailures()
{
    QFETCH(QString, name);
    QFETCH(int, errorNumber);
    QFETCH(int, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Paths of this run only: the lock files of other runs must not get in the way.
    if (name == QLatin1String("MISSING")) {
        name = dir.filePath(QStringLiteral("tty-missing"));
    } else if (name == QLatin1String("DIR")) {
        name = dir.filePath(QStringLiteral("sub"));
        QVERIFY(QDir().mkdir(name));
    } else if (name == QLatin1String("FILE")) {
        name = dir.filePath(QStringLiteral("plain"));
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    QtComPort port;
    port.setPort(name);
    QCOMPARE(openError(port), QStringLiteral("Unable to open com port (Error: %1)").arg(errorNumber));
    QVERIFY(!port.Connected());
    QVERIFY(!port.lastErrorReason().isEmpty());
    const OpenFailure f = port.lastOpenFailure();
    QCOMPARE(int(f.kind), kind);
    QCOMPARE(f.errorNumber, errorNumber);
    QCOMPARE(f.device, name.startsWith(QLatin1String("COM")) ? QString() : name);
    // The failure leaves nothing behind: the same component opens a real line next.
    Pty pty;
    QVERIFY(pty.ok());
    openOn(port, pty);
    QVERIFY(port.Connected());
    QCOMPARE(int(port.lastOpenFailure().kind), int(OpenFailureKind::None));
}

void tst_serial_qtport::secondOpenOfHeldPortIsRefused_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("same path") << false;
    QTest::newRow("symbolic link to it") << true;
}

void tst_serial_qtport::secondOpenOfHeldPortIsRefused()
{
    QFETCH(bool, throughLink);
    Pty pty;
    QVERIFY(pty.ok());
    QtComPort holder;
    openOn(holder, pty);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("adapter"));
    QVERIFY(QFile::link(pty.path, link));
    QtComPort other;
    other.setPort(throughLink ? link : pty.path);
    QCOMPARE(openError(other), QStringLiteral("Unable to open com port (Error: %1)").arg(EBUSY));
    QVERIFY(!other.Connected());
    // Its lock file names this very process as the holder.
    const OpenFailure f = other.lastOpenFailure();
    QCOMPARE(int(f.kind), int(OpenFailureKind::HeldByOther));
    QCOMPARE(int(f.holder.state), int(LockHolder::State::Held));
    QCOMPARE(f.holder.pid, QCoreApplication::applicationPid());
    QVERIFY(
        f.lockFile.endsWith(QStringLiteral("/LCK..") + pty.path.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'))));

    // The holder is not disturbed, and once it lets go the other one gets the line.
    holder.WriteStr("x");
    QCOMPARE(pty.readExactly(1), QByteArray("x"));
    holder.Close();
    other.Open();
    QVERIFY(other.Connected());
}

void tst_serial_qtport::lockFileSaysWhoHoldsTheLine_data()
{
    QTest::addColumn<QByteArray>("content"); // PID stands for a live process of another program
    QTest::addColumn<int>("state");
    QTest::newRow("held by a live program") << QByteArray("PID\nsleep\n") << int(LockHolder::State::Held);
    // The form serial terminals write: Qt alone would delete it and share the line.
    QTest::newRow("UUCP form of a live program") << QByteArray("      PID\n") << int(LockHolder::State::Held);
    QTest::newRow("garbage") << QByteArray("not a lock\n") << int(LockHolder::State::Invalid);
    QTest::newRow("empty") << QByteArray() << int(LockHolder::State::Invalid);
}

void tst_serial_qtport::lockFileSaysWhoHoldsTheLine()
{
    QFETCH(QByteArray, content);
    QFETCH(int, state);
    Pty pty;
    QVERIFY(pty.ok());
    // Where Qt looks first: the first lock folder it may write in.
    QString lockPath;
    for (const QString &folder :
         {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
          QStringLiteral("/var/spool/uucp"), QDir::tempPath()}) {
        const QFileInfo fi(folder);
        if (fi.isDir() && fi.isReadable() && fi.isWritable()) {
            lockPath = folder + QStringLiteral("/LCK..") + pty.path.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
            break;
        }
    }
    QVERIFY(!lockPath.isEmpty());
    QProcess holder;
    if (content.contains("PID")) {
        holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(holder.waitForStarted());
        content.replace("PID", QByteArray::number(holder.processId()));
    }
    {
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(content);
    }
    auto cleanup = qScopeGuard([&] {
        QFile::remove(lockPath);
        holder.kill();
        holder.waitForFinished();
    });

    QtComPort port;
    port.setPort(pty.path);
    QCOMPARE(openError(port), QStringLiteral("Unable to open com port (Error: %1)").arg(EBUSY));
    const OpenFailure f = port.lastOpenFailure();
    QCOMPARE(int(f.kind), int(OpenFailureKind::HeldByOther));
    QCOMPARE(f.lockFile, lockPath);
    QCOMPARE(int(f.holder.state), state);
    if (state == int(LockHolder::State::Held)) {
        QCOMPARE(f.holder.pid, holder.processId());
        QCOMPARE(openFailureReason(f), QStringLiteral("被其他程序占用：sleep，进程号%1").arg(holder.processId()));
    } else {
        QCOMPARE(openFailureReason(f), QStringLiteral("锁文件已失效：内容无法识别"));
        QVERIFY(openFailureHint(pty.path, f).contains(QStringLiteral("sudo rm ") + lockPath));
    }
    // Once the lock file is gone the line opens.
    QFile::remove(lockPath);
    openOn(port, pty);
    QVERIFY(port.Connected());
}

void tst_serial_qtport::knownNameOfAPath()
{
    Pty pty;
    QVERIFY(pty.ok());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter"));
    QVERIFY(QFile::link(pty.path, link));
    QtComPort port;
    const QString own = pty.path.mid(5); // "pts/N"
    QCOMPARE(port.knownName(pty.path), own);
    QCOMPARE(port.knownName(link), own);
    QCOMPARE(port.knownName(own), QString()); // that name is the device's own already
}

void tst_serial_qtport::writeTimeOutDiscardsTheRest()
{
    Pty pty;
    QVERIFY(pty.ok());
    QtComPort port;
    openOn(port, pty);
    port.setWriteTimeouts(0, 200);

    // Nobody reads the master, so far more than the line's buffers can hold never
    // completes.
    const QByteArray big(4 * 1024 * 1024, 'x');
    try {
        port.WriteStr(big);
        QFAIL("the write did not time out");
    } catch (const ComPortError &e) {
        QCOMPARE(e.text(), QStringLiteral("WriteFile function failed (Error: %1)").arg(ETIMEDOUT));
    }
    QVERIFY(port.Connected());

    // What did not go out is gone: the next frame is not glued to its rest.
    pty.readUntilQuiet();
    port.WriteStr("OK");
    QCOMPARE(pty.readUntilQuiet(), QByteArray("OK"));
}

void tst_serial_qtport::closedPortRefusesWrites()
{
    QtComPort port;
    QVERIFY(!port.Connected());
    try {
        port.WriteStr("x");
        QFAIL("no error");
    } catch (const ComPortError &e) {
        QCOMPARE(e.text(), QStringLiteral("Port Not Open"));
    }
    QCOMPARE(port.ReadStr(1), QByteArray());
}

void tst_serial_qtport::pulledOutAdapterIsReportedOnce()
{
    auto pty = std::make_unique<Pty>();
    QVERIFY(pty->ok());
    QtComPort port;
    EventLog log(port);
    QString reason;
    connect(&port, &ComPort::OnDeviceLost, this, [&](const QString &r) { reason = r; });
    openOn(port, *pty);

    pty->closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("lost")), 1, 5000);
    QVERIFY(!port.Connected());
    QVERIFY(!reason.isEmpty());
    // Closed before the loss is reported, and no flood afterwards.
    QCOMPARE(log.events, (QStringList{QStringLiteral("afterclose"), QStringLiteral("lost")}));
    spinEventLoop(port);
    QCOMPARE(log.events.size(), qsizetype(2));
    QVERIFY_THROWS_EXCEPTION(ComPortError, port.WriteStr("x"));

    // Another line opens and works with the same component.
    pty = std::make_unique<Pty>();
    QVERIFY(pty->ok());
    openOn(port, *pty);
    QVERIFY(port.Connected());
    port.WriteStr("again");
    QCOMPARE(pty->readExactly(5), QByteArray("again"));
    pty->write("back");
    QTRY_COMPARE_WITH_TIMEOUT(log.received, QByteArray("back"), 5000);
}

void tst_serial_qtport::wakeUpWithoutDataIsNoLoss()
{
    Pty pty;
    QVERIFY(pty.ok());
    QtComPort port;
    EventLog log(port);
    openOn(port, pty);

    // The line signals input, but by the time the port reads, another reader has
    // taken it: the read finds nothing, which Qt reports as a read error.
    for (int round = 0; round < 3; ++round) {
        pty.write("x");
        QVERIFY(pty.slaveHasInput());
        QMetaObject::invokeMethod(
            this, [&pty] { pty.stealFromSlave(); }, Qt::QueuedConnection);
        spinEventLoop(port, 5);
    }
    QVERIFY(port.Connected());
    QCOMPARE(log.count(QStringLiteral("lost")), 0);
    pty.write("y");
    QTRY_COMPARE_WITH_TIMEOUT(log.received.right(1), QByteArray("y"), 5000);
    QVERIFY(port.Connected());
}

void tst_serial_qtport::closeEndsEventDelivery()
{
    Pty pty;
    QVERIFY(pty.ok());
    QtComPort port;
    EventLog log(port);
    openOn(port, pty);

    // A notification held back during a write must not come out after Close.
    pty.write("late");
    QVERIFY(pty.slaveHasInput());
    port.WriteStr("Q");
    port.Close();
    QCOMPARE(log.events, QStringList{QStringLiteral("afterclose")});
    spinEventLoop(port);
    QCOMPARE(log.events, QStringList{QStringLiteral("afterclose")});
    QCOMPARE(port.ReadStr(1), QByteArray());

    // Closing a closed port does nothing.
    port.Close();
    QCOMPARE(log.events.size(), qsizetype(1));
}

void tst_serial_qtport::lineCounters_data()
{
    QTest::addColumn<LineCounterValues>("delta");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("expected");

    auto values = [](quint32 ring, quint32 frame, quint32 overrun, quint32 parity, quint32 brk) {
        LineCounterValues v;
        v.ring = ring;
        v.frame = frame;
        v.overrun = overrun;
        v.parity = parity;
        v.brk = brk;
        return v;
    };
    QTest::newRow("nothing changed") << values(0, 0, 0, 0, 0) << QByteArray() << QStringList{};
    QTest::newRow("frame") << values(0, 1, 0, 0, 0) << QByteArray() << QStringList{"error:1"};
    QTest::newRow("parity") << values(0, 0, 0, 3, 0) << QByteArray() << QStringList{"error:2"};
    QTest::newRow("overrun and break") << values(0, 0, 1, 0, 2) << QByteArray() << QStringList{"error:12"};
    QTest::newRow("ring") << values(2, 0, 0, 0, 0) << QByteArray() << QStringList{"ring"};
    QTest::newRow("error with data") << values(0, 1, 0, 0, 0) << QByteArray("abc") << QStringList{"error:1", "rx:3"};
    QTest::newRow("error, data and ring")
        << values(1, 0, 0, 1, 0) << QByteArray("abc") << QStringList{"error:2", "rx:3", "ring"};
}

void tst_serial_qtport::lineCounters()
{
    QFETCH(LineCounterValues, delta);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, expected);

    Pty pty;
    QVERIFY(pty.ok());
    auto state = std::make_shared<FakeCounterState>();
    state->values.frame = 7; // counters need not start at zero
    QtComPort port;
    port.setLineCounters(std::make_unique<FakeLineCounters>(state));
    port.setLinePollInterval(0); // one notification at a time, driven by the test
    EventLog log(port);
    openOn(port, pty);

    state->values.ring += delta.ring;
    state->values.frame += delta.frame;
    state->values.overrun += delta.overrun;
    state->values.parity += delta.parity;
    state->values.brk += delta.brk;
    if (data.isEmpty()) {
        port.pollLineEvents();
    } else {
        pty.write(data);
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("rx:")) > 0, 5000);
    }
    QCOMPARE(log.events, expected);

    // Each change is reported once.
    port.pollLineEvents();
    QCOMPARE(log.events, expected);
}

void tst_serial_qtport::lineCountersUnsupportedOrFailing()
{
    Pty pty;
    QVERIFY(pty.ok());
    auto state = std::make_shared<FakeCounterState>();
    QtComPort port;
    port.setLineCounters(std::make_unique<FakeLineCounters>(state));
    port.setLinePollInterval(0);
    EventLog log(port);

    // A failed reading reports nothing and keeps the last good one as reference.
    openOn(port, pty);
    state->result = LineCounters::Result::Failed;
    state->values.frame = 1;
    port.pollLineEvents();
    QVERIFY(log.events.isEmpty());
    state->result = LineCounters::Result::Ok;
    port.pollLineEvents();
    QCOMPARE(log.events, QStringList{QStringLiteral("error:1")});
    port.Close();
    log.events.clear();

    // A driver without counters is asked once per open, never again.
    state->result = LineCounters::Result::Unsupported;
    openOn(port, pty);
    const int reads = state->reads;
    state->result = LineCounters::Result::Ok;
    state->values.ring = 5;
    port.pollLineEvents();
    port.pollLineEvents();
    QCOMPARE(state->reads, reads);
    QVERIFY(log.events.isEmpty());
}

QTEST_GUILESS_MAIN(tst_serial_qtport)
#include "tst_serial_qtport.moc"
