/*
 * Checks PortOpener, the logic behind the open-port button, against a simulated serial port and a
 * fake panel, so no hardware or window is needed. A test arranges which ports exist or refuse,
 * triggers the opener through a click, a double-click, a hot-plug call or clock ticks, then
 * compares the panel's texts, the log in the shared Pub and the open attempts recorded by the
 * port. Each data row gets its own port, panel, opener and folder from init, and cleanup takes the
 * opener down before what it works on. The reconnect tests first open and lose a port in
 * openAndLose, which also sets the clock, and then advance simulated time with ticks.
 */
#include "core/Pub.h"
#include "kit/FakePortPanel.h"
#include "kit/SimComPort.h"
#include "serial/ComPort.h"
#include "session/PortOpener.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>

namespace {

// Expected status when discovery finds several ports. The texts are compared character for
// character, punctuation included, so a changed message in the opener must be changed here too.
const QString kMulti = QStringLiteral("当前机器上有多个可用的COM口，请选择需要打开的端口后重新【打开端口】");
// Goes with kMulti, but on the open button's hint; the button turns bold at the same time.
const QString kMultiHint = QStringLiteral("已找到多个COM口，请先进行COM口选择然后再次【打开端口】");
// The whole status when no port answers. In discoveryRefusals the same words are followed by the
// refusing ports and their reasons in brackets.
const QString kNone = QStringLiteral("当前机器无端口可用.");

// The error numbers the system gives for a port in use and for any other failure.
#ifdef Q_OS_WIN
constexpr int kHeld = 5;   // ERROR_ACCESS_DENIED: Windows' answer for a port in use
constexpr int kOther = 87; // ERROR_INVALID_PARAMETER
#else
constexpr int kHeld = 16; // EBUSY
constexpr int kOther = 5; // EIO
#endif

// The log's tail after a port name: the reason on screen, then the system's text.
QString reason(const QString &shown, int errorNumber)
{
    // For example, reason("设备不存在", 2) gives "（设备不存在） (" plus the system's text for error 2 and
    // ")". The system's text is asked for at run time because it differs between platforms and
    // languages.
    return QStringLiteral("（") + shown + QStringLiteral("） (") + qt_error_string(errorNumber) + QLatin1Char(')');
}

} // namespace

// Qt Test runs the private slots: a slot ending in _data fills a table, and its partner runs once
// per row with init and cleanup around each run. The helpers in the plain private section are not
// slots, so they are not taken for tests.
class tst_session_opener : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void configuredPort_data();
    void configuredPort();
    void discovery_data();
    void discovery();
    void secondClickFindsTheOpenPortAgain();
    void selectedEntry_data();
    void selectedEntry();
    void doubleClick_data();
    void doubleClick();
    void flowModeIsSetOnEveryClick_data();
    void flowModeIsSetOnEveryClick();
    void onlyPortFailingToOpenEndsTheClick();
    void controlsStayEnabledAfterALaterFailure();
    void writeBack_data();
    void writeBack();

    void discoveryListsTheNamesUsersKnow();
    void discoveryRefusals_data();
    void discoveryRefusals();
    void permissionAdviceOncePerDevice();
    void uncaughtOpensCarryTheirReason_data();
    void uncaughtOpensCarryTheirReason();
    void chosenPortIsStoredAndOpened_data();
    void chosenPortIsStoredAndOpened();
    void closeAndReopen();
    void refreshListsWithoutOpening();
    void hotPlug();

    void reconnectOffOpensNothing();
    void reconnectOpensTheLostPortAgain();
    void reconnectSaysARefusalOnce_data();
    void reconnectSaysARefusalOnce();
    void reconnectEndedByTheUser_data();
    void reconnectEndedByTheUser();
    void reconnectSwitchedOnAfterALoss();
    void reconnectAtHotPlug();

private:
    // Opens the configured port com3 at 38400 in mode B, then pulls it out: the
    // device is gone. The clock stands at m_now.
    void openAndLose();
    // Ticks of 100 ms for ms milliseconds.
    void ticks(int ms);
    // Simulated tick count in ms, unsigned so that it wraps at 2^32. init leaves it alone, so a
    // test must go through openAndLose, which sets it, before it calls ticks.
    quint32 m_now = 0;
    // The log texts without their time stamps.
    QStringList logTexts() const;
    void click();

    // Holds the configuration file of one run. The folder is deleted with the object, so a file
    // written by one row cannot influence the next.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimComPort> m_port;
    std::unique_ptr<FakePortPanel> m_panel;
    // Works on m_port, m_panel and m_pub, so it has to be destroyed before the port and the panel;
    // cleanup keeps that order.
    std::unique_ptr<PortOpener> m_opener;
    Pub m_pub;
};

// Builds everything anew, because one test object serves all tests and rows, and leftovers such as
// log lines or counters would spoil the exact counts.
void tst_session_opener::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A fresh Pub has an empty log and "-" as its configured port. With "-" a click goes to the
    // list or to discovery instead of a fixed port.
    m_pub = Pub();
    // The slash at the end is needed: the file name is appended directly to this path.
    m_pub.pub_AppPath = m_dir->path() + QLatin1Char('/');
    m_pub.pub_Debug = true;
    // A stored mode other than "-" keeps a successful open from writing the mode to the
    // configuration file. Tests of that write-back set "-" themselves.
    m_pub.pub_HardwareMode = QStringLiteral("0");
    m_port = std::make_unique<SimComPort>();
    m_panel = std::make_unique<FakePortPanel>();
    // The function supplies a port's hint text. The prefix "tip " makes it visible in the panel
    // which name it was asked about. Tests that need a device list build an opener with one more
    // function.
    m_opener = std::make_unique<PortOpener>(
        *m_port, m_pub, *m_panel, [](const QString &name) -> QString { return QStringLiteral("tip ") + name; });
}

void tst_session_opener::cleanup()
{
    // The opener goes first, while the port and panel it refers to still exist.
    m_opener.reset();
    m_panel.reset();
    m_port.reset();
    m_dir.reset();
}

QStringList tst_session_opener::logTexts() const
{
    QStringList out;
    // Cuts each line after its first space and keeps later spaces, such as the one before the
    // system's text. A line without a space stays whole: indexOf gives -1, so mid starts at 0.
    for (const QString &line : m_pub.pub_LogList)
        out << line.mid(line.indexOf(QLatin1Char(' ')) + 1);
    return out;
}

void tst_session_opener::click()
{
    m_opener->btn_OpenPortClick();
}

// Rows for a click with a configured port: what the port answers, and the status and log line that
// must follow.
void tst_session_opener::configuredPort_data()
{
    QTest::addColumn<QString>("cfg");
    QTest::addColumn<int>("refusal"); // 0: opens; -1: absent; else the error number
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("log");

    const QString ok = QStringLiteral("配置文件中保存的端口com3已经成功打开");
    // Common start of the failure statuses; the rows append the reason in full-width brackets.
    const QString bad = QStringLiteral("配置文件中指定的端口com3无法打开，请删除配置文件中端口设置重新打开");
    const QString failLog = QStringLiteral("配置文件中保存的端口打开失败com3");
    QTest::newRow("opens") << "com3" << 0 << ok << "配置文件中保存的端口打开成功com3";
    // No refusal is set up here. The port is simply missing from the simulated machine, and the
    // open must then report error 2, no such file.
    QTest::newRow("absent") << "com3" << -1 << bad + "（设备不存在）" << failLog + reason("设备不存在", 2);
#ifndef Q_OS_WIN // Windows has no rights on a serial port, only its use by a program
    // 13 is EACCES.
    QTest::newRow("no permission") << "com3" << 13 << bad + "（权限不足）" << failLog + reason("权限不足", 13);
#endif
    QTest::newRow("held by another program")
        << "com3" << kHeld << bad + "（被其他程序占用）" << failLog + reason("被其他程序占用", kHeld);
    // For an error without wording of its own, the system's text is already part of the reason.
    // Status and log therefore end alike, and the log does not add the text a second time through
    // reason().
    const QString other = QStringLiteral("（打开失败：") + qt_error_string(kOther) + QStringLiteral("）");
    QTest::newRow("other error") << "com3" << kOther << bad + other << failLog + other;
    // A configured name need not look like COMn: a device path is passed on and shown unchanged.
    QTest::newRow("device path") << "/dev/ttyUSB0" << 0 << "配置文件中保存的端口/dev/ttyUSB0已经成功打开"
                                 << "配置文件中保存的端口打开成功/dev/ttyUSB0";
}

