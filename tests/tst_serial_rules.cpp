// The rules every serial component keeps, run against the simulated port and the
// real one on pseudo-terminals (on Windows the Win32 port on COM ports that Wine maps
// to them): each test runs once per port (the global rows).

#include "kit/SimComPort.h"
#include "serial/ComPortBase.h"
#include "serial/SystemComPort.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include "kit/RawPty.h"
#include "serial/QtComPort.h"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

const QString kPortNotOpen = QStringLiteral("Port Not Open");

// A port under test and two lines it can be pointed at, whose far ends the test
// plays; missing() is a name with nothing behind it.
class Rig {
public:
    virtual ~Rig() = default;
    virtual ComPort &port() = 0;
    virtual bool ok() const = 0;
    virtual QString line(int i) const = 0;
    virtual QString missing() const = 0;
    // What reached the far end of line i since the last call; waits for count bytes.
    virtual QByteArray sentOn(int i, qsizetype count) = 0;
    // The far end of line i sends bytes (to a closed port they wait in the driver).
    virtual void sendFrom(int i, const QByteArray &bytes) = 0;
    // Bits per second and RTS/CTS handshake as the open line i runs.
    virtual qint32 lineSpeed(int i) = 0;
    virtual bool lineRtsCts(int i) = 0;
    // Makes any speed change on the open line i show, and returns the speed the line
    // runs at from now on while nobody changes it.
    virtual qint32 disturbSpeed(int i) = 0;
    // The adapter behind line i is pulled out.
    virtual void pullOut(int i) = 0;
};

// The simulated port: two available names, a third that is not there.
class SimRig : public Rig {
public:
    SimRig() { m_port.setAvailablePorts({line(0), line(1)}); }
    ComPort &port() override { return m_port; }
    bool ok() const override { return true; }
    QString line(int i) const override { return QStringLiteral("COM%1").arg(7 + i); }
    QString missing() const override { return QStringLiteral("COM99"); }
    QByteArray sentOn(int i, qsizetype) override
    {
        QByteArray all;
        for (const SimComPort::WriteRecord &w : std::as_const(m_port.writes)) {
            if (w.port == line(i))
                all += w.bytes;
        }
        const QByteArray fresh = all.mid(m_seen[i]);
        m_seen[i] = all.size();
        return fresh;
    }
    void sendFrom(int i, const QByteArray &bytes) override
    {
        if (!m_port.Connected())
            m_port.arriveWhileClosed(bytes);
        else if (m_port.Port() == line(i))
            m_port.inject(bytes);
    }
    qint32 lineSpeed(int) override { return BaudCodeToRate(m_port.lineBaudRate()); }
    bool lineRtsCts(int) override { return m_port.lineFlow() == FlowControl::fcHardware; }
    qint32 disturbSpeed(int i) override
    {
        // Applying any speed to this line fails from now on.
        m_port.failBaudRateOn(line(i));
        return lineSpeed(i);
    }
    void pullOut(int i) override
    {
        if (m_port.Port() == line(i))
            m_port.pullOut();
    }

private:
    SimComPort m_port;
    qsizetype m_seen[2] = {0, 0};
};

#ifdef Q_OS_UNIX

qint32 bitsPerSecond(speed_t s)
{
    switch (s) {
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return -1;
    }
}

