/*
 * Drives the port-opening logic through clicks, with a simulated port and a fake panel in place of
 * hardware and widgets, and checks the port state, status text, log, list entries and enabled
 * controls left behind. A click tries the configured port if there is one, else the selected list
 * entry, else it searches com1 to com20. Port, panel, settings and opener are built anew for each
 * data row, so no test relies on an earlier one. Within a test the order of clicks matters,
 * because the list, the selection and the open port carry over from one click to the next.
 */
#include "serial/ComPort.h"
#include "support/FakePortPanel.h"
#include "serial/PortOpener.h"
#include "core/Pub.h"
#include "serial/SimComPort.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The search ends with two texts when it finds more than one port: this one in the status, the
// next as the hint of the open button.
const QString kMulti = QStringLiteral("当前机器上有多个可用的COM口，请选择需要打开的端口后重新【打开端口】");
const QString kMultiHint = QStringLiteral("已找到多个COM口，请先进行COM口选择然后再次【打开端口】");
const QString kNone = QStringLiteral("当前机器无端口可用.");

// The tail of a failure's log text. It takes the system's own words for the error number, so the
// expected text matches whatever wording the platform uses.
QString reason(int errorNumber)
{
    return QStringLiteral(" (") + qt_error_string(errorNumber) + QLatin1Char(')');
}

} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. The helpers stand under a plain private section so that they are not
// taken for tests.
class tst_serial_opener : public QObject {
    Q_OBJECT
private slots:
    // Runs before each row, not just once per test function, and cleanup runs after each row.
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

private:
    // The log texts without their time stamps.
    QStringList logTexts() const;
    void click();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SimComPort> m_port;
    std::unique_ptr<FakePortPanel> m_panel;
    std::unique_ptr<PortOpener> m_opener;
    // Held by value and assigned in place by init. The opener is handed this same object, so a
    // test can change the settings or read the log after the opener is built.
    Pub m_pub;
};

void tst_serial_opener::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A fresh value drops the log and any configured port that the previous row left.
    m_pub = Pub();
    // The trailing slash is needed because the configuration file's name is appended directly to
    // this path.
    m_pub.pub_AppPath = m_dir->path() + QLatin1Char('/');
    m_pub.pub_Debug = true;
    m_pub.pub_HardwareMode = QStringLiteral("0");
    m_port = std::make_unique<SimComPort>();
    m_panel = std::make_unique<FakePortPanel>();
    // Built last, since it works on the port, settings and panel made above. The function passed
    // in supplies the tool tip of a list entry, so COM3 must show up with "tip COM3".
    m_opener = std::make_unique<PortOpener>(*m_port, m_pub, *m_panel,
                                            [](const QString &name) { return QStringLiteral("tip ") + name; });
}

void tst_serial_opener::cleanup()
{
    // The opener goes first because it was given the port and the panel, which must outlive it.
    m_opener.reset();
    m_panel.reset();
    m_port.reset();
    m_dir.reset();
}

QStringList tst_serial_opener::logTexts() const
{
    // Cuts each line after its first space only, so spaces inside the text, such as the one before
    // an error reason, survive. A line with no space is kept whole: indexOf gives -1 and mid
    // starts at 0.
    QStringList out;
    for (const QString &line : m_pub.pub_LogList)
        out << line.mid(line.indexOf(QLatin1Char(' ')) + 1);
    return out;
}

void tst_serial_opener::click()
{
    m_opener->btn_OpenPortClick();
}

void tst_serial_opener::configuredPort_data()
{
    QTest::addColumn<QString>("cfg");
    QTest::addColumn<int>("refusal"); // 0: opens; -1: absent; else the error number
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("log");

    const QString ok = QStringLiteral("配置文件中保存的端口com3已经成功打开");
    const QString bad = QStringLiteral("配置文件中指定的端口com3无法打开，请删除配置文件中端口设置重新打开");
    const QString failLog = QStringLiteral("配置文件中保存的端口打开失败com3");
    QTest::newRow("opens") << "com3" << 0 << ok << "配置文件中保存的端口打开成功com3";
    // A port that does not exist is reported with error 2, "no such file" on POSIX systems,
    // although the row itself sets no error number.
    QTest::newRow("absent") << "com3" << -1 << bad << failLog + reason(2);
    QTest::newRow("no permission") << "com3" << 13 << bad << failLog + reason(13);
    QTest::newRow("held by another program") << "com3" << 16 << bad << failLog + reason(16);
    QTest::newRow("device path")
        << "/dev/ttyUSB0" << 0 << "配置文件中保存的端口/dev/ttyUSB0已经成功打开"
        << "配置文件中保存的端口打开成功/dev/ttyUSB0";
}