// A configured port takes precedence over the list: even with another port selected there, the
// click goes to the configured one and does not fall back when it fails.
void tst_session_opener::configuredPort()
{
    QFETCH(QString, cfg);
    QFETCH(int, refusal);
    QFETCH(QString, status);
    QFETCH(QString, log);

    // Setting this is what sends the click to the configured port instead of discovery.
    m_pub.pub_CfgPort = cfg;
    if (refusal == 0)
        m_port->setAvailablePorts({cfg, QStringLiteral("COM1")});
    else if (refusal > 0)
        m_port->refusePort(cfg, refusal);
    // COM1 exists in each row and is selected in the list below, so an opener that wrongly fell
    // back to it would show up in Port() and in the attempts.
    m_port->addAvailablePort(QStringLiteral("COM1"));
    m_panel->speedItem = QStringLiteral("38400");
    // The port list is neither read nor changed in this way.
    m_panel->entries = QStringList{QStringLiteral("COM1"), QStringLiteral("COM2")};
    // Hints run parallel to the entries, so the two lists must have the same length.
    m_panel->toolTips = QStringList{QString(), QString()};
    m_panel->select(QStringLiteral("COM1"));

    // Every click tries the configured port again, with the same outcome.
    for (int round = 0; round < 2; ++round) {
        click();
        QCOMPARE(m_panel->status, status);
        QCOMPARE(logTexts().last(), log);
    }
    QCOMPARE(logTexts().size(), 2);
    // The failure hint is derived from the status: the text after its first "（", less the closing
    // bracket. A status ending in "（设备不存在）" thus gives "com3无法打开：设备不存在".
    const bool opens = refusal == 0;
    // The port label's hint says the same until the next attempt; a lack of rights
    // is explained once, not at every click, a port held by another program at each.
    QCOMPARE(m_panel->portLabelHint.section(QLatin1Char('\n'), 0, 0),
             opens ? QString(QStringLiteral("tip ") + cfg)
                   : cfg + QStringLiteral("无法打开：") + status.section(QStringLiteral("（"), 1).chopped(1));
    // Totals after both clicks. An absent device and an error of another kind bring no box.
    QCOMPARE(m_panel->advice.size(), refusal == 13 ? 1 : refusal == kHeld ? 2 : 0);
    if (refusal == kHeld)
        QCOMPARE(m_panel->advice.first(),
                 QStringLiteral("串口设备 com3 被其他程序占用。\n\n"
                                "关闭正在使用它的程序（例如其他串口终端）后重新【打开端口】。"));
    QCOMPARE(m_port->Connected(), opens);
    // The port keeps the configured name even when the open failed.
    QCOMPARE(m_port->Port(), cfg);
    QCOMPARE(m_panel->portPanel, opens ? cfg : QString());
    // Counts the calls that enable the controls, one for each successful open, hence 2 after two
    // clicks.
    QCOMPARE(m_panel->enableCount, opens ? 2 : 0);
    QCOMPARE(m_panel->openButtonHint, QStringLiteral("-"));
    QCOMPARE(m_panel->entries, (QStringList{QStringLiteral("COM1"), QStringLiteral("COM2")}));
    QCOMPARE(m_panel->selectedPortListEntry(), QStringLiteral("COM1"));
    QCOMPARE(m_panel->clearCount, 0);
    // One attempt per click, with the speed set before the open.
    QCOMPARE(m_port->openAttempts.size(), qsizetype(2));
    // as_const keeps the loop from detaching, that is copying, the shared Qt list.
    for (const SimComPort::OpenAttempt &a : std::as_const(m_port->openAttempts)) {
        QCOMPARE(a.port, cfg);
        // The speed is held as an index, not in baud: 38400 is 10, and 19200 is 9 in
        // selectedEntry.
        QCOMPARE(int(a.baudRate), 10);
    }
}

// Rows for a click with no configured port and nothing selected: the machine's ports, those that
// refuse in some way, and the resulting list, opened port and log.
void tst_session_opener::discovery_data()
{
    QTest::addColumn<QStringList>("available");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("speedFails");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{} << QStringList{} << QString()
                          << QStringList{};
    // The same port appears under two names: it is tested as com3, then listed and opened as COM3.
    // The log has one line for each step.
    QTest::newRow("exactly one") << QStringList{"COM3"} << QStringList{} << QStringList{} << QStringList{"COM3"}
                                 << "COM3" << QStringList{"端口测试打开成功com3", "只有一个端口，打开成功COM3"};
    // The ports are given in descending order on purpose; the list follows the order of the
    // attempts. With two found, neither stays open.
    QTest::newRow("two") << QStringList{"COM5", "COM2"} << QStringList{} << QStringList{} << QStringList{"COM2", "COM5"}
                         << QString() << QStringList{"端口测试打开成功com2", "端口测试打开成功com5"};
    // A port in use exists but fails the test, so it does not count towards "several ports", and
    // COM2 is opened as the single one.
    QTest::newRow("held port not listed")
        << QStringList{"COM2"} << QStringList{"COM4"} << QStringList{} << QStringList{"COM2"} << "COM2"
        << QStringList{"端口测试打开成功com2", "只有一个端口，打开成功COM2"};
    // COM21 lies just past the last name tried and COM20 is the last one, which pins the upper end
    // of the range.
    QTest::newRow("only COM1 to COM20 tried")
        << QStringList{"COM21", "COM20"} << QStringList{} << QStringList{} << QStringList{"COM20"} << "COM20"
        << QStringList{"端口测试打开成功com20", "只有一个端口，打开成功COM20"};
    // The speed is applied after the open in the attempts; a port that refuses it
    // counts as not found.
    QTest::newRow("speed refused") << QStringList{"COM2", "COM4"} << QStringList{} << QStringList{"COM2"}
                                   << QStringList{"COM4"} << "COM4"
                                   << QStringList{"端口测试打开成功com4", "只有一个端口，打开成功COM4"};
}

