// The whole program over a real pseudo-terminal: the main window with the real
// serial component on one side, the module simulator on the other.
#include "kit/ModSim.h"
#include "serial/QtComPort.h"
#include "support/RealPort.h"
#include "support/WindowFixture.h"

#include "dialogs/PortChooser.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Drives the main window's buttons and checks both ends of the line: the frames the simulator logs
// and the labels, status text and message boxes the window shows. A test starts the simulator
// first, because the window opens on the path it provides, then clicks, and lets takeReply bring
// the answer in before it reads the decoded values. Simulator and window are locals of each test,
// so nothing carries over from one to the next. Where there is no Unix, a class of the same name
// with a single skipped test takes its place.
class tst_e2e_modsim : public QObject {
    Q_OBJECT
private slots:
    void queryVersionAndSetting();
    void splitReplyLandsInOrder();
    void pulledOutAdapterAndReopen();
    void restartAnswersAsVersion();
    void closeFromMenuAndReopen();
    void chosenPathOpensTheSimulator();
};

void tst_e2e_modsim::queryVersionAndSetting()
{
    ModSim sim;
    QVERIFY(sim.start({QStringLiteral("--type"), QStringLiteral("KV")}));
    // Declared after sim, so the window is destroyed first and does not see its line vanish at the
    // end of the test.
    auto f = openOnRealPort(QStringLiteral("星KV"), sim.pty);
    TF_QD_47A &w = *f->window;
    QCOMPARE(w.statusMessage(), QStringLiteral("配置文件中保存的端口") + sim.pty + QStringLiteral("已经成功打开"));
    f->tick();
    QCOMPARE(w.LB_1->text(), sim.pty + QStringLiteral(" 已经打开"));
    QVERIFY(w.btn2->isEnabled());

    // Query: the frame's bytes reach the module, the decoded settings reach the labels.
    w.btn2->click();
    // The last byte is the low byte of the sum of the others: AA+5C+33+44+55+66+1E+04+14+12 is 280
    // hex, which leaves 80. Changing a byte of an expected frame means changing this one too.
    QCOMPARE(sim.waitLine(QStringLiteral("RX ")),
             QStringLiteral("RX AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80"));
    QVERIFY(takeReply(*f, 18));
    QCOMPARE(w.lb_C->text(), QStringLiteral("RF Power:1E(20dBm)"));
    QCOMPARE(w.lb_D->text(), QStringLiteral("波特率:04(9600bps)"));
    // Channel numbers are hexadecimal. 14 is 20 and reads 433.92MHz, the 05 set further down reads
    // 426.42MHz: 15 channels apart and 7.5MHz, so 0.5MHz a step.
    QCOMPARE(w.lb_E->text(), QStringLiteral("RF信道:14(433.92MHz)"));
    QCOMPARE(w.statusMessage(), QStringLiteral("查询完成."));

    // Version read in the text form of this type.
    w.btn3->click();
    QVERIFY(!sim.waitLine(QStringLiteral("RX AA 59")).isEmpty());
    // Six bytes, one for each character of the text V1.0.. expected below.
    QVERIFY(takeReply(*f, 6));
    QCOMPARE(w.lb_F->text(), QStringLiteral("模块版本号：V1.0.."));
    QCOMPARE(w.statusMessage(), QStringLiteral("读取模块版本完成."));

    // A setting frame built from the fields, sent, and seen by the next query.
    w.edt_XD->setText(QStringLiteral("05"));
    // Index 10 travels the whole way round: 0A in the frame, power=10 in the simulator's state,
    // and 0A(0dBm) after the next query.
    w.cbb_Power->setCurrentIndex(10);
    w.btn4->click();
    // The click on btn4 builds the frame without sending it; btn_Sand sends it. The sum here is
    // 129 hex, hence the closing 29.
    QCOMPARE(w.eCmd_1->text(), QStringLiteral("AA 5A 00 00 00 00 00 0A 00 04 00 05 00 00 00 12 00 29"));
    w.btn_Sand->click();
    QVERIFY(sim.waitLine(QStringLiteral("STATE ")).contains(QStringLiteral("power=10")));
    QVERIFY(takeReply(*f, 18)); // the confirmation, shown but not decoded
    QVERIFY(w.eCmd_2->text().startsWith(QStringLiteral("AA 5B ")));
    w.btn2->click();
    QVERIFY(takeReply(*f, 18));
    QCOMPARE(w.lb_C->text(), QStringLiteral("RF Power:0A(0dBm)"));
    QCOMPARE(w.lb_E->text(), QStringLiteral("RF信道:05(426.42MHz)"));
    QVERIFY(f->boxes.isEmpty());
}