// The real port on two raw pseudo-terminals. The line settings are read and set
// through the master, which sees the settings of the side the port opened.
class RealRig : public Rig {
public:
    RealRig()
    {
        // The kernel hands out pseudo-terminal numbers again at once, and a test in
        // another process may still hold the lock file of an earlier line with the
        // same number for a moment: open each line once until it is ours, so that
        // no open of the test itself meets that.
        for (RawPty &pty : m_pty) {
            QtComPort scratch;
            scratch.setPort(pty.path);
            for (int attempt = 0;; ++attempt) {
                try {
                    scratch.Open();
                    break;
                } catch (const ComPortError &e) {
                    if (attempt >= 250 || !e.text().endsWith(QStringLiteral("(Error: %1)").arg(EBUSY)))
                        return;
                }
                QTest::qWait(20);
            }
            scratch.Close();
            ++m_ready;
        }
    }
    ComPort &port() override { return m_port; }
    bool ok() const override { return m_ready == 2 && m_dir.isValid(); }
    QString line(int i) const override { return m_pty[i].path; }
    QString missing() const override { return m_dir.filePath(QStringLiteral("tty-missing")); }
    QByteArray sentOn(int i, qsizetype count) override
    {
        QByteArray out;
        pollfd p{m_pty[i].master, POLLIN, 0};
        // Up to count bytes may still be on their way through the line; then only
        // what is there already.
        while (m_pty[i].master >= 0 && ::poll(&p, 1, out.size() < count ? 5000 : 0) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = ::read(m_pty[i].master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, n);
        }
        return out;
    }
    void sendFrom(int i, const QByteArray &bytes) override
    {
        QCOMPARE(::write(m_pty[i].master, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }
    qint32 lineSpeed(int i) override
    {
        const termios t = settings(i);
        return bitsPerSecond(::cfgetospeed(&t));
    }
    bool lineRtsCts(int i) override { return (settings(i).c_cflag & CRTSCTS) != 0; }
    qint32 disturbSpeed(int i) override
    {
        // Another program sets the line to 4800 behind the port.
        termios t = settings(i);
        ::cfsetospeed(&t, B4800);
        ::cfsetispeed(&t, B4800);
        ::tcsetattr(m_pty[i].master, TCSANOW, &t);
        return lineSpeed(i);
    }
    void pullOut(int i) override { m_pty[i].pullOut(); }

private:
    termios settings(int i) const
    {
        termios t{};
        ::tcgetattr(m_pty[i].master, &t);
        return t;
    }

    RawPty m_pty[2];
    QTemporaryDir m_dir;
    int m_ready = 0;
    QtComPort m_port; // destroyed first: it closes before the lines go
};

#else

// The Win32 port on two COM ports that Wine maps to pseudo-terminals whose far ends
// the Linux program yf_linerig plays (tools/windows/with-linerig starts it and names
// its folder and the two ports): each request a file in that folder, each answer one.
class RealRig : public Rig {
public:
    RealRig()
        : m_dir(qEnvironmentVariable("YF_LINERIG_DIR")),
          m_ports(qEnvironmentVariable("YF_LINERIG_PORTS").split(QLatin1Char(','), Qt::SkipEmptyParts)),
          m_port(createSystemComPort())
    {
        m_ready = m_ports.size() == 2 && ask("reset") == "ok";
    }
    ~RealRig() override { m_port.reset(); }
    ComPort &port() override { return *m_port; }
    bool ok() const override { return m_ready; }
    QString line(int i) const override { return m_ports.value(i); }
    QString missing() const override { return QStringLiteral("COM99"); }
    QByteArray sentOn(int i, qsizetype count) override
    {
        return QByteArray::fromHex(
            value(ask(QByteArray("sent ") + QByteArray::number(i) + ' ' + QByteArray::number(count))));
    }
    void sendFrom(int i, const QByteArray &bytes) override
    {
        QCOMPARE(ask(QByteArray("send ") + QByteArray::number(i) + ' ' + bytes.toHex()), QByteArray("ok"));
    }
    qint32 lineSpeed(int i) override { return value(ask("speed " + QByteArray::number(i))).toInt(); }
    bool lineRtsCts(int i) override { return value(ask("rtscts " + QByteArray::number(i))) == "1"; }
    qint32 disturbSpeed(int i) override { return value(ask("disturb " + QByteArray::number(i))).toInt(); }
    void pullOut(int i) override { ask("pull " + QByteArray::number(i)); }

    // True where the rig runs (the Windows step of ./dev windows).
    static bool available() { return !qEnvironmentVariable("YF_LINERIG_DIR").isEmpty(); }

private:
    // One request and its answer ("ok ..." or "error ..."); empty when none came.
    QByteArray ask(const QByteArray &request)
    {
        const QString req = m_dir + QStringLiteral("/req");
        const QString resp = m_dir + QStringLiteral("/resp");
        QFile::remove(resp);
        QFile out(req + QStringLiteral(".tmp"));
        if (!out.open(QIODevice::WriteOnly) || out.write(request + '\n') < 0)
            return QByteArray();
        out.close();
        if (!QFile::rename(req + QStringLiteral(".tmp"), req))
            return QByteArray();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            QFile in(resp);
            if (in.open(QIODevice::ReadOnly)) {
                const QByteArray answer = in.readAll().trimmed();
                in.close();
                QFile::remove(resp);
                return answer;
            }
            QThread::msleep(2);
        }
        return QByteArray();
    }
    static QByteArray value(const QByteArray &answer)
    {
        return answer.startsWith("ok ") ? answer.mid(3) : QByteArray();
    }

    QString m_dir;
    QStringList m_ports;
    bool m_ready = false;
    std::unique_ptr<ComPort> m_port;
};

#endif

// Every event of a port, in order.
class EventLog : public QObject {
public:
    // With readBytes, each OnRxChar reads what it reports into received.
    explicit EventLog(ComPort &port, bool readBytes = false)
    {
        connect(&port, &ComPort::OnRxChar, this, [this, &port, readBytes](int count) {
            events << QStringLiteral("rx");
            if (readBytes)
                received += port.ReadStr(count);
        });
        connect(&port, &ComPort::OnAfterClose, this, [this] { events << QStringLiteral("afterclose"); });
        connect(&port, &ComPort::OnDeviceLost, this, [this](const QString &) { events << QStringLiteral("lost"); });
    }
    int count(const QString &event) const { return int(events.count(event)); }