// Follows one discovery click: each candidate name is tried, those that answer fill the list, and
// the port is opened for use when exactly one is found.
void tst_session_opener::discovery()
{
    QFETCH(QStringList, available);
    QFETCH(QStringList, held);
    QFETCH(QStringList, speedFails);
    QFETCH(QStringList, entries);
    QFETCH(QString, opened);
    QFETCH(QStringList, log);

    m_port->setAvailablePorts(available);
    for (const QString &h : held)
        m_port->holdPort(h);
    for (const QString &s : speedFails)
        m_port->failBaudRateOn(s);
    m_panel->speedItem = QStringLiteral("38400");
    // A leftover entry without a selection. It must neither be opened nor survive, since discovery
    // rebuilds the list.
    m_panel->entries = QStringList{QStringLiteral("OLD")};
    m_panel->toolTips = QStringList{QString()};

    click();

    QCOMPARE(m_panel->entries, entries);
    QStringList tips;
    for (const QString &e : entries)
        tips << QStringLiteral("tip ") + e;
    QCOMPARE(m_panel->toolTips, tips);
    // Discovery must leave nothing selected, because a selected entry makes the next click open
    // that entry instead of searching again.
    QVERIFY(!m_panel->hasPortListSelection());
    QCOMPARE(logTexts(), log);
    QCOMPARE(m_port->Connected(), !opened.isEmpty());
    // The test opens do not enable the controls: with two ports found, both were open for a moment
    // and the count is still 0.
    QCOMPARE(m_panel->enableCount, opened.isEmpty() ? 0 : 1);
    if (entries.isEmpty()) {
        QCOMPARE(m_panel->status, kNone);
        QCOMPARE(m_panel->openButtonHint, QStringLiteral("-"));
        QVERIFY(!m_panel->openButtonBold);
        // No port at all: the hint names the adapter's drivers where they are needed.
        const bool driver = m_panel->portLabelHint.contains(QStringLiteral("CH340、CP210x或PL2303"))
            && m_panel->portLabelHint.contains(QStringLiteral("设备管理器 → 端口(COM和LPT)"));
#ifdef Q_OS_WIN
        QVERIFY2(driver, qPrintable(m_panel->portLabelHint));
#else
        QVERIFY2(!driver, qPrintable(m_panel->portLabelHint));
#endif
    } else if (entries.size() > 1) {
        QCOMPARE(m_panel->status, kMulti);
        QCOMPARE(m_panel->openButtonHint, kMultiHint);
        QVERIFY(m_panel->openButtonBold);
        QCOMPARE(m_panel->portPanel, QString());
    } else {
        // A single port is opened without asking, and the status names it as it appears in the
        // list.
        QCOMPARE(m_panel->status,
                 QStringLiteral("当前机器只有一个端口") + opened + QStringLiteral("可用，已经成功打开端口"));
        QCOMPARE(m_panel->portPanel, opened);
        QCOMPARE(m_port->Port(), opened);
        QCOMPARE(m_panel->openButtonHint, QStringLiteral("-"));
        // The final open has the speed set before it.
        QCOMPARE(m_port->openAttempts.last().port, opened);
        QCOMPARE(int(m_port->openAttempts.last().baudRate), 10);
    }
    // Twenty attempts, in ascending order, under lower-case names.
    QStringList tried;
    // The comparison is case-sensitive, so the final open under an upper-case name is left out.
    // Repeated attempts on the same name in a row count once.
    for (const SimComPort::OpenAttempt &a : std::as_const(m_port->openAttempts))
        if (a.port.startsWith(QLatin1String("com")) && (tried.isEmpty() || tried.last() != a.port))
            tried << a.port;
    QCOMPARE(tried.size(), 20);
    QCOMPARE(tried.first(), QStringLiteral("com1"));
    QCOMPARE(tried.last(), QStringLiteral("com20"));
}

// With no configured port and no selection, a second click searches again even though a port is
// already open. That open port must not hide itself from the search as being in use.
void tst_session_opener::secondClickFindsTheOpenPortAgain()
{
    m_port->setAvailablePorts({QStringLiteral("COM3")});
    click();
    QVERIFY(m_port->Connected());

    // The open COM3 is closed by the first name change, then found as com3 again.
    click();
    QVERIFY(m_port->Connected());
    QCOMPARE(m_port->Port(), QStringLiteral("COM3"));
    // One entry, not two: the list is rebuilt rather than extended.
    QCOMPARE(m_panel->entries, QStringList{QStringLiteral("COM3")});
    // Two lines in total, one for each click, since the log is not cleared in between.
    QCOMPARE(logTexts().count(QStringLiteral("端口测试打开成功com3")), 2);
    QCOMPARE(logTexts().count(QStringLiteral("只有一个端口，打开成功COM3")), 2);
}

void tst_session_opener::selectedEntry_data()
{
    QTest::addColumn<bool>("pluggedIn");
    QTest::newRow("opens") << true;
    QTest::newRow("gone meanwhile") << false;
}

// With several ports, opening takes two clicks: the first fills the list and opens nothing, the
// second opens the entry selected in between.
void tst_session_opener::selectedEntry()
{
    QFETCH(bool, pluggedIn);
    m_port->setAvailablePorts({QStringLiteral("COM2"), QStringLiteral("COM5")});
    m_panel->speedItem = QStringLiteral("19200");
    click();
    QCOMPARE(m_panel->entries, (QStringList{QStringLiteral("COM2"), QStringLiteral("COM5")}));
    QVERIFY(m_panel->openButtonBold);

    // The port vanishes after it was listed, so the list offers an entry that can no longer be
    // opened.
    if (!pluggedIn)
        m_port->removeAvailablePort(QStringLiteral("COM5"));
    m_panel->select(QStringLiteral("COM5"));
    // Drops the lines of the discovery click so that the checks below see the second click alone.
    m_pub.pub_LogList.clear();
    click();

    QCOMPARE(m_port->Connected(), pluggedIn);
    // Opening a selected entry does not search again: list and selection stay, also on failure, so
    // the user can pick another entry.
    QCOMPARE(m_panel->entries, (QStringList{QStringLiteral("COM2"), QStringLiteral("COM5")}));
    QCOMPARE(m_panel->selectedPortListEntry(), QStringLiteral("COM5"));
    // The hint from the first click is taken back whatever the outcome, while the bold type goes
    // away after a successful open and stays after a failed one.
    QCOMPARE(m_panel->openButtonHint, QStringLiteral("-"));
    if (pluggedIn) {
        QCOMPARE(m_panel->status, QStringLiteral("选中的端口COM5已经成功打开"));
        QCOMPARE(m_panel->portPanel, QStringLiteral("COM5"));
        QVERIFY(!m_panel->openButtonBold);
        QCOMPARE(logTexts(), QStringList{QStringLiteral("选中的端口打开成功COM5")});
        QCOMPARE(m_panel->enableCount, 1);
        QCOMPARE(int(m_port->openAttempts.last().baudRate), 9);
    } else {
        QCOMPARE(m_panel->status, QStringLiteral("选中的端口COM5无法打开，请重新选择（设备不存在）"));
        QVERIFY(m_panel->portLabelHint.startsWith(QStringLiteral("COM5无法打开：设备不存在")));
        QCOMPARE(m_panel->portPanel, QString());
        QVERIFY(m_panel->openButtonBold);
        QCOMPARE(logTexts(),
                 QStringList{QStringLiteral("选中的端口打开失败COM5") + reason(QStringLiteral("设备不存在"), 2)});
        QCOMPARE(m_panel->enableCount, 0);
    }
}

// Rows for a double-click in the port list, including one with nothing selected.
void tst_session_opener::doubleClick_data()
{
    QTest::addColumn<QString>("entry"); // empty: no selection
    QTest::addColumn<bool>("pluggedIn");
    QTest::newRow("opens the entry") << "COM2" << true;
    QTest::newRow("entry gone") << "COM2" << false;
    QTest::newRow("no selection") << "" << true;
}

// A double-click is barer than a click: it closes the current port and opens the selected entry,
// without status or log, and a failure is thrown to the caller.
void tst_session_opener::doubleClick()
{
    QFETCH(QString, entry);
    QFETCH(bool, pluggedIn);
    // Three ports answer, so this click fills the list and opens none. The panel's count of
    // enabled controls is therefore still 0 at the end.
    m_port->setAvailablePorts({QStringLiteral("COM2"), QStringLiteral("COM5"), QStringLiteral("com9")});
    click();
    // A port opened another way is open when the double-click comes.
    m_port->setPort(QStringLiteral("com9"));
    // Opened directly on the port, past the opener, so panel and log know nothing of com9.
    m_port->Open();
    const QString status = m_panel->status;
    const QStringList log = logTexts();
    int afterClose = 0;
    // Connected after the discovery click, so that the closes during its test opens are not
    // counted.
    connect(m_port.get(), &ComPort::OnAfterClose, this, [&] { ++afterClose; });
    if (!pluggedIn)
        m_port->removeAvailablePort(entry);
    if (!entry.isEmpty())
        m_panel->select(entry);

    if (pluggedIn) {
        m_opener->lst1DblClick();
    } else {
        // The failed open is not swallowed: ComPortError leaves lst1DblClick.
        QVERIFY_THROWS_EXCEPTION(ComPortError, m_opener->lst1DblClick());
    }

    // The old port is closed once in each row, even if the new one then fails to open or nothing
    // is selected.
    QCOMPARE(afterClose, 1);
    // Without a selection the double-click closes the port and opens nothing in its place.
    const bool opens = pluggedIn && !entry.isEmpty();
    QCOMPARE(m_port->Connected(), opens);
    if (opens)
        QCOMPARE(m_port->Port(), entry);
    // Nothing else happens: no status, panel, log or controls.
    QCOMPARE(m_panel->status, status);
    QCOMPARE(m_panel->portPanel, QString());
    QCOMPARE(logTexts(), log);
    QCOMPARE(m_panel->enableCount, 0);
}