// The simulator sends its reply in two parts 150 apart, and the receive buffer has to join them
// without loss or reordering.
void tst_e2e_modsim::splitReplyLandsInOrder()
{
    ModSim sim;
    QVERIFY(sim.start(
        {QStringLiteral("--type"), QStringLiteral("QD_47A"), QStringLiteral("--split"), QStringLiteral("150")}));
    auto f = openOnRealPort(QStringLiteral("QD_47A"), sim.pty);
    const Pub &pub = f->window->pubValues();
    // Has to exist before the click, since a spy counts just the signals emitted after its
    // construction.
    QSignalSpy rx(&f->window->port(), &ComPort::OnRxChar);
    f->window->btn2->click();
    QTRY_VERIFY_WITH_TIMEOUT(!pub.pub_RecBuffer.isEmpty(), ModSim::kWait);
    QVERIFY(pub.pub_RecBuffer.size() < 54); // the first half, the rest after the pause
    // A byte takes three characters, two hex digits and a space, so 18 bytes make 54. The space
    // after the last byte counts.
    QTRY_COMPARE_WITH_TIMEOUT(pub.pub_RecBuffer.size(), 54, ModSim::kWait);
    QCOMPARE(pub.pub_RecBuffer, QStringLiteral("AA 5C 00 00 00 00 00 00 00 04 00 64 00 00 00 12 00 80 "));
    // A lower bound, because the system may deliver either part in several pieces.
    QVERIFY(rx.count() >= 2);
    QCOMPARE(pub.pub_RecCount, 18);
    QCOMPARE(f->window->stat1->panelText(4), QStringLiteral("18"));
}

// The window opens a link instead of the terminal itself, so a second simulator can appear under
// the same path as the first.
void tst_e2e_modsim::pulledOutAdapterAndReopen()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter"));
    auto sim = std::make_unique<ModSim>();
    QVERIFY(sim->start({QStringLiteral("--link"), link, QStringLiteral("--exit-after"), QStringLiteral("1")}));
    auto f = openOnRealPort(QStringLiteral("星KV"), link);
    TF_QD_47A &w = *f->window;
    QVERIFY(w.port().Connected());

    // The module answers once, then its adapter is gone.
    w.btn2->click();
    QVERIFY(takeReply(*f, 18));
    QTRY_VERIFY_WITH_TIMEOUT(!w.port().Connected(), ModSim::kWait);
    QTest::qWait(300); // a flood of errors would show up here
    // Exactly one box: the loss is reported, and not repeated while the port stays closed.
    QCOMPARE(f->boxes.size(), 1);
    QVERIFY(f->boxes.first().contains(QStringLiteral("已断开")));
    f->tick();
    QCOMPARE(w.LB_1->text(), QStringLiteral("端口未打开"));

    // Sending now fails once, plainly; the program goes on.
    w.btn2->click();
    // Boxes are recorded as title and text joined by a bar. The loss report is still first in the
    // list, so the new one is read from the end.
    QCOMPARE(f->boxes.last(), QStringLiteral("云帆无线|Port Not Open."));

    // Plugged in again: the next click opens it.
    sim = std::make_unique<ModSim>();
    // The assignment above has already destroyed the old simulator, so the link path has one owner
    // when this one starts.
    QVERIFY(sim->start({QStringLiteral("--link"), link}));
    w.btn_OpenPort->click();
    QVERIFY(w.port().Connected());
    w.btn2->click();
    QVERIFY(takeReply(*f, 18));
    QCOMPARE(w.statusMessage(), QStringLiteral("查询完成."));
}

void tst_e2e_modsim::restartAnswersAsVersion()
{
    ModSim sim;
    QVERIFY(sim.start(
        {QStringLiteral("--type"), QStringLiteral("KV"), QStringLiteral("--version-text"), QStringLiteral("KV2.0")}));
    auto f = openOnRealPort(QStringLiteral("星KV"), sim.pty);
    f->window->btn_Reset->click();
    QVERIFY(!sim.waitLine(QStringLiteral("RX AA 56")).isEmpty());
    // Five bytes this time, the length of KV2.0. The restart's answer lands in the same label as a
    // version read.
    QVERIFY(takeReply(*f, 5));
    QCOMPARE(f->window->lb_F->text(), QStringLiteral("模块版本号：KV2.0"));
}