void tst_serial_opener::configuredPort()
{
    QFETCH(QString, cfg);
    QFETCH(int, refusal);
    QFETCH(QString, status);
    QFETCH(QString, log);

    // A refusal of -1 matches neither branch below, so the configured port is simply not there.
    m_pub.pub_CfgPort = cfg;
    if (refusal == 0)
        m_port->setAvailablePorts({cfg, QStringLiteral("COM1")});
    else if (refusal > 0)
        m_port->refusePort(cfg, refusal);
    // COM1 can be opened in every row and is also the selected entry. A failed configured port
    // must still not lead to it, which the check on the attempted names below proves.
    m_port->addAvailablePort(QStringLiteral("COM1"));
    // The speed travels as the text of the list item and arrives at the port as an enum value:
    // 38400 is value 10 here, and 19200 is value 9 in selectedEntry.
    m_panel->speedItem = QStringLiteral("38400");
    // The port list is neither read nor changed in this way.
    m_panel->entries = QStringList{QStringLiteral("COM1"), QStringLiteral("COM2")};
    m_panel->toolTips = QStringList{QString(), QString()};
    m_panel->select(QStringLiteral("COM1"));

    // Every click tries the configured port again, with the same outcome.
    for (int round = 0; round < 2; ++round) {
        click();
        QCOMPARE(m_panel->status, status);
        QCOMPARE(logTexts().last(), log);
    }
    // One log text for each click, whether the port opened or not.
    QCOMPARE(logTexts().size(), 2);
    const bool opens = refusal == 0;
    QCOMPARE(m_port->Connected(), opens);
    // The port keeps the configured name even when opening it failed.
    QCOMPARE(m_port->Port(), cfg);
    QCOMPARE(m_panel->portPanel, opens ? cfg : QString());
    // Controls are enabled on each successful click, also when the port was already open from the
    // click before, hence 2 after two rounds.
    QCOMPARE(m_panel->enableCount, opens ? 2 : 0);
    QCOMPARE(m_panel->openButtonHint, QStringLiteral("-"));
    QCOMPARE(m_panel->entries, (QStringList{QStringLiteral("COM1"), QStringLiteral("COM2")}));
    QCOMPARE(m_panel->selectedPortListEntry(), QStringLiteral("COM1"));
    QCOMPARE(m_panel->clearCount, 0);
    // One attempt per click, with the speed set before the open.
    QCOMPARE(m_port->openAttempts.size(), qsizetype(2));
    for (const SimComPort::OpenAttempt &a : std::as_const(m_port->openAttempts)) {
        QCOMPARE(a.port, cfg);
        QCOMPARE(int(a.baudRate), 10);
    }
}

void tst_serial_opener::discovery_data()
{
    QTest::addColumn<QStringList>("available");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("speedFails");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{} << QStringList{} << QString()
                          << QStringList{};
    // The name is tried in lower case but listed and finally opened in upper case, so one found
    // port leaves two log texts: com3 for the test, COM3 for the opening.
    QTest::newRow("exactly one") << QStringList{"COM3"} << QStringList{} << QStringList{} << QStringList{"COM3"}
                                 << "COM3" << QStringList{"端口测试打开成功com3", "只有一个端口，打开成功COM3"};
    // Given out of order on purpose: the list follows the ascending search, not the order in which
    // the ports were made available.
    QTest::newRow("two") << QStringList{"COM5", "COM2"} << QStringList{} << QStringList{}
                         << QStringList{"COM2", "COM5"} << QString()
                         << QStringList{"端口测试打开成功com2", "端口测试打开成功com5"};
    QTest::newRow("held port not listed")
        << QStringList{"COM2"} << QStringList{"COM4"} << QStringList{} << QStringList{"COM2"} << "COM2"
        << QStringList{"端口测试打开成功com2", "只有一个端口，打开成功COM2"};
    // COM21 exists but lies past the end of the search, so COM20 counts as the only port and is
    // opened.
    QTest::newRow("only COM1 to COM20 tried") << QStringList{"COM21", "COM20"} << QStringList{} << QStringList{}
                                              << QStringList{"COM20"} << "COM20"
                                              << QStringList{"端口测试打开成功com20", "只有一个端口，打开成功COM20"};
    // The speed is applied after the open in the attempts; a port that refuses it
    // counts as not found.
    QTest::newRow("speed refused") << QStringList{"COM2", "COM4"} << QStringList{} << QStringList{"COM2"}
                                   << QStringList{"COM4"} << "COM4"
                                   << QStringList{"端口测试打开成功com4", "只有一个端口，打开成功COM4"};
}