void tst_session_opener::flowModeIsSetOnEveryClick_data()
{
    QTest::addColumn<int>("flowMode");
    QTest::addColumn<int>("expected"); // FlowControl as int
    QTest::newRow("mode A") << 0 << int(FlowControl::fcNone);
    QTest::newRow("mode B") << 1 << int(FlowControl::fcHardware);
    // Item 0 alone means no flow control; a further item such as 2 counts as hardware.
    QTest::newRow("any other item") << 2 << int(FlowControl::fcHardware);
}

// The flow mode is read from the panel at the click, so a change there takes effect with the next
// click, whether or not that click opens the port.
void tst_session_opener::flowModeIsSetOnEveryClick()
{
    QFETCH(int, flowMode);
    QFETCH(int, expected);
    m_pub.pub_CfgPort = QStringLiteral("com3");
    m_port->setAvailablePorts({QStringLiteral("com3")});
    // Starts from a different mode, 1 for item 0 and 0 for items 1 and 2, so that the second click
    // has something to change.
    m_panel->flowMode = flowMode == 0 ? 1 : 0;
    click();
    QVERIFY(m_port->Connected());

    // The mode reaches the open port, then the next open.
    m_panel->flowMode = flowMode;
    click();
    QCOMPARE(int(m_port->flowControl()), expected);
    QCOMPARE(int(m_port->openAttempts.last().flow), expected);

    // Also when the attempt then fails.
    m_port->removeAvailablePort(QStringLiteral("com3"));
    // Puts the wrong mode on the port on purpose. If the failing click below did not set the mode
    // itself, this value would remain and be noticed.
    m_port->setFlowControl(expected == int(FlowControl::fcNone) ? FlowControl::fcHardware : FlowControl::fcNone);
    click();
    QVERIFY(!m_port->Connected());
    QCOMPARE(int(m_port->flowControl()), expected);
}

// The port can pass the test and still fail the real open a moment later. That error must end the
// click by reaching the caller, with nothing enabled or stored.
void tst_session_opener::onlyPortFailingToOpenEndsTheClick()
{
    // COM3 answers the test under com3 but is taken before it is opened as COM3.
    m_port->setAvailablePorts({QStringLiteral("COM3")});
    // The gate sees the name exactly as it is tried and returns an error number, 0 to let it open.
    // So com3 passes the test and COM3 fails.
    m_port->setOpenGate([](const QString &name) { return name == QLatin1String("COM3") ? kOther : 0; });
    // "-" asks for the mode to be written back after an open, so the checks at the end can show
    // that this step was not reached.
    m_pub.pub_HardwareMode = QStringLiteral("-");
    // A try block instead of QVERIFY_THROWS_EXCEPTION, because the error's text is compared as
    // well.
    try {
        click();
        QFAIL("the error did not reach the caller");
    } catch (const ComPortError &e) {
        QCOMPARE(e.text(),
                 QStringLiteral("Unable to open com port (Error: %1)\n原因：打开失败：%2")
                     .arg(kOther)
                     .arg(qt_error_string(kOther)));
    }
    QCOMPARE(m_panel->status, QStringLiteral("."));
    // The list was filled before the final open, so the entry remains for another try.
    QCOMPARE(m_panel->entries, QStringList{QStringLiteral("COM3")});
    QVERIFY(!m_port->Connected());
    QCOMPARE(m_panel->enableCount, 0);
    QCOMPARE(m_pub.pub_HardwareMode, QStringLiteral("-")); // no write-back
    QVERIFY(!QFile::exists(m_pub.pub_AppPath + QStringLiteral("YunFanRF.ini")));
}

// A failed click after a successful one closes the port but leaves the controls enabled and the
// old name on the panel.
void tst_session_opener::controlsStayEnabledAfterALaterFailure()
{
    m_pub.pub_CfgPort = QStringLiteral("com3");
    m_port->setAvailablePorts({QStringLiteral("com3")});
    click();
    QCOMPARE(m_panel->enableCount, 1);

    // Held only now, after the first open; the next click closes the port and cannot get it back.
    m_port->holdPort(QStringLiteral("com3"));
    click();
    QVERIFY(!m_port->Connected());
    QCOMPARE(m_panel->enableCount, 1); // not enabled again, and nothing disables
    QCOMPARE(m_panel->portPanel, QStringLiteral("com3"));
    try {
        // As the controls stay enabled, a write can still be asked for; the closed port must
        // answer with an error.
        m_port->WriteStr("x");
        QFAIL("a closed port accepted a write");
    } catch (const ComPortError &e) {
        QCOMPARE(e.text(), QStringLiteral("Port Not Open"));
    }
}

void tst_session_opener::writeBack_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("stored") << true;
    QTest::newRow("configuration file not writable") << false;
}

// With "-" as the stored mode, the first successful open saves the panel's mode. A file that
// cannot be written makes the click throw, but only after the port is open.
void tst_session_opener::writeBack()
{
    QFETCH(bool, writable);
    m_pub.pub_CfgPort = QStringLiteral("com3");
    m_port->setAvailablePorts({QStringLiteral("com3")});
    m_pub.pub_HardwareMode = QStringLiteral("-");
    m_panel->flowMode = 1;
    // Opening a path for writing fails when it is a folder, on each platform and whatever the
    // user's rights.
    if (!writable) // a folder in the way of the file
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("YunFanRF.ini")));

    if (writable) {
        click();
        QCOMPARE(m_pub.pub_HardwareMode, QStringLiteral("1"));
    } else {
        QVERIFY_THROWS_EXCEPTION(AppError, click());
        // The value in memory changes only together with the file, so after a failed write it is
        // still "-".
        QCOMPARE(m_pub.pub_HardwareMode, QStringLiteral("-"));
    }
    // Either way the open port comes with enabled controls.
    QVERIFY(m_port->Connected());
    // Controls and status are done before the write. In the other order, the exception would leave
    // an open port with disabled controls.
    QCOMPARE(m_panel->enableCount, 1);
    QCOMPARE(m_panel->status, QStringLiteral("配置文件中保存的端口com3已经成功打开"));
}

void tst_session_opener::discoveryListsTheNamesUsersKnow()
{
    // As on Linux: COM1 is the first adapter, known as ttyUSB0.
    m_port->setAvailablePorts({QStringLiteral("COM1"), QStringLiteral("ttyUSB0")});
    // Ties the name that discovery tries to the name users see. The test line in the log keeps
    // com1, while list, status and final open use ttyUSB0.
    m_port->setKnownName(QStringLiteral("com1"), QStringLiteral("ttyUSB0"));
    click();
    QCOMPARE(m_panel->entries, QStringList{QStringLiteral("ttyUSB0")});
    QCOMPARE(m_port->Port(), QStringLiteral("ttyUSB0"));
    QVERIFY(m_port->Connected());
    QCOMPARE(m_panel->status, QStringLiteral("当前机器只有一个端口ttyUSB0可用，已经成功打开端口"));
    QCOMPARE(m_panel->portPanel, QStringLiteral("ttyUSB0"));
    QCOMPARE(logTexts(),
             (QStringList{QStringLiteral("端口测试打开成功com1"), QStringLiteral("只有一个端口，打开成功ttyUSB0")}));
    QCOMPARE(m_panel->portLabelHint, QStringLiteral("tip ttyUSB0"));
}