void tst_e2e_modsim::closeFromMenuAndReopen()
{
    ModSim sim;
    QVERIFY(sim.start({QStringLiteral("--type"), QStringLiteral("KV")}));
    auto f = openOnRealPort(QStringLiteral("星KV"), sim.pty);
    TF_QD_47A &w = *f->window;
    QVERIFY(w.port().Connected());
    f->tick();
    // The pseudo-terminal's path does not fit beside the state: its own name does.
    const QString own = sim.pty.mid(5);
    QCOMPARE(w.LB_1->text(), sim.pty + QStringLiteral(" 已经打开"));
    // Naming QLabel's own text() bypasses the one of the label's class: that one returns the full
    // text, this one what is drawn. With /dev/pts/3, mid(5) drops /dev/ and leaves pts/3.
    QCOMPARE(w.LB_1->QLabel::text(), own + QStringLiteral(" 已经打开"));
    QVERIFY(w.LB_1->toolTip().contains(sim.pty));

    chooseFromPortMenu(w, w.btn_OpenPort, QStringLiteral("actClosePort"));
    QVERIFY(!w.port().Connected());
    f->tick();
    QCOMPARE(w.LB_1->text(), QStringLiteral("端口未打开"));
    QCOMPARE(w.stat1->panelText(1), QStringLiteral("端口未打开"));
    QVERIFY(w.btn2->isEnabled());
    // As after an unplugged adapter: the next operation meets the closed port.
    QTest::mouseClick(w.btn2, Qt::LeftButton);
    // Comparing the whole list also proves that closing from the menu raised no box, unlike a
    // pulled-out adapter.
    QCOMPARE(f->boxes, QStringList{QStringLiteral("云帆无线|Port Not Open.")});

    // The simulator keeps its side open; the port opens again and answers.
    QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
    QVERIFY(w.port().Connected());
    QTest::mouseClick(w.btn2, Qt::LeftButton);
    QVERIFY(takeReply(*f, 18));
    QCOMPARE(w.statusMessage(), QStringLiteral("查询完成."));
}

void tst_e2e_modsim::chosenPathOpensTheSimulator()
{
    ModSim sim;
    QVERIFY(sim.start({QStringLiteral("--type"), QStringLiteral("KV")}));
    WindowFixture f(QStringLiteral("星KV"), QByteArray("[POPSetup]\r\nPort=-\r\n"), QString(),
                    std::function<QString()>(), std::make_unique<QtComPort>());
    f.show();
    TF_QD_47A &w = *f.window;
    chooseFromPortMenu(w, w.LB_1, QStringLiteral("actChoosePort"));
    auto *chooser = w.findChild<PortChooser *>(QStringLiteral("PortChooser"));
    QVERIFY(chooser);
    QTRY_VERIFY(chooser->isVisible());
    auto *path = chooser->findChild<QLineEdit *>(QStringLiteral("pathEdit"));
    QTest::keyClicks(path, sim.pty);
    QTest::mouseClick(chooser->findChild<QPushButton *>(QStringLiteral("openButton")), Qt::LeftButton);
    QTRY_VERIFY(!w.findChild<PortChooser *>(QStringLiteral("PortChooser")));

    QVERIFY(w.port().Connected());
    QCOMPARE(w.statusMessage(), QStringLiteral("配置文件中保存的端口") + sim.pty + QStringLiteral("已经成功打开"));
    QFile ini(f.iniPath());
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(ini.readAll().startsWith(QByteArray("[POPSetup]\r\nPort=" + sim.pty.toUtf8() + "\r\n")));
    QTest::mouseClick(w.btn2, Qt::LeftButton);
    QVERIFY(takeReply(f, 18));
    QCOMPARE(w.lb_E->text(), QStringLiteral("RF信道:14(433.92MHz)"));
    QVERIFY(f.boxes.isEmpty());
}

// Stands outside both platform branches, so each has to declare a class of this name.
QTEST_MAIN(tst_e2e_modsim)
#include "tst_e2e_modsim.moc"