void tst_serial_opener::discovery()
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
    // A leftover entry that no search can find. It must be gone after the click in every row, also
    // when the search finds nothing.
    m_panel->entries = QStringList{QStringLiteral("OLD")};
    m_panel->toolTips = QStringList{QString()};

    click();

    QCOMPARE(m_panel->entries, entries);
    QStringList tips;
    for (const QString &e : entries)
        tips << QStringLiteral("tip ") + e;
    QCOMPARE(m_panel->toolTips, tips);
    // Filling the list must not select an entry, or the next click would open that entry instead
    // of searching again.
    QVERIFY(!m_panel->hasPortListSelection());
    QCOMPARE(logTexts(), log);
    // With two or more ports found, each one opened for the test has been closed again and none
    // stays open.
    QCOMPARE(m_port->Connected(), !opened.isEmpty());
    QCOMPARE(m_panel->enableCount, opened.isEmpty() ? 0 : 1);
    if (entries.isEmpty()) {
        QCOMPARE(m_panel->status, kNone);
        QCOMPARE(m_panel->openButtonHint, QStringLiteral("-"));
        QVERIFY(!m_panel->openButtonBold);
    } else if (entries.size() > 1) {
        QCOMPARE(m_panel->status, kMulti);
        QCOMPARE(m_panel->openButtonHint, kMultiHint);
        QVERIFY(m_panel->openButtonBold);
        QCOMPARE(m_panel->portPanel, QString());
    } else {
        QCOMPARE(m_panel->status, QStringLiteral("当前机器只有一个端口") + opened + QStringLiteral("可用，已经成功打开端口"));
        QCOMPARE(m_panel->portPanel, opened);
        QCOMPARE(m_port->Port(), opened);
        QCOMPARE(m_panel->openButtonHint, QStringLiteral("-"));
        // The final open has the speed set before it.
        QCOMPARE(m_port->openAttempts.last().port, opened);
        QCOMPARE(int(m_port->openAttempts.last().baudRate), 10);
    }
    // Twenty attempts, in ascending order, under lower-case names.
    QStringList tried;
    // The case-sensitive prefix leaves out the final open under the upper-case name, and repeats
    // in a row count once. With only COM3 present the attempts end in com20, COM3, and the list
    // still holds 20 names.
    for (const SimComPort::OpenAttempt &a : std::as_const(m_port->openAttempts))
        if (a.port.startsWith(QLatin1String("com")) && (tried.isEmpty() || tried.last() != a.port))
            tried << a.port;
    QCOMPARE(tried.size(), 20);
    QCOMPARE(tried.first(), QStringLiteral("com1"));
    QCOMPARE(tried.last(), QStringLiteral("com20"));
}

void tst_serial_opener::secondClickFindsTheOpenPortAgain()
{
    // Nothing is configured and nothing gets selected, so the second click searches again instead
    // of reusing the open port.
    m_port->setAvailablePorts({QStringLiteral("COM3")});
    click();
    QVERIFY(m_port->Connected());

    // The open COM3 is closed by the first name change, then found as com3 again.
    click();
    QVERIFY(m_port->Connected());
    QCOMPARE(m_port->Port(), QStringLiteral("COM3"));
    QCOMPARE(m_panel->entries, QStringList{QStringLiteral("COM3")});
    QCOMPARE(logTexts().count(QStringLiteral("端口测试打开成功com3")), 2);
    QCOMPARE(logTexts().count(QStringLiteral("只有一个端口，打开成功COM3")), 2);
}

void tst_serial_opener::selectedEntry_data()
{
    QTest::addColumn<bool>("pluggedIn");
    QTest::newRow("opens") << true;
    QTest::newRow("gone meanwhile") << false;
}