// Rows for a search in which ports exist but refuse. The refusals decide the wording of the status
// and whether one box of advice is shown.
void tst_session_opener::discoveryRefusals_data()
{
#ifdef Q_OS_WIN
    // A skip in the data function skips the whole test, not just one row.
    QSKIP("the rights to a serial device and its lock files are Linux's");
#endif
    QTest::addColumn<int>("com2"); // refusal of COM2 (0: opens)
    QTest::addColumn<int>("com4"); // refusal of COM4 (0: opens)
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("advice");
    QTest::addColumn<bool>("rights");  // the box says what to do about the rights
    QTest::addColumn<QString>("held"); // and about the holders (empty: nothing)

    // The status counts the ports that lack rights, here 2, and both share a single box.
    QTest::newRow("two without rights") << 13 << 13 << "发现2个串口但没有权限打开，请将当前用户加入dialout组后重新登录"
                                        << 1 << true << "";
    // One box for the click, with both.
    QTest::newRow("one without rights, one held")
        << 13 << 16 << "发现1个串口但没有权限打开，请将当前用户加入dialout组后重新登录" << 1 << true
        << "串口设备 com4 被其他程序占用。\n\n关闭正在使用它的程序（例如其他串口终端）后重新【打开端口】。";
    // 16 is EBUSY and 11 is EAGAIN. Both reasons appear in the status, but the box covers just the
    // held port, and names the program because its lock details are known.
    QTest::newRow("held and busy") << 16 << 11
                                   << "当前机器无端口可用.（COM2：被其他程序占用：minicom，进程号4321；COM4：设备忙）"
                                   << 1 << false
                                   << "串口设备 com2 被其他程序占用：minicom（进程号4321）。\n\n"
                                      "关闭minicom（进程号4321）后重新【打开端口】。";
    // A known and an unknown holder together: the box names minicom and speaks of other programs
    // for the rest.
    QTest::newRow("both held")
        << 16 << 16 << "当前机器无端口可用.（COM2：被其他程序占用：minicom，进程号4321；COM4：被其他程序占用）" << 1
        << false
        << "串口设备 com2 被其他程序占用：minicom（进程号4321）。\n串口设备 com4 被其他程序占用。\n\n"
           "关闭minicom（进程号4321）以及其他正在使用串口的程序后重新【打开端口】。";
    // A port that opens ends discovery as before: no word about the others.
    QTest::newRow("one opens") << 0 << 13 << "当前机器只有一个端口COM2可用，已经成功打开端口" << 0 << false << "";
}

// Sets up the two refusals, clicks once and checks status, box and hint together.
void tst_session_opener::discoveryRefusals()
{
    QFETCH(int, com2);
    QFETCH(int, com4);
    QFETCH(QString, status);
    QFETCH(int, advice);
    QFETCH(bool, rights);
    QFETCH(QString, held);
    m_port->setAvailablePorts({QStringLiteral("COM2"), QStringLiteral("COM4")});
    if (com2)
        m_port->refusePort(QStringLiteral("COM2"), com2);
    if (com4)
        m_port->refusePort(QStringLiteral("COM4"), com4);
    m_port->setRefusalDetail(QStringLiteral("COM2"), QStringLiteral("dialout"));
    m_port->setRefusalDetail(QStringLiteral("COM4"), QStringLiteral("dialout"));
    LockHolder minicom;
    minicom.state = LockHolder::State::Held;
    minicom.pid = 4321;
    minicom.program = QStringLiteral("minicom");
    // Only COM2 gets details of its holder, so a held COM4 stands for a device whose user is
    // unknown.
    if (com2 == 16)
        m_port->setLockDetail(QStringLiteral("COM2"), QStringLiteral("/var/lock/LCK..ttyUSB1"), minicom);

    click();
    QCOMPARE(m_panel->status, status);
    QCOMPARE(m_panel->advice.size(), advice);
    if (advice) {
        const QString box = m_panel->advice.first();
        // Checks both ways: the command must be there when rights are missing and must be absent
        // when they are not the matter.
        QCOMPARE(box.contains(QStringLiteral("sudo usermod -aG dialout $USER")), rights);
        QVERIFY2(box.endsWith(held), qPrintable(box));
    }
    // The hint lists each device that refused, with its reason.
    if (com2 != 0 && com4 == 13)
        QVERIFY2(m_panel->portLabelHint.contains(QStringLiteral("COM4：权限不足")), qPrintable(m_panel->portLabelHint));
    // Failed attempts stay out of the log.
    for (const QString &line : logTexts())
        QVERIFY(!line.contains(QStringLiteral("失败")));
}

// The box about missing rights is remembered per device: a second click on COM1 stays quiet, while
// COM2 gets a box of its own.
void tst_session_opener::permissionAdviceOncePerDevice()
{
#ifdef Q_OS_WIN
    QSKIP("the rights to a serial device and its lock files are Linux's");
#endif
    m_port->setAvailablePorts({QStringLiteral("COM1"), QStringLiteral("COM2")});
    m_port->refusePort(QStringLiteral("COM1"), 13);
    m_port->refusePort(QStringLiteral("COM2"), 13);
    // The last argument marks a user who is in the group already but logged in before joining it,
    // which changes the advice from joining to logging in again.
    m_port->setRefusalDetail(QStringLiteral("COM1"), QStringLiteral("dialout"), true);
    m_pub.pub_CfgPort = QStringLiteral("COM1");
    click();
    click();
    QCOMPARE(m_panel->advice.size(), 1);
    // A login that does not have the group yet: only a new login is needed.
    QVERIFY(m_panel->advice.first().contains(QStringLiteral("本次登录还没有生效")));
    QVERIFY(!m_panel->advice.first().contains(QStringLiteral("usermod")));
    m_pub.pub_CfgPort = QStringLiteral("COM2");
    click();
    QCOMPARE(m_panel->advice.size(), 2);
    QVERIFY(m_panel->advice.last().contains(QStringLiteral("COM2")));
}

// Rows for the two ways in which an open error leaves the opener: the single port found by a
// search, and a double-click.
void tst_session_opener::uncaughtOpensCarryTheirReason_data()
{
#ifdef Q_OS_WIN
    QSKIP("the rights to a serial device and its lock files are Linux's");
#endif
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("text"); // of the error, which reaches the error display
    QTest::addColumn<int>("advice");   // further boxes
    const QString rights = QStringLiteral("Unable to open com port (Error: 13)\n原因：权限不足");
    // The error's box is the one box of the click: it says what to do about a holder.
    const QString held =
        QStringLiteral("Unable to open com port (Error: 16)\n原因：被其他程序占用：minicom，进程号4321\n"
                       "关闭minicom（进程号4321）后重新【打开端口】");
    // Missing rights bring a box besides the error, hence 1. For a held port the error text itself
    // carries the advice, hence 0.
    QTest::newRow("only port found, no rights") << false << 13 << rights << 1;
    QTest::newRow("double-click, no rights") << true << 13 << rights << 1;
    QTest::newRow("only port found, held") << false << 16 << held << 0;
    QTest::newRow("double-click, held") << true << 16 << held << 0;
}

// The error handed to the caller must already contain the reason, because nothing else will tell
// the user why the open failed.
void tst_session_opener::uncaughtOpensCarryTheirReason()
{
    QFETCH(bool, doubleClick);
    QFETCH(int, refusal);
    QFETCH(QString, text);
    QFETCH(int, advice);
    m_port->setAvailablePorts({QStringLiteral("COM3"), QStringLiteral("COM4")});
    const QString name = doubleClick ? QStringLiteral("COM4") : QStringLiteral("COM3");
    LockHolder minicom;
    minicom.state = LockHolder::State::Held;
    minicom.pid = 4321;
    minicom.program = QStringLiteral("minicom");
    if (doubleClick) {
        // Both ports answer here, so the click just fills the list; COM4 is refused afterwards.
        click();
        m_port->refusePort(name, refusal);
        m_panel->select(name);
    } else {
        // With COM4 gone a single port is found, which leads to the final open that fails.
        m_port->removeAvailablePort(QStringLiteral("COM4"));
        // Found under com3, refused under COM3 a moment later.
        m_port->setOpenGate([=](const QString &tried) { return tried == name ? refusal : 0; });
    }
    if (refusal == 16)
        m_port->setLockDetail(name, QStringLiteral("/var/lock/LCK..ttyUSB0"), minicom);
    try {
        doubleClick ? m_opener->lst1DblClick() : click();
        QFAIL("the error did not reach the caller");
    } catch (const ComPortError &e) {
        QCOMPARE(e.text(), text);
    }
    // The hint uses the error's reason line alone: the text after "原因：" up to the next line break.
    // The held row gives "被其他程序占用：minicom，进程号4321", without the advice on the third line.
    QVERIFY(m_panel->portLabelHint.startsWith(
        name + QStringLiteral("无法打开：")
        + text.section(QStringLiteral("原因："), 1).section(QLatin1Char('\n'), 0, 0)));
    QCOMPARE(m_panel->advice.size(), advice);
}

