// The window's production tools, reached through context menus with real input
// events on the real window: settings files of the setting group, "发送并核对" of the
// send button, and "自动识别模块…" of the port menu, against a module behind the
// simulated port that answers at one line speed and mode only.
#include "app/WindowTools.h"
#include "core/TextFile.h"
#include "kit/FakeModule.h"
#include "kit/FakeModulePanel.h"
#include "kit/TestSupport.h"
#include "support/WindowFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

namespace {

const QByteArray kCom3 = "[POPSetup]\r\nPort=COM3\r\nDebug=False\r\nHardwareMode=0\r\n";

// A press of the right mouse button at a point of a control, through the window as
// the system delivers it.
QMenu *rightClick(TF_QD_47A &w, QWidget *target, QPoint at = QPoint())
{
    if (at.isNull())
        at = target->rect().center();
    QTest::mouseClick(w.windowHandle(), Qt::RightButton, {}, target->mapTo(&w, at));
    QApplication::processEvents();
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

QStringList actionTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *a : menu->actions())
        texts << a->text();
    return texts;
}

void trigger(QMenu *menu, const QString &action)
{
    QVERIFY(menu);
    QAction *a = menu->findChild<QAction *>(action);
    QVERIFY2(a && a->isEnabled(), qPrintable(action));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    QApplication::processEvents();
}

// A free spot of the setting group: below its check box, left of the logo.
QPoint freeSetupSpot()
{
    return QPoint(200, 40);
}

// Ticks until the status message holds text (or limit ticks passed), letting the
// module's replies arrive between ticks.
bool tickUntil(WindowFixture &f, const QString &text, int limit = 200)
{
    for (int i = 0; i < limit; ++i) {
        QApplication::processEvents();
        f.tick();
        if (f.window->statusMessage().contains(text))
            return true;
    }
    return false;
}

struct OpenWindow {
    explicit OpenWindow(const QString &type = QStringLiteral("星KV")) : f(type, kCom3)
    {
        f.port->setAvailablePorts({QStringLiteral("COM3")});
        module.kind = type == QStringLiteral("星KV") ? FakeModule::Kind::KV : FakeModule::Kind::QD;
        module.install(*f.port);
        f.show();
        QTest::mouseClick(f.window->btn_OpenPort, Qt::LeftButton);
    }
    TF_QD_47A &w() { return *f.window; }
    WindowFixture f;
    FakeModule module;
};

} // namespace

class tst_gui_tools : public QObject {
    Q_OBJECT
private slots:
    void setupMenuSavesAndLoads();
    void badFileLeavesTheFields();
    void fieldsThatCannotBeSaved();
    void sendAndCheck_data();
    void sendAndCheck();
    void sendAndCheckRefusesOtherText();
    void sendAndCheckOnAnEchoingLine();
    void plainSendUnchanged();
    void detectSelectsSpeedAndModeThenQueries();
    void detectFindsNothing();
    void openButtonEndsTheSearch();
};