void tst_serial_opener::selectedEntry()
{
    QFETCH(bool, pluggedIn);
    m_port->setAvailablePorts({QStringLiteral("COM2"), QStringLiteral("COM5")});
    m_panel->speedItem = QStringLiteral("19200");
    click();
    QCOMPARE(m_panel->entries, (QStringList{QStringLiteral("COM2"), QStringLiteral("COM5")}));
    QVERIFY(m_panel->openButtonBold);

    // The port vanishes after the search but before the click, so the list still offers an entry
    // that can no longer be opened.
    if (!pluggedIn)
        m_port->removeAvailablePort(QStringLiteral("COM5"));
    m_panel->select(QStringLiteral("COM5"));
    // Drops the texts of the search, leaving only what the second click logs.
    m_pub.pub_LogList.clear();
    click();

    QCOMPARE(m_port->Connected(), pluggedIn);
    // A failed open does not rebuild the list or drop the selection, so the user can pick another
    // entry at once.
    QCOMPARE(m_panel->entries, (QStringList{QStringLiteral("COM2"), QStringLiteral("COM5")}));
    QCOMPARE(m_panel->selectedPortListEntry(), QStringLiteral("COM5"));
    // The hint from the search is withdrawn on either outcome, but the bold face below goes only
    // when the port opens.
    QCOMPARE(m_panel->openButtonHint, QStringLiteral("-"));
    if (pluggedIn) {
        QCOMPARE(m_panel->status, QStringLiteral("选中的端口COM5已经成功打开"));
        QCOMPARE(m_panel->portPanel, QStringLiteral("COM5"));
        QVERIFY(!m_panel->openButtonBold);
        QCOMPARE(logTexts(), QStringList{QStringLiteral("选中的端口打开成功COM5")});
        QCOMPARE(m_panel->enableCount, 1);
        QCOMPARE(int(m_port->openAttempts.last().baudRate), 9);
    } else {
        QCOMPARE(m_panel->status, QStringLiteral("选中的端口COM5无法打开，请重新选择"));
        QCOMPARE(m_panel->portPanel, QString());
        QVERIFY(m_panel->openButtonBold);
        QCOMPARE(logTexts(), QStringList{QStringLiteral("选中的端口打开失败COM5") + reason(2)});
        QCOMPARE(m_panel->enableCount, 0);
    }
}

void tst_serial_opener::doubleClick_data()
{
    QTest::addColumn<QString>("entry"); // empty: no selection
    QTest::addColumn<bool>("pluggedIn");
    QTest::newRow("opens the entry") << "COM2" << true;
    QTest::newRow("entry gone") << "COM2" << false;
    QTest::newRow("no selection") << "" << true;
}