void tst_session_opener::chosenPortIsStoredAndOpened_data()
{
    QTest::addColumn<bool>("writable");
    QTest::addColumn<int>("refusal"); // the open's error number, 0 when it opens
    QTest::newRow("stored") << true << 0;
    QTest::newRow("configuration file not writable") << false << 0;
    QTest::newRow("held by another program: not stored") << true << kHeld;
    QTest::newRow("gone: not stored") << true << 2;
}

// Choosing a port opens it first and stores it after that, so a port that cannot be opened does
// not replace a working setting.
void tst_session_opener::chosenPortIsStoredAndOpened()
{
    QFETCH(bool, writable);
    QFETCH(int, refusal);
    const QString ini = m_pub.pub_AppPath + QStringLiteral("YunFanRF.ini");
    // Has a comment line, CRLF endings and a second Port key in another section, to show that
    // storing touches nothing but the one value.
    const QByteArray before =
        "; mine\r\n[POPSetup]\r\nPort=-\r\nDebug=False\r\nHardwareMode=0\r\n[Other]\r\nPort=x\r\n";
    if (writable) {
        QFile f(ini);
        // Opened without text mode, so Windows does not alter the CRLF endings.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    } else {
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("YunFanRF.ini")));
    }
    // A path outside com1 to com20, which discovery therefore does not find by itself. The refused
    // rows rely on that when their next click finds COM3 alone.
    const QString chosen = QStringLiteral("/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0");
    m_port->setAvailablePorts({chosen, QStringLiteral("com3")});
    if (refusal)
        m_port->refusePort(chosen, refusal);
    // An unrelated entry: a choice made outside the list must leave the list as it is.
    m_panel->entries = QStringList{QStringLiteral("COM9")};
    m_panel->toolTips = QStringList{QString()};

    if (writable)
        m_opener->openChosen(chosen);
    else
        QVERIFY_THROWS_EXCEPTION(AppError, m_opener->openChosen(chosen));
    QCOMPARE(m_panel->entries, QStringList{QStringLiteral("COM9")});

    if (refusal) {
        // Not opened: the configuration stays as it was, in the file and in this run.
        QVERIFY(!m_port->Connected());
        // "-" is the value a fresh Pub starts with.
        QCOMPARE(m_pub.pub_CfgPort, QStringLiteral("-"));
        QVERIFY2(m_panel->status.startsWith(QStringLiteral("选择的端口") + chosen
                                            + QStringLiteral("无法打开，未保存到配置文件，请重新选择（")),
                 qPrintable(m_panel->status));
        QVERIFY(!m_panel->status.contains(QStringLiteral("删除")));
        QCOMPARE(m_panel->enableCount, 0);
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        // The next click goes on as before the choice: discovery.
        click();
        QVERIFY(m_port->Connected());
        QCOMPARE(m_port->Port(), QStringLiteral("COM3"));
        return;
    }

    // Opened, then stored: from now on it is the configured port.
    QVERIFY(m_port->Connected());
    QCOMPARE(m_port->Port(), chosen);
    // The choice holds for the rest of this run even if the file could not be written.
    QCOMPARE(m_pub.pub_CfgPort, chosen);
    // The wording tells whether the choice was saved: it speaks of the configuration file's port
    // when it was, and of the chosen port when it was not.
    QCOMPARE(m_panel->status,
             (writable ? QStringLiteral("配置文件中保存的端口") : QStringLiteral("选择的端口")) + chosen
                 + QStringLiteral("已经成功打开"));
    QCOMPARE(m_panel->portPanel, chosen);
    QCOMPARE(m_panel->enableCount, 1);
    if (writable) {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray after = before;
        // The pattern includes the start of the next line, which ties it to the Port key in the
        // first section. "Port=-" becomes "Port=" plus the chosen path, and the other bytes must
        // match.
        after.replace("Port=-\r\nDebug", QByteArray("Port=" + chosen.toUtf8() + "\r\nDebug"));
        QCOMPARE(f.readAll(), after); // only the one value changed
    }
}

// Closing through the opener updates panel, status and log, and the configured port can then be
// opened again by a click.
void tst_session_opener::closeAndReopen()
{
    m_pub.pub_CfgPort = QStringLiteral("com3");
    m_port->setAvailablePorts({QStringLiteral("com3")});
    click();
    QVERIFY(m_port->Connected());
    int afterClose = 0;
    connect(m_port.get(), &ComPort::OnAfterClose, this, [&] { ++afterClose; });

    m_opener->closePort();
    QVERIFY(!m_port->Connected());
    QCOMPARE(afterClose, 1);
    QCOMPARE(m_panel->portPanel, QStringLiteral("端口未打开"));
    QCOMPARE(m_panel->status, QStringLiteral("端口com3已关闭"));
    QCOMPARE(logTexts().last(), QStringLiteral("关闭端口com3"));
    QCOMPARE(m_panel->enableCount, 1); // the controls stay as they are
    QVERIFY_THROWS_EXCEPTION(ComPortError, m_port->WriteStr("x"));
    m_opener->closePort(); // closed already: nothing
    QCOMPARE(afterClose, 1);

    click();
    QVERIFY(m_port->Connected());
    QCOMPARE(m_panel->portPanel, QStringLiteral("com3"));
}

// Refreshing takes the names from the device list instead of opening ports, so it can run without
// disturbing a device.
void tst_session_opener::refreshListsWithoutOpening()
{
    QList<SerialDeviceInfo> devices;
    // A built-in port without USB ids, placed first in the list; the adapter after it has them.
    SerialDeviceInfo s0{QStringLiteral("ttyS0"), QStringLiteral("/dev/ttyS0"), {}, {}, {}, {}, {}};
    SerialDeviceInfo usb{QStringLiteral("ttyUSB0"),
                         QStringLiteral("/dev/ttyUSB0"),
                         QStringLiteral("USB Serial"),
                         {},
                         quint16(0x1a86),
                         quint16(0x7523),
                         {}};
    devices << s0 << usb;
    // A second opener on the same port and panel, this one with a device list. The list is
    // captured by reference, so later changes to it are seen.
    PortOpener opener(
        *m_port, m_pub, *m_panel, [](const QString &n) -> QString { return QStringLiteral("tip ") + n; },
        [&] { return devices; });
    m_panel->entries = QStringList{QStringLiteral("COM1"), QStringLiteral("ttyS0")};
    m_panel->toolTips = QStringList{QString(), QString()};
    m_panel->select(QStringLiteral("ttyS0"));

    opener.refreshPortList();
    // COM1 is gone as no device has that name, and the USB adapter comes before ttyS0 although the
    // device list has them the other way round.
    QCOMPARE(m_panel->entries, (QStringList{QStringLiteral("ttyUSB0"), QStringLiteral("ttyS0")}));
    QCOMPARE(m_panel->toolTips, (QStringList{QStringLiteral("tip ttyUSB0"), QStringLiteral("tip ttyS0")}));
    // The list was rebuilt, so the selection had to be found again by name.
    QCOMPARE(m_panel->selectedPortListEntry(), QStringLiteral("ttyS0"));
    QCOMPARE(m_panel->status, QStringLiteral("串口列表已刷新：找到2个串口设备"));
    QVERIFY(m_port->openAttempts.isEmpty());

    // An empty result clears the list too; old entries must not remain.
    devices.clear();
    opener.refreshPortList();
    QVERIFY(m_panel->entries.isEmpty());
    QCOMPARE(m_panel->status, QStringLiteral("串口列表已刷新：没有找到串口设备"));
}