void tst_gui_tools::setupMenuSavesAndLoads()
{
    WindowFixture f(QStringLiteral("QD_47A"));
    f.show();
    TF_QD_47A &w = *f.window;
    const QString path = f.dir.filePath(QStringLiteral("bench.ini"));
    QStringList asked;
    w.tools().setFileChooser([&](bool save, const QString &suggested) {
        asked << (save ? QStringLiteral("save ") : QStringLiteral("open ")) + suggested;
        return path;
    });

    // The fields as the user types and picks them.
    w.edt_NetID->selectAll();
    QTest::keyClicks(w.edt_NetID, QStringLiteral("beef"));
    w.edt_XD->selectAll();
    QTest::keyClicks(w.edt_XD, QStringLiteral("7f"));
    w.cbb_Power->setCurrentIndex(6);
    w.cbb_BaudRate->setCurrentIndex(2);
    QMenu *menu = rightClick(w, w.grp_Setup, freeSetupSpot());
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), QStringLiteral("setupMenu"));
    QCOMPARE(actionTexts(menu), (QStringList{QStringLiteral("保存参数…"), QStringLiteral("载入参数…")}));
    trigger(menu, QStringLiteral("actSavePreset"));
    QCOMPARE(asked, QStringList{QStringLiteral("save ") + f.appPath + QStringLiteral("模块参数.ini")});
    QCOMPARE(readFileBytes(path),
             toGbk(QStringLiteral("[Module]\r\nType=QD_47A\r\nNodeID=0000\r\nNetID=BEEF\r\nPower=6:  0dbm\r\n"
                                  "AirBaud=2400bps\r\nChannel=7F\r\nUserData=0000\r\n")));
    QCOMPARE(w.statusMessage(), QStringLiteral("参数已保存到：") + path);

    // Other values, then the file loaded back: the fields, not a frame, not a send.
    w.edt_NetID->setText(QStringLiteral("0000"));
    w.edt_XD->setText(QStringLiteral("22"));
    w.cbb_Power->setCurrentIndex(0);
    w.cbb_BaudRate->setCurrentIndex(4);
    QVERIFY(writeFileBytes(path, readFileBytes(path).replace("UserData=0000", "UserData=0d0a")));
    trigger(rightClick(w, w.grp_Setup, freeSetupSpot()), QStringLiteral("actLoadPreset"));
    QCOMPARE(w.edt_NetID->text(), QStringLiteral("BEEF"));
    QCOMPARE(w.edt_XD->text(), QStringLiteral("7F"));
    QCOMPARE(w.edt_UserDef->text(), QStringLiteral("0D0A"));
    QCOMPARE(w.cbb_Power->currentIndex(), 6);
    QCOMPARE(w.cbb_BaudRate->currentIndex(), 2);
    QCOMPARE(w.statusMessage(),
             QStringLiteral("参数已载入：") + path + QStringLiteral("，请点击【生成命令字】后【发送】"));
    QVERIFY(w.eCmd_1->text().isEmpty());
    QVERIFY(f.port->writes.isEmpty());
    // The user builds the frame.
    QTest::mouseClick(w.btn4, Qt::LeftButton);
    QCOMPARE(w.eCmd_1->text(), QStringLiteral("AA 5A 00 00 BE EF 00 06 00 02 00 7F 00 0D 0A 12 00 61"));
    QVERIFY(f.boxes.isEmpty());
}

void tst_gui_tools::badFileLeavesTheFields()
{
    WindowFixture f(QStringLiteral("星KV"));
    f.show();
    TF_QD_47A &w = *f.window;
    const QString path = f.dir.filePath(QStringLiteral("bad.ini"));
    QVERIFY(writeFileBytes(path, toGbk(QStringLiteral("[Module]\r\nType=星KV\r\nNetID=1234\r\nChannel=29\r\n"))));
    w.tools().setFileChooser([&](bool, const QString &) { return path; });
    trigger(rightClick(w, w.grp_Setup, freeSetupSpot()), QStringLiteral("actLoadPreset"));
    QCOMPARE(f.boxes,
             QStringList{QStringLiteral("云帆无线|参数文件") + path
                         + QStringLiteral("第4行：输入错误，(星KV)模块【通讯信道】范围应该是0~28之间（16进制）.")});
    // Nothing of the file is taken, also not its good lines.
    QCOMPARE(w.edt_NetID->text(), QStringLiteral("0000"));
    QCOMPARE(w.edt_XD->text(), QStringLiteral("22"));
    QCOMPARE(w.statusMessage(), QStringLiteral("参数未载入"));

    // Cancelled in the dialog: nothing at all.
    f.boxes.clear();
    w.tools().setFileChooser([](bool, const QString &) { return QString(); });
    trigger(rightClick(w, w.grp_Setup, freeSetupSpot()), QStringLiteral("actLoadPreset"));
    QVERIFY(f.boxes.isEmpty());
}