    QStringList events;
    QByteArray received;
};

// Opens port on line i at 9600 without handshake.
void openOn(Rig &rig, int i)
{
    ComPort &port = rig.port();
    port.setPort(rig.line(i));
    port.setBaudRate(7);
    port.setFlowControl(FlowControl::fcNone);
    port.Open();
}

// The text a call raised, empty when it raised nothing.
template <typename Call> QString raised(Call call)
{
    try {
        call();
    } catch (const ComPortError &e) {
        return e.text();
    }
    return QString();
}

} // namespace

// Each test function makes its rig this way; the real port needs POSIX terminals.
#define MAKE_RIG(rig)                                                                                                  \
    QFETCH_GLOBAL(QString, kind);                                                                                      \
    std::unique_ptr<Rig> rig = makeRig(kind);                                                                          \
    if (!rig)                                                                                                          \
        QSKIP("the Win32 port is tested by tools/windows/with-linerig, which plays the lines' far ends");              \
    QVERIFY(rig->ok())

Q_DECLARE_METATYPE(FlowControl)

class tst_serial_rules : public QObject {
    Q_OBJECT
private:
    static std::unique_ptr<Rig> makeRig(const QString &kind)
    {
        if (kind == QLatin1String("sim"))
            return std::make_unique<SimRig>();
#ifndef Q_OS_UNIX
        if (!RealRig::available())
            return nullptr;
#endif
        return std::make_unique<RealRig>();
    }

private slots:
    void initTestCase_data();
    void renameOpenPort_data();
    void renameOpenPort();
    void renamedClosedPortOpensUnderTheNewName();
    void speedApplies_data();
    void speedApplies();
    void speedThatChangesNothing_data();
    void speedThatChangesNothing();
    void flowControlApplies_data();
    void flowControlApplies();
    void connectedExactlyWhileOpen();
    void openOfOpenPortDoesNothing();
    void closeOfClosedPortDoesNothing();
    void afterCloseFollowsEveryClose_data();
    void afterCloseFollowsEveryClose();
    void openDiscardsStaleInput();
    void writeToClosedPort_data();
    void writeToClosedPort();
    void emptyWriteSendsNothing();
    void writeTimeOutHasItsCap();
    void stalledWriteEndsAtTheCap();
};

void tst_serial_rules::initTestCase_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("sim") << QStringLiteral("sim");
#ifdef Q_OS_UNIX
    QTest::newRow("real") << QStringLiteral("real");
#else
    QTest::newRow("win") << QStringLiteral("win");
#endif
}