// Plays through devices coming and going with reconnection switched off: the opener reports each
// arrival and keeps a shown list current, but opens nothing by itself.
void tst_session_opener::hotPlug()
{
    QList<SerialDeviceInfo> devices;
    PortOpener opener(
        *m_port, m_pub, *m_panel, [](const QString &n) -> QString { return QStringLiteral("tip ") + n; },
        [&] { return devices; });
    // None of its texts says CH340, yet the status calls it that. The other device is shown with
    // its description, CDC Serial.
    const SerialDeviceInfo ch340{QStringLiteral("ttyUSB0"),
                                 QStringLiteral("/dev/ttyUSB0"),
                                 QStringLiteral("USB Serial"),
                                 QStringLiteral("1a86"),
                                 quint16(0x1a86),
                                 quint16(0x7523),
                                 {}};
    const SerialDeviceInfo other{QStringLiteral("ttyACM0"),
                                 QStringLiteral("/dev/ttyACM0"),
                                 QStringLiteral("CDC Serial"),
                                 {},
                                 quint16(0x2341),
                                 quint16(0x0043),
                                 {}};

    // A new adapter: said, nothing opened, no list to refresh.
    devices << ch340;
    // The device is in the list before the news arrives, so the opener can look up its details by
    // path.
    opener.deviceAdded(QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(m_panel->status, QStringLiteral("检测到新的串口设备 ttyUSB0 (CH340)，点击【打开端口】"));
    QVERIFY(m_port->openAttempts.isEmpty());
    // An empty list stays empty at hot-plug; just a list that is already shown is kept up to date.
    QVERIFY(m_panel->entries.isEmpty());

    // The open one is pulled out and comes back.
    m_pub.pub_CfgPort = QStringLiteral("ttyUSB0");
    m_port->setAvailablePorts({QStringLiteral("ttyUSB0")});
    opener.btn_OpenPortClick();
    QVERIFY(m_port->Connected());
    m_port->pullOut();
    // The opener must be told of the loss: this is how it knows the lost name and can later say
    // "reconnected" instead of "new device".
    opener.portLost();
    devices.clear();
    opener.deviceRemoved(QStringLiteral("/dev/ttyUSB0"));
    devices << other;
    opener.deviceAdded(QStringLiteral("/dev/ttyACM0")); // another one meanwhile
    QCOMPARE(m_panel->status, QStringLiteral("检测到新的串口设备 ttyACM0 (CDC Serial)，点击【打开端口】"));
    devices << ch340;
    // Taken before the return of the device, to show that the news alone leads to no open attempt.
    const qsizetype attempts = m_port->openAttempts.size();
    opener.deviceAdded(QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(m_panel->status, QStringLiteral("串口设备 ttyUSB0 (CH340) 已重新连接，点击【打开端口】"));
    QCOMPARE(m_port->openAttempts.size(), attempts);
    QVERIFY(!m_port->Connected());

    // A list shown in lst1 follows the devices; its selection stays.
    m_panel->entries = QStringList{QStringLiteral("ttyACM0")};
    m_panel->toolTips = QStringList{QString()};
    m_panel->select(QStringLiteral("ttyACM0"));
    // The first device is ttyACM0 at this point, since it was added before ttyUSB0 came back.
    devices.removeFirst();
    opener.deviceRemoved(QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(m_panel->entries, QStringList{QStringLiteral("ttyUSB0")});
    devices << other;
    opener.deviceAdded(QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(m_panel->entries, (QStringList{QStringLiteral("ttyACM0"), QStringLiteral("ttyUSB0")}));
    // The selection went away with its entry and does not come back with the device.
    QVERIFY(!m_panel->hasPortListSelection());
    QCOMPARE(logTexts().last(), QStringLiteral("检测到串口设备/dev/ttyACM0"));
}

// Common start of the reconnect tests. Whether reconnection is on must be decided by the caller,
// before or after, as the two cases differ.
void tst_session_opener::openAndLose()
{
    m_pub.pub_CfgPort = QStringLiteral("com3");
    m_port->setAvailablePorts({QStringLiteral("com3")});
    m_panel->speedItem = QStringLiteral("38400");
    m_panel->flowMode = 1;
    click();
    QVERIFY(m_port->Connected());
    m_panel->speedItem = QStringLiteral("9600"); // changed since: not what is reopened
    m_panel->flowMode = 0;
    m_now = 0xFFFFFF00u; // the tick count wraps while it tries
    // The start is 256 below 2^32, so the third step of 100 passes the wrap and leaves m_now at
    // 44. Time differences have to survive that.
    ticks(300);
    // Taken off the machine as well as pulled out, so that the tries which follow fail until a
    // test adds it again.
    m_port->removeAvailablePort(QStringLiteral("com3"));
    m_port->pullOut();
    m_opener->portLost();
    QVERIFY(!m_port->Connected());
}

// The clock moves before each call, so ticks(1000) makes 10 calls and the last one sees the full
// second.
void tst_session_opener::ticks(int ms)
{
    for (int t = 0; t < ms; t += 100) {
        m_now += 100;
        m_opener->reconnectTick(m_now);
    }
}

// Reconnection is off unless asked for: neither the time passing nor the return of the device
// leads to an attempt.
void tst_session_opener::reconnectOffOpensNothing()
{
    openAndLose();
    QVERIFY(!m_opener->reconnecting());
    const qsizetype attempts = m_port->openAttempts.size();
    ticks(5000);
    m_port->addAvailablePort(QStringLiteral("com3"));
    ticks(5000);
    QCOMPARE(m_port->openAttempts.size(), attempts);
    QVERIFY(!m_port->Connected());
}

// The whole cycle: loss, quiet tries while the device is away, reopening when it returns, rest
// while it is open, and a new start at the next loss.
void tst_session_opener::reconnectOpensTheLostPortAgain()
{
    m_opener->setAutoReconnect(true);
    openAndLose();
    QVERIFY(m_opener->reconnecting());
    const qsizetype attempts = m_port->openAttempts.size();
    const QStringList log = m_pub.pub_LogList;
    // Written by the test itself, so that a single word from the opener during the quiet tries
    // would be noticed.
    m_panel->status = QStringLiteral("端口com3已断开");
    const int enabled = m_panel->enableCount;

    // Away: about one quiet try a second, nothing said, nothing logged.
    ticks(5000);
    // 50 ticks give 4 tries, so a tick by itself does not mean an attempt.
    QCOMPARE(m_port->openAttempts.size() - attempts, qsizetype(4));
    QCOMPARE(m_panel->status, QStringLiteral("端口com3已断开"));
    QCOMPARE(m_pub.pub_LogList, log);
    QVERIFY(m_panel->advice.isEmpty());

    // Back: opened within a second, under the same name, speed and mode.
    m_port->addAvailablePort(QStringLiteral("com3"));
    ticks(1000);
    QVERIFY(m_port->Connected());
    QVERIFY(!m_opener->reconnecting());
    const SimComPort::OpenAttempt last = m_port->openAttempts.last();
    QCOMPARE(last.port, QStringLiteral("com3"));
    // Index 10 is the 38400 in force at the first open, although the panel has shown 9600 since;
    // the mode below likewise comes from that open.
    QCOMPARE(last.baudRate, quint8(10));
    QCOMPARE(last.flow, FlowControl::fcHardware);
    QCOMPARE(m_panel->status, QStringLiteral("端口com3已重新连接并打开"));
    QCOMPARE(m_panel->portPanel, QStringLiteral("com3"));
    QCOMPARE(m_panel->portLabelHint, QStringLiteral("tip com3"));
    QCOMPARE(m_panel->enableCount, enabled + 1);
    QCOMPARE(m_pub.pub_LogList.size(), log.size() + 1);
    QCOMPARE(logTexts().last(), QStringLiteral("端口已重新连接并打开com3"));

    // Open: no more tries. Lost again: trying again.
    const qsizetype opened = m_port->openAttempts.size();
    ticks(3000);
    QCOMPARE(m_port->openAttempts.size(), opened);
    // Lost without being taken off the machine, so the next try already succeeds.
    m_port->pullOut();
    m_opener->portLost();
    QVERIFY(m_opener->reconnecting());
    ticks(1100);
    QVERIFY(m_port->Connected());
}

void tst_session_opener::reconnectSaysARefusalOnce_data()
{
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("boxes"); // advice boxes: held and no permission each get one, as at a click
    QTest::newRow("held by another program") << kHeld << "被其他程序占用" << 1;
#ifndef Q_OS_WIN // Windows has no rights on a serial port
    QTest::newRow("no permission") << EACCES << "权限不足" << 1;
#endif
}

// A device that is back but refuses is worth telling, unlike one that is away. It is told once,
// although the tries continue.
void tst_session_opener::reconnectSaysARefusalOnce()
{
    QFETCH(int, errorNumber);
    QFETCH(QString, reason);
    QFETCH(int, boxes);
    m_opener->setAutoReconnect(true);
    openAndLose();
    ticks(2000);
    const qsizetype logged = m_pub.pub_LogList.size();

    // Back, but refused: said once, as a click says it, and the trying goes on.
    m_port->addAvailablePort(QStringLiteral("com3"));
    m_port->refusePort(QStringLiteral("com3"), errorNumber);
    int said = 0;
    const QString text = QStringLiteral("端口com3无法重新打开（") + reason + QStringLiteral("），将继续尝试");
    for (int second = 0; second < 10; ++second) {
        // Emptied before each second, so that a repeated message would be counted again instead of
        // looking like the old one.
        m_panel->status.clear();
        ticks(1000);
        said += m_panel->status == text ? 1 : 0;
        // No other text may appear either, for instance the one a failed click shows.
        QVERIFY2(m_panel->status.isEmpty() || m_panel->status == text, qPrintable(m_panel->status));
    }
    QCOMPARE(said, 1);
    // One new log line for the ten seconds of refusals.
    QCOMPARE(m_pub.pub_LogList.size(), logged + 1);
    QVERIFY2(logTexts().last().startsWith(QStringLiteral("端口重新连接后无法打开com3（") + reason),
             qPrintable(logTexts().last()));
    QVERIFY(m_panel->portLabelHint.startsWith(QStringLiteral("com3无法打开：") + reason));
    QCOMPARE(m_panel->advice.size(), boxes);
    QVERIFY(m_opener->reconnecting());
    QVERIFY(!m_port->Connected());

    // Released: opened at the next try.
    m_port->refusePort(QStringLiteral("com3"), 0);
    m_port->releasePort(QStringLiteral("com3"));
    ticks(1000);
    QVERIFY(m_port->Connected());
    QCOMPARE(m_panel->status, QStringLiteral("端口com3已重新连接并打开"));
    QCOMPARE(m_panel->advice.size(), boxes);
}

// One row for each action by which the user takes over or ends the tries.
void tst_session_opener::reconnectEndedByTheUser_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("打开端口") << "click";
    QTest::newRow("关闭端口") << "close";
    QTest::newRow("double-click on lst1") << "double-click";
    QTest::newRow("switched off") << "off";
    QTest::newRow("window closed") << "stop";
}

// After each action the tries must stop, even if the device returns. Switching off differs from
// the others in that the lost port is still remembered.
void tst_session_opener::reconnectEndedByTheUser()
{
    QFETCH(QString, action);
    m_opener->setAutoReconnect(true);
    openAndLose();
    ticks(1000);
    if (action == QLatin1String("click")) {
        click(); // fails: the device is away
        QVERIFY(m_panel->status.startsWith(QStringLiteral("配置文件中指定的端口com3无法打开")));
    } else if (action == QLatin1String("close")) {
        // The port is closed already, yet this close is reported, because the opener was still
        // trying to bring it back. A second close in closeAndReopen, with nothing pending, stays
        // silent.
        m_opener->closePort();
        // The port the user had open counts as closed now.
        QCOMPARE(m_panel->status, QStringLiteral("端口com3已关闭"));
        QCOMPARE(m_panel->portPanel, QStringLiteral("端口未打开"));
        QCOMPARE(logTexts().last(), QStringLiteral("关闭端口com3"));
    } else if (action == QLatin1String("double-click")) {
        m_panel->entries = QStringList{QStringLiteral("com7")};
        m_panel->toolTips = QStringList{QString()};
        m_panel->select(QStringLiteral("com7"));
        // com7 does not exist, so the double-click fails; the attempt is enough to end the
        // reconnecting.
        QVERIFY_THROWS_EXCEPTION(ComPortError, m_opener->lst1DblClick());
    } else if (action == QLatin1String("off")) {
        m_opener->setAutoReconnect(false);
    } else {
        m_opener->stopReconnecting();
    }
    QVERIFY(!m_opener->reconnecting());
    const qsizetype attempts = m_port->openAttempts.size();
    // The device is back from here on, so a try that was still pending would succeed and show.
    m_port->addAvailablePort(QStringLiteral("com3"));
    ticks(5000);
    QCOMPARE(m_port->openAttempts.size(), attempts);
    QVERIFY(!m_port->Connected());
    if (action == QLatin1String("off")) {
        m_opener->setAutoReconnect(true); // nothing followed the loss: it goes on
        ticks(1100);
        QVERIFY(m_port->Connected());
    } else {
        m_opener->setAutoReconnect(true); // the user took over: nothing left to reopen
        ticks(3000);
        QVERIFY(!m_port->Connected());
    }
}

// The loss is remembered while reconnection is off, so switching it on later takes up the port
// with the settings of its last open.
void tst_session_opener::reconnectSwitchedOnAfterALoss()
{
    openAndLose();
    ticks(3000);
    m_port->addAvailablePort(QStringLiteral("com3"));
    m_opener->setAutoReconnect(true);
    QVERIFY(m_opener->reconnecting());
    ticks(1100);
    QVERIFY(m_port->Connected());
    QCOMPARE(m_port->openAttempts.last().baudRate, quint8(10));
    QCOMPARE(m_panel->status, QStringLiteral("端口com3已重新连接并打开"));
}

// News of a device triggers a try at once instead of waiting for the next tick, and the try goes
// to the lost name whatever device was announced.
void tst_session_opener::reconnectAtHotPlug()
{
    QList<SerialDeviceInfo> devices;
    // Replaced before the loss, because the opener that is told of the loss has to be the one with
    // the device list.
    m_opener = std::make_unique<PortOpener>(
        *m_port, m_pub, *m_panel, [](const QString &n) -> QString { return QStringLiteral("tip ") + n; },
        [&] { return devices; });
    m_opener->setAutoReconnect(true);
    openAndLose();
    m_pub.pub_CfgPort = QStringLiteral("ttyUSB0"); // not what is reopened: the name lost is
    const qsizetype attempts = m_port->openAttempts.size();

    // Another adapter: tried at once, quietly; it is said as any new device is.
    devices << SerialDeviceInfo{QStringLiteral("ttyACM0"), QStringLiteral("/dev/ttyACM0"), {}, {}, {}, {}, {}};
    m_opener->deviceAdded(QStringLiteral("/dev/ttyACM0"));
    // Exactly one more attempt without a tick; it fails quietly since com3 is still away.
    QCOMPARE(m_port->openAttempts.size(), attempts + 1);
    QVERIFY(!m_port->Connected());
    QCOMPARE(m_panel->status, QStringLiteral("检测到新的串口设备 ttyACM0，点击【打开端口】"));

    // The lost one: opened at its hot-plug news, before any tick.
    m_port->addAvailablePort(QStringLiteral("com3"));
    // The announced path differs from com3 on purpose: the news is a cue to try, not the name to
    // open.
    m_opener->deviceAdded(QStringLiteral("/dev/ttyUSB0"));
    QVERIFY(m_port->Connected());
    QCOMPARE(m_port->openAttempts.last().port, QStringLiteral("com3"));
    QCOMPARE(m_panel->status, QStringLiteral("端口com3已重新连接并打开"));
    QVERIFY(!m_opener->reconnecting());
    m_opener.reset(); // before the device list goes
}

// Runs the tests without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(tst_session_opener)
#include "tst_session_opener.moc"