void tst_gui_tools::fieldsThatCannotBeSaved()
{
    WindowFixture f(QStringLiteral("星KV"));
    f.show();
    TF_QD_47A &w = *f.window;
    bool asked = false;
    w.tools().setFileChooser([&](bool, const QString &) {
        asked = true;
        return f.dir.filePath(QStringLiteral("x.ini"));
    });
    w.edt_NetID->setText(QStringLiteral("12"));
    trigger(rightClick(w, w.grp_Setup, freeSetupSpot()), QStringLiteral("actSavePreset"));
    QCOMPARE(w.statusMessage(), QStringLiteral("参数未保存：输入错误，【网络ID项】必须是四位的16进制"));
    QVERIFY(!asked);

    // A folder where the file should go: the error box names it.
    w.edt_NetID->setText(QStringLiteral("0012"));
    w.tools().setFileChooser([&](bool, const QString &) { return f.dir.path(); });
    trigger(rightClick(w, w.grp_Setup, freeSetupSpot()), QStringLiteral("actSavePreset"));
    QCOMPARE(f.boxes.size(), qsizetype(1));
    QVERIFY2(f.boxes.first().startsWith(QStringLiteral("云帆无线|无法写入参数文件") + f.dir.path()),
             qPrintable(f.boxes.first()));
}

void tst_gui_tools::sendAndCheck_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QString>("verdict");
    QTest::newRow("taken") << false << true << QStringLiteral("设置已核对：一致");
    QTest::newRow("confirmed, not taken")
        << true << true
        << QStringLiteral(
               "设置已核对：不一致，组网ID:应为1234，回读为0000；RF信道:应为05(426.42MHz)，回读为14(433.92MHz)");
    QTest::newRow("taken without a confirmation")
        << false << false << QStringLiteral("设置已核对：一致（模块未确认设置）");
}

void tst_gui_tools::sendAndCheck()
{
    QFETCH(bool, keep);
    QFETCH(bool, confirm);
    QFETCH(QString, verdict);
    OpenWindow o;
    TF_QD_47A &w = o.w();
    o.module.keepSettings = keep;
    o.module.confirm = confirm;
    w.edt_NetID->setText(QStringLiteral("1234"));
    w.edt_XD->setText(QStringLiteral("05"));
    QTest::mouseClick(w.btn4, Qt::LeftButton);
    const QString frame = w.eCmd_1->text();

    QMenu *menu = rightClick(w, w.btn_Sand);
    QVERIFY(menu);
    QCOMPARE(actionTexts(menu), QStringList{QStringLiteral("发送并核对")});
    trigger(menu, QStringLiteral("actSendCheck"));
    QVERIFY2(tickUntil(o.f, QStringLiteral("设置已核对")), qPrintable(w.statusMessage()));
    QCOMPARE(w.statusMessage(), verdict);
    // The send and the query ran as their buttons run them.
    QCOMPARE(o.f.port->writes.size(), qsizetype(2));
    QCOMPARE(BytesToHexText(o.f.port->writes.at(0).bytes).trimmed(), frame);
    QCOMPARE(o.f.port->writes.at(1).bytes.at(1), char(0x5C));
    QStringList lines = w.trafficLines();
    QVERIFY(lines.at(0).endsWith(QStringLiteral(" Send:") + frame));
    QVERIFY(lines.at(lines.size() - 2).contains(QStringLiteral("█Rec:AA 5C ")));
    // The verdict is listed too, as a line of its own after the query's answer.
    QVERIFY2(isNoteLine(lines.last(), verdict), qPrintable(lines.last()));
    QCOMPARE(lines.filter(QStringLiteral("★")).size(), 1);
    QCOMPARE(w.lb_B->text(), keep ? QStringLiteral("组网ID:0000") : QStringLiteral("组网ID:1234"));
    // The setting frame is back in the command field: the check runs again as it ran.
    QCOMPARE(w.eCmd_1->text(), frame);
    trigger(rightClick(w, w.btn_Sand), QStringLiteral("actSendCheck"));
    QVERIFY2(tickUntil(o.f, QStringLiteral("设置已核对")), qPrintable(w.statusMessage()));
    QCOMPARE(w.statusMessage(), verdict);
    QCOMPARE(o.f.port->writes.size(), qsizetype(4));
    QCOMPARE(BytesToHexText(o.f.port->writes.at(2).bytes).trimmed(), frame);
    lines = w.trafficLines();
    QVERIFY2(isNoteLine(lines.last(), verdict), qPrintable(lines.last()));
    QCOMPARE(lines.filter(QStringLiteral("★")).size(), 2);
    QCOMPARE(w.eCmd_1->text(), frame);
    QVERIFY(o.f.boxes.isEmpty());
}