void tst_serial_rules::renameOpenPort_data()
{
    QTest::addColumn<int>("target"); // line 0 (the current one), line 1, or -1: the missing name
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("closes");

    // No reopen: the input that waits stays, nothing is closed.
    QTest::newRow("to the current name") << 0 << QString() << true << 0;
    // Closed and reopened under the new name: the old line's input is gone.
    QTest::newRow("to another line") << 1 << QString() << true << 1;
    QTest::newRow("to a name that fails to open")
        << -1 << QStringLiteral("Unable to open com port (Error: 2)") << false << 1;
}

void tst_serial_rules::renameOpenPort()
{
    QFETCH(int, target);
    QFETCH(QString, error);
    QFETCH(bool, connected);
    QFETCH(int, closes);
    MAKE_RIG(rig);
    ComPort &port = rig->port();
    openOn(*rig, 0);
    EventLog log(port);
    rig->sendFrom(0, "Q");
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("rx")), 1, 5000);

    const QString name = target < 0 ? rig->missing() : rig->line(target);
    QCOMPARE(raised([&] { port.setPort(name); }), error);
    QCOMPARE(port.Port(), name);
    QCOMPARE(port.Connected(), connected);
    QCOMPARE(log.count(QStringLiteral("afterclose")), closes);
    QCOMPARE(port.ReadStr(16), QByteArray(target == 0 ? "Q" : ""));

    if (connected) {
        // The device open is the one of the new name.
        QCOMPARE(port.WriteStr("after"), 5);
        QCOMPARE(rig->sentOn(target, 5), QByteArray("after"));
        if (target != 0)
            QCOMPARE(rig->sentOn(0, 0), QByteArray());
    } else {
        QCOMPARE(raised([&] { port.WriteStr("after"); }), kPortNotOpen);
        QCOMPARE(rig->sentOn(0, 0), QByteArray());
    }
}

void tst_serial_rules::renamedClosedPortOpensUnderTheNewName()
{
    MAKE_RIG(rig);
    ComPort &port = rig->port();
    openOn(*rig, 0);
    port.Close();
    EventLog log(port);
    port.setPort(rig->line(1));
    QVERIFY(!port.Connected());
    QVERIFY(log.events.isEmpty());

    port.Open();
    port.WriteStr("new");
    QCOMPARE(rig->sentOn(1, 3), QByteArray("new"));
    QCOMPARE(rig->sentOn(0, 0), QByteArray());
}

void tst_serial_rules::speedApplies_data()
{
    QTest::addColumn<bool>("whileOpen");
    QTest::newRow("set while open: at once") << true;
    QTest::newRow("set while closed: at the next open") << false;
}

void tst_serial_rules::speedApplies()
{
    QFETCH(bool, whileOpen);
    MAKE_RIG(rig);
    ComPort &port = rig->port();
    openOn(*rig, 0);
    QCOMPARE(rig->lineSpeed(0), 9600);
    if (!whileOpen)
        port.Close();

    port.setBaudRate(9);
    QCOMPARE(int(port.BaudRate()), 9);
    if (!whileOpen)
        port.Open();
    QCOMPARE(rig->lineSpeed(0), 19200);
}

void tst_serial_rules::speedThatChangesNothing_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("error");
    QTest::newRow("the current code") << 7 << QString();
    QTest::newRow("code 0") << 0 << QStringLiteral("Invalid baud rate code 0");
    QTest::newRow("code 16") << 16 << QStringLiteral("Invalid baud rate code 16");
}

void tst_serial_rules::speedThatChangesNothing()
{
    QFETCH(int, code);
    QFETCH(QString, error);
    MAKE_RIG(rig);
    ComPort &port = rig->port();
    openOn(*rig, 0);
    const qint32 speed = rig->disturbSpeed(0);

    QCOMPARE(raised([&] { port.setBaudRate(quint8(code)); }), error);
    QCOMPARE(int(port.BaudRate()), 7);
    QCOMPARE(rig->lineSpeed(0), speed);
    QVERIFY(port.Connected());
}