void tst_serial_opener::doubleClick()
{
    QFETCH(QString, entry);
    QFETCH(bool, pluggedIn);
    // Three ports make the search end without opening one, so the panel text and the enable count
    // are still untouched when the double-click comes.
    m_port->setAvailablePorts({QStringLiteral("COM2"), QStringLiteral("COM5"), QStringLiteral("com9")});
    click();
    // A port opened another way is open when the double-click comes.
    m_port->setPort(QStringLiteral("com9"));
    m_port->Open();
    const QString status = m_panel->status;
    const QStringList log = logTexts();
    int afterClose = 0;
    // Connected only now, so that the closings during the search are not counted.
    connect(m_port.get(), &ComPort::OnAfterClose, this, [&] { ++afterClose; });
    if (!pluggedIn)
        m_port->removeAvailablePort(entry);
    if (!entry.isEmpty())
        m_panel->select(entry);

    if (pluggedIn) {
        m_opener->lst1DblClick();
    } else {
        // Unlike a click on a selected entry, which turns the failure into status and log texts,
        // the double-click lets the port's error through to its caller.
        QVERIFY_THROWS_EXCEPTION(ComPortError, m_opener->lst1DblClick());
    }

    // The port that was open is closed in all three rows, even when no entry is selected or the
    // new one fails to open.
    QCOMPARE(afterClose, 1);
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

void tst_serial_opener::flowModeIsSetOnEveryClick_data()
{
    QTest::addColumn<int>("flowMode");
    QTest::addColumn<int>("expected"); // FlowControl as int
    QTest::newRow("mode A") << 0 << int(FlowControl::fcNone);
    QTest::newRow("mode B") << 1 << int(FlowControl::fcHardware);
    QTest::newRow("any other item") << 2 << int(FlowControl::fcHardware);
}

void tst_serial_opener::flowModeIsSetOnEveryClick()
{
    QFETCH(int, flowMode);
    QFETCH(int, expected);
    m_pub.pub_CfgPort = QStringLiteral("com3");
    m_port->setAvailablePorts({QStringLiteral("com3")});
    // Starts from a mode with the opposite flow control: 1 for row 0, and 0 for rows 1 and 2.
    // Without that change the checks after the next click could pass on a value left from the
    // first.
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
    // Puts the wrong mode on the port by hand, so that the last check passes only if the failing
    // click set the mode before it tried to open.
    m_port->setFlowControl(expected == int(FlowControl::fcNone) ? FlowControl::fcHardware : FlowControl::fcNone);
    click();
    QVERIFY(!m_port->Connected());
    QCOMPARE(int(m_port->flowControl()), expected);
}

void tst_serial_opener::onlyPortFailingToOpenEndsTheClick()
{
    // COM3 answers the test under com3 but is taken before it is opened as COM3.
    m_port->setAvailablePorts({QStringLiteral("COM3")});
    // The gate compares names exactly: com3 gets 0 and opens during the search, while COM3 gets
    // error 5 at the final open.
    m_port->setOpenGate([](const QString &name) { return name == QLatin1String("COM3") ? 5 : 0; });
    m_pub.pub_HardwareMode = QStringLiteral("-");
    try {
        click();
        QFAIL("the error did not reach the caller");
    } catch (const ComPortError &e) {
        QCOMPARE(e.text(), QStringLiteral("Unable to open com port (Error: 5)"));
    }
    QCOMPARE(m_panel->status, QStringLiteral("."));
    QCOMPARE(m_panel->entries, QStringList{QStringLiteral("COM3")});
    QVERIFY(!m_port->Connected());
    QCOMPARE(m_panel->enableCount, 0);
    // The error leaves the click before the hardware mode is stored, so both the setting and the
    // file stay as they were.
    QCOMPARE(m_pub.pub_HardwareMode, QStringLiteral("-")); // no write-back
    QVERIFY(!QFile::exists(m_pub.pub_AppPath + QStringLiteral("YunFanRF.ini")));
}

void tst_serial_opener::controlsStayEnabledAfterALaterFailure()
{
    m_pub.pub_CfgPort = QStringLiteral("com3");
    m_port->setAvailablePorts({QStringLiteral("com3")});
    click();
    QCOMPARE(m_panel->enableCount, 1);

    m_port->holdPort(QStringLiteral("com3"));
    click();
    QVERIFY(!m_port->Connected());
    QCOMPARE(m_panel->enableCount, 1); // not enabled again, and nothing disables
    // The panel goes on naming the port of the last successful open, although that port is now
    // closed.
    QCOMPARE(m_panel->portPanel, QStringLiteral("com3"));
    try {
        m_port->WriteStr("x");
        QFAIL("a closed port accepted a write");
    } catch (const ComPortError &e) {
        QCOMPARE(e.text(), QStringLiteral("Port Not Open"));
    }
}

void tst_serial_opener::writeBack_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("stored") << true;
    QTest::newRow("configuration file not writable") << false;
}

void tst_serial_opener::writeBack()
{
    QFETCH(bool, writable);
    m_pub.pub_CfgPort = QStringLiteral("com3");
    m_port->setAvailablePorts({QStringLiteral("com3")});
    // A marker that differs from the mode selected below, so a changed value shows that the
    // write-back took place.
    m_pub.pub_HardwareMode = QStringLiteral("-");
    m_panel->flowMode = 1;
    // A folder with the file's name blocks writing for any user, root included, which removing
    // write permission would not do.
    if (!writable) // a folder in the way of the file
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("YunFanRF.ini")));

    if (writable) {
        click();
        QCOMPARE(m_pub.pub_HardwareMode, QStringLiteral("1"));
    } else {
        QVERIFY_THROWS_EXCEPTION(AppError, click());
        // When the file cannot be written, the setting in memory keeps its old value too.
        QCOMPARE(m_pub.pub_HardwareMode, QStringLiteral("-"));
    }
    // Either way the open port comes with enabled controls.
    QVERIFY(m_port->Connected());
    QCOMPARE(m_panel->enableCount, 1);
    QCOMPARE(m_panel->status, QStringLiteral("配置文件中保存的端口com3已经成功打开"));
}

// Runs without a GUI application, which suffices because the fake panel stands in for the widgets.
QTEST_GUILESS_MAIN(tst_serial_opener)
#include "tst_serial_opener.moc"