// A line that gives every frame back and no module behind it: the query frame's echo
// reads as a module holding 5566/1E/04/14, which is no read-back.
void tst_gui_tools::sendAndCheckOnAnEchoingLine()
{
    OpenWindow o;
    TF_QD_47A &w = o.w();
    o.module.present = false;
    o.module.echo = true;
    w.edt_NetID->setText(QStringLiteral("5566"));
    w.edt_XD->setText(QStringLiteral("14"));
    QTest::mouseClick(w.btn4, Qt::LeftButton);
    trigger(rightClick(w, w.btn_Sand), QStringLiteral("actSendCheck"));
    QVERIFY2(tickUntil(o.f, QStringLiteral("设置核对失败")), qPrintable(w.statusMessage()));
    QCOMPARE(w.statusMessage(), QStringLiteral("设置核对失败：线路回显：收到的是发出的命令，没有模块应答"));
    QCOMPARE(o.f.port->writes.size(), qsizetype(2));
    QVERIFY(isNoteLine(w.trafficLines().last(), w.statusMessage()));
}

void tst_gui_tools::sendAndCheckRefusesOtherText()
{
    OpenWindow o;
    TF_QD_47A &w = o.w();
    w.eCmd_1->setText(QStringLiteral("AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80"));
    trigger(rightClick(w, w.btn_Sand), QStringLiteral("actSendCheck"));
    QCOMPARE(w.statusMessage(),
             QStringLiteral("发送并核对只用于完整的设置命令字（18字节，AA 5A或AA 5E开头，校验码正确）"));
    QVERIFY(o.f.port->writes.isEmpty());
    // A setting frame with a wrong checksum is refused too.
    w.eCmd_1->setText(QStringLiteral("AA 5A 00 00 00 00 00 1E 00 04 00 22 00 00 00 12 00 5B"));
    trigger(rightClick(w, w.btn_Sand), QStringLiteral("actSendCheck"));
    QVERIFY(o.f.port->writes.isEmpty());
}

// 发送 itself stays as it was: its status text, no query after it.
void tst_gui_tools::plainSendUnchanged()
{
    OpenWindow o;
    TF_QD_47A &w = o.w();
    QTest::mouseClick(w.btn4, Qt::LeftButton);
    QTest::mouseClick(w.btn_Sand, Qt::LeftButton);
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        o.f.tick();
    }
    QCOMPARE(o.f.port->writes.size(), qsizetype(1));
    QCOMPARE(w.statusMessage(), QStringLiteral("自定义设置发出，请查看返回信息"));
}