void tst_serial_rules::flowControlApplies_data()
{
    QTest::addColumn<bool>("whileOpen");
    QTest::addColumn<FlowControl>("from");
    QTest::addColumn<FlowControl>("to");

    QTest::newRow("set while open: to RTS/CTS") << true << FlowControl::fcNone << FlowControl::fcHardware;
    QTest::newRow("set while open: to none") << true << FlowControl::fcHardware << FlowControl::fcNone;
    QTest::newRow("set while closed: to RTS/CTS") << false << FlowControl::fcNone << FlowControl::fcHardware;
    QTest::newRow("set while closed: to none") << false << FlowControl::fcHardware << FlowControl::fcNone;
}

void tst_serial_rules::flowControlApplies()
{
    QFETCH(bool, whileOpen);
    QFETCH(FlowControl, from);
    QFETCH(FlowControl, to);
    MAKE_RIG(rig);
    ComPort &port = rig->port();
    openOn(*rig, 0);
    port.setFlowControl(from);
    QCOMPARE(rig->lineRtsCts(0), from == FlowControl::fcHardware);
    if (!whileOpen)
        port.Close();

    port.setFlowControl(to);
    QCOMPARE(port.flowControl(), to);
    if (!whileOpen)
        port.Open();
    QCOMPARE(rig->lineRtsCts(0), to == FlowControl::fcHardware);
}

void tst_serial_rules::connectedExactlyWhileOpen()
{
    MAKE_RIG(rig);
    ComPort &port = rig->port();
    EventLog log(port);
    QVERIFY(!port.Connected());
    openOn(*rig, 0);
    QVERIFY(port.Connected());
    port.Close();
    QVERIFY(!port.Connected());

    // setConnected opens and closes.
    port.setConnected(true);
    QVERIFY(port.Connected());
    port.WriteStr("on");
    QCOMPARE(rig->sentOn(0, 2), QByteArray("on"));
    port.setConnected(false);
    QVERIFY(!port.Connected());
    QCOMPARE(log.count(QStringLiteral("afterclose")), 2);

    // An open that fails leaves it closed.
    port.setPort(rig->missing());
    QCOMPARE(raised([&] { port.setConnected(true); }), QStringLiteral("Unable to open com port (Error: 2)"));
    QVERIFY(!port.Connected());
}

void tst_serial_rules::openOfOpenPortDoesNothing()
{
    MAKE_RIG(rig);
    ComPort &port = rig->port();
    openOn(*rig, 0);
    EventLog log(port);
    rig->sendFrom(0, "Q");
    QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("rx")), 1, 5000);

    port.Open();
    port.setConnected(true);
    QVERIFY(port.Connected());
    QCOMPARE(log.count(QStringLiteral("afterclose")), 0);
    // Not reopened: the input that waited is still there.
    QCOMPARE(port.ReadStr(16), QByteArray("Q"));
}

void tst_serial_rules::closeOfClosedPortDoesNothing()
{
    MAKE_RIG(rig);
    ComPort &port = rig->port();
    EventLog log(port);
    port.Close();
    port.setConnected(false);
    QVERIFY(log.events.isEmpty());

    openOn(*rig, 0);
    port.Close();
    port.Close();
    port.setConnected(false);
    QCOMPARE(log.events, QStringList{QStringLiteral("afterclose")});
}

void tst_serial_rules::afterCloseFollowsEveryClose_data()
{
    QTest::addColumn<int>("way");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("Close") << 0 << QStringList{QStringLiteral("afterclose")};
    QTest::newRow("setConnected(false)") << 1 << QStringList{QStringLiteral("afterclose")};
    QTest::newRow("device lost") << 2 << QStringList{QStringLiteral("afterclose"), QStringLiteral("lost")};
}

void tst_serial_rules::afterCloseFollowsEveryClose()
{
    QFETCH(int, way);
    QFETCH(QStringList, expected);
    MAKE_RIG(rig);
    ComPort &port = rig->port();
    openOn(*rig, 0);
    EventLog log(port);

    if (way == 0)
        port.Close();
    else if (way == 1)
        port.setConnected(false);
    else
        rig->pullOut(0);
    QTRY_COMPARE_WITH_TIMEOUT(log.events, expected, 5000);
    QVERIFY(!port.Connected());
    QCOMPARE(raised([&] { port.WriteStr("x"); }), kPortNotOpen);

    // The same component opens again, and its next close is reported too.
    openOn(*rig, 1);
    port.Close();
    QCOMPARE(log.events, expected + QStringList{QStringLiteral("afterclose")});
}