void tst_gui_tools::detectSelectsSpeedAndModeThenQueries()
{
    OpenWindow o;
    TF_QD_47A &w = o.w();
    o.module.onlyBaudCode = 9; // 19200 bit/s
    o.module.onlyMode = FlowControl::fcHardware;
    QMenu *menu = rightClick(w, w.btn_OpenPort);
    QVERIFY(menu);
    QVERIFY(actionTexts(menu).contains(QStringLiteral("自动识别模块…")));
    trigger(menu, QStringLiteral("actDetectModule"));
    // The menu returns at once; the search goes on with the ticks.
    QCOMPARE(w.statusMessage(), QStringLiteral("自动识别：正在尝试9600bps、模式A（1/14）…"));
    QCOMPARE(o.f.port->writes.size(), qsizetype(0));
    QVERIFY(tickUntil(o.f, QStringLiteral("（3/14）")));
    // Meanwhile the window takes input: the port menu opens, its search entry greyed.
    menu = rightClick(w, w.btn_OpenPort);
    QVERIFY(menu);
    QVERIFY(!menu->findChild<QAction *>(QStringLiteral("actDetectModule"))->isEnabled());
    QTest::keyClick(menu, Qt::Key_Escape);

    QVERIFY2(tickUntil(o.f, QStringLiteral("查询完成")), qPrintable(w.statusMessage()));
    QCOMPARE(w.statusMessage(), QStringLiteral("自动识别完成：19200bps，模式B，模块类型星KV，查询完成."));
    QVERIFY(isNoteLine(w.trafficLines().last(), w.statusMessage()));
    QCOMPARE(w.rg_Port->itemText(w.rg_Port->itemIndex()), QStringLiteral("19200"));
    QCOMPARE(w.rg_FlowMode->itemIndex(), 1);
    QCOMPARE(w.port().BaudRate(), quint8(9));
    QCOMPARE(w.lb_C->text(), QStringLiteral("RF Power:1E(20dBm)"));
    // The search's own frames are not listed; the query after it is, and the verdict.
    QCOMPARE(w.trafficLines().size(), 3);
    QVERIFY(w.trafficLines().at(0).contains(QStringLiteral(" Send:AA 5C 33 44")));
    QVERIFY(o.f.boxes.isEmpty());
}

void tst_gui_tools::detectFindsNothing()
{
    OpenWindow o(QStringLiteral("QD_47A"));
    TF_QD_47A &w = o.w();
    o.module.onlyBaudCode = 1; // never tried
    chooseFromPortMenu(w, w.LB_1, QStringLiteral("actDetectModule"));
    QVERIFY2(tickUntil(o.f, QStringLiteral("自动识别失败")), qPrintable(w.statusMessage()));
    QCOMPARE(w.statusMessage(), QStringLiteral("自动识别失败：各波特率和USB模式下模块都没有响应"));
    // The line and the choices stay as they were.
    QCOMPARE(w.rg_Port->itemText(w.rg_Port->itemIndex()), QStringLiteral("9600"));
    QCOMPARE(w.rg_FlowMode->itemIndex(), 0);
    QCOMPARE(w.port().BaudRate(), quint8(7));
    QCOMPARE(w.port().flowControl(), FlowControl::fcNone);
    // Nothing was sent that the list shows; the verdict is listed.
    QCOMPARE(w.trafficLines().size(), 1);
    QVERIFY(isNoteLine(w.trafficLines().first(), w.statusMessage()));
}

void tst_gui_tools::openButtonEndsTheSearch()
{
    OpenWindow o;
    TF_QD_47A &w = o.w();
    o.module.onlyBaudCode = 10;
    chooseFromPortMenu(w, w.btn_OpenPort, QStringLiteral("actDetectModule"));
    QVERIFY(tickUntil(o.f, QStringLiteral("（2/14）")));
    QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
    QVERIFY(!w.tools().detecting());
    // The click opened the port at the window's choices; the search says no more.
    QCOMPARE(w.port().BaudRate(), quint8(7));
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        o.f.tick();
    }
    QVERIFY(!w.statusMessage().startsWith(QStringLiteral("自动识别")));
}

QTEST_MAIN(tst_gui_tools)
#include "tst_gui_tools.moc"