void tst_serial_rules::openDiscardsStaleInput()
{
    MAKE_RIG(rig);
    ComPort &port = rig->port();
    EventLog log(port, /*readBytes=*/true);
    rig->sendFrom(0, "STALE");
    openOn(*rig, 0);

    rig->sendFrom(0, "NEW");
    QTRY_COMPARE_WITH_TIMEOUT(log.received, QByteArray("NEW"), 5000);
}

void tst_serial_rules::writeToClosedPort_data()
{
    QTest::addColumn<int>("history"); // 0 never opened, 1 opened and closed, 2 an open that failed
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("never opened") << 0 << QByteArray("x");
    QTest::newRow("never opened, no bytes") << 0 << QByteArray();
    QTest::newRow("closed") << 1 << QByteArray("x");
    QTest::newRow("closed, no bytes") << 1 << QByteArray();
    QTest::newRow("after a failed open") << 2 << QByteArray("x");
}

void tst_serial_rules::writeToClosedPort()
{
    QFETCH(int, history);
    QFETCH(QByteArray, bytes);
    MAKE_RIG(rig);
    ComPort &port = rig->port();
    if (history == 1) {
        openOn(*rig, 0);
        port.Close();
    } else if (history == 2) {
        port.setPort(rig->missing());
        QVERIFY(!raised([&] { port.Open(); }).isEmpty());
    }

    QCOMPARE(raised([&] { port.WriteStr(bytes); }), kPortNotOpen);
    QCOMPARE(port.lastErrorReason(), kPortNotOpen);
    QCOMPARE(port.ReadStr(1), QByteArray());
    if (history == 1)
        QCOMPARE(rig->sentOn(0, 0), QByteArray());
}

void tst_serial_rules::emptyWriteSendsNothing()
{
    MAKE_RIG(rig);
    ComPort &port = rig->port();
    openOn(*rig, 0);
    QCOMPARE(port.WriteStr(QByteArray()), 0);
    QCOMPARE(port.lastErrorReason(), QString());
    if (auto *sim = qobject_cast<SimComPort *>(&port))
        QVERIFY(sim->writes.isEmpty());

    QCOMPARE(port.WriteStr("X"), 1);
    QCOMPARE(rig->sentOn(0, 1), QByteArray("X"));
}

// A write may take 100 ms a byte and 1000 ms more, never longer than 5 s: no write
// holds the window longer, whatever the device.
void tst_serial_rules::writeTimeOutHasItsCap()
{
    MAKE_RIG(rig);
    auto *base = dynamic_cast<ComPortBase *>(&rig->port());
    QVERIFY(base);
    QCOMPARE(base->writeTimeoutMs(18), qint64(2800));
    QCOMPARE(base->writeTimeoutMs(39), qint64(4900));
    QCOMPARE(base->writeTimeoutMs(40), qint64(kMaxWriteMs));
    QCOMPARE(base->writeTimeoutMs(1 << 20), qint64(kMaxWriteMs));
}

// A line that takes nothing (the far end reads nothing, as a stalled handshake): the
// write gives up at the cap with an error, and the port stays open.
void tst_serial_rules::stalledWriteEndsAtTheCap()
{
    MAKE_RIG(rig);
    if (kind == QLatin1String("sim"))
        return; // the simulated line takes everything
    ComPort &port = rig->port();
    openOn(*rig, 0);
    const QByteArray bytes(1 << 20, 'x');
    QElapsedTimer t;
    t.start();
    const QString error = raised([&] { port.WriteStr(bytes); });
    const qint64 took = t.elapsed();
    QVERIFY2(error.startsWith(QStringLiteral("WriteFile function failed (Error: ")), qPrintable(error));
    QVERIFY2(took >= kMaxWriteMs - 200 && took < kMaxWriteMs + 2000, qPrintable(QString::number(took)));
    QVERIFY(port.Connected());
}

QTEST_GUILESS_MAIN(tst_serial_rules)
#include "tst_serial_rules.moc"
