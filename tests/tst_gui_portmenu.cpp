// The port menu (right mouse button on 打开端口, the port list and the port label),
// the device chooser, closing the port, hot-plug news and the port label, driven on
// the real window with real input events.
#include "controls/Widgets.h"
#include "dialogs/PortChooser.h"
#include "support/WindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The text of a configuration file whose Port is "-", for a window that starts without a
// configured port name.
const QByteArray kNoPort = "[POPSetup]\r\nPort=-\r\nDebug=False\r\nHardwareMode=0\r\n";

// The text ends with a line break and its section is the last one, so a test can append another
// key line, such as AutoReconnect=1, and it still belongs to [POPSetup]. The exact CR LF endings
// matter because autoReconnectSwitch compares the file byte for byte.
QByteArray configured(const QString &port)
{
    return "[POPSetup]\r\nPort=" + port.toUtf8() + "\r\nDebug=False\r\nHardwareMode=0\r\n";
}

// Saves a picture of a widget when YF_GRAB_DIR names a folder (to look at by eye).
void saveGrab(QWidget *w, const QString &name)
{
    // An unset variable reads as an empty string, so ordinary runs write no pictures. The result
    // of save is not looked at, which means a folder that does not exist does not fail a test.
    const QString dir = qEnvironmentVariable("YF_GRAB_DIR");
    if (!dir.isEmpty())
        w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A press of the right mouse button on a control, through the window as the system
// delivers it; the window turns it into the control's context menu request.
QMenu *rightClick(TF_QD_47A &w, QWidget *target, QPoint at = QPoint())
{
    // QPoint counts as null at (0,0), so passing the top left corner explicitly also ends up at
    // the centre of the control.
    if (at.isNull())
        at = target->rect().center();
    // The click goes to the window handle in window coordinates, so target has to be a descendant
    // of w for mapTo to work.
    QTest::mouseClick(w.windowHandle(), Qt::RightButton, {}, target->mapTo(&w, at));
    QApplication::processEvents();
    // Null when no popup came up or when the popup is not a QMenu, so callers have to check it
    // before use. The helper relies on the menu being shown without a nested event loop; with one,
    // control would not come back here while the menu is open.
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// Picks a menu entry by the object name of its action, with a click on the rectangle the menu
// gives that entry. The menu has to be open and not null. The action must be a child of the menu,
// since it is looked up with findChild.
void trigger(QMenu *menu, const QString &action)
{
    QAction *a = menu->findChild<QAction *>(action);
    // A failing check is recorded for the running test but returns from this helper only; the
    // calling test goes on to its next line.
    QVERIFY2(a, qPrintable(action));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    QApplication::processEvents();
}

// Reads the switch the way a user would, by opening the menu and looking at the check mark. Escape
// closes the menu again without triggering the action, so the setting is not changed by reading
// it. The result is also false when no menu came up.
bool autoReconnectChecked(TF_QD_47A &w)
{
    QMenu *menu = rightClick(w, w.btn_OpenPort);
    if (!menu)
        return false;
    const bool checked = menu->findChild<QAction *>(QStringLiteral("actAutoReconnect"))->isChecked();
    QTest::keyClick(menu, Qt::Key_Escape);
    QApplication::processEvents();
    return checked;
}

// Opened without text mode so that CR LF pairs reach the comparison as they are in the file. A
// file that cannot be opened gives an empty array, which then differs from the expected contents.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The call is qualified to read what the QLabel base holds, that is, what is painted. It can
// differ from the label's own text(): for port /dev/ttyUSB0 the label's text() gives "/dev/ttyUSB0
// 已经打开" while this gives "ttyUSB0 已经打开".
QString shownText(const QLabel *label)
{
    return label->QLabel::text();
}

} // namespace

// Qt Test runs the private slots one by one, and a slot with the suffix _data supplies the rows
// for the slot of the same name. Each test builds its own window or dialog, with its own simulated
// ports and devices, so none depends on what an earlier one left behind.
class tst_gui_portmenu : public QObject {
    Q_OBJECT
private slots:
    void menuOnEachPortControl_data();
    void menuOnEachPortControl();
    void closeFromMenuAndReopen();
    void refreshListsTheDevices();
    void chooserStoresAndOpens_data();
    void chooserStoresAndOpens();
    void chooserRows();
    void chooserClearButtonIsNamed();
    void hotPlugIsSaid();
    void longPortNameShowsTheDeviceName_data();
    void longPortNameShowsTheDeviceName();
    void refusalIsExplainedOnce();
    void autoReconnectSwitch_data();
    void autoReconnectSwitch();
    void autoReconnectInTheWindow();
    void closingTheWindowEndsReconnecting();
};

void tst_gui_portmenu::menuOnEachPortControl_data()
{
    // The values are object names for findChild, so renaming one of these widgets breaks the
    // lookup and not the build.
    QTest::addColumn<QString>("control");
    QTest::newRow("打开端口") << "btn_OpenPort";
    QTest::newRow("port list") << "lst1";
    QTest::newRow("port label") << "LB_1";
}

void tst_gui_portmenu::menuOnEachPortControl()
{
    QFETCH(QString, control);
    WindowFixture f(QStringLiteral("星KV"), configured(QStringLiteral("COM3")));
    // The left click further down can only open COM3 because the simulated port lists it as
    // available.
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    f.show();
    TF_QD_47A &w = *f.window;
    QWidget *target = w.findChild<QWidget *>(control);
    QVERIFY(target);

    QMenu *menu = rightClick(w, target);
    QVERIFY(menu);
    QCOMPARE(menu->objectName(), QStringLiteral("portMenu"));
    QStringList texts;
    // A separator is an action with empty text, which is why the expected list has an empty string
    // between 自动识别模块… and the switch.
    for (QAction *a : menu->actions())
        texts << a->text();
    QCOMPARE(texts,
             (QStringList{QStringLiteral("选择串口…"), QStringLiteral("关闭端口"), QStringLiteral("刷新串口列表"),
                          QStringLiteral("自动识别模块…"), QString(), QStringLiteral("断开后自动重新连接")}));
    QVERIFY(menu->findChild<QAction *>(QStringLiteral("actAutoReconnect"))->isCheckable());
    // Closing is offered while a port is open, only.
    QVERIFY(!menu->findChild<QAction *>(QStringLiteral("actClosePort"))->isEnabled());
    // The popup has to be gone before the next step, because an open popup would take the left
    // click that is meant for the button.
    QTest::keyClick(menu, Qt::Key_Escape);
    QApplication::processEvents();
    QVERIFY(!QApplication::activePopupWidget());

    QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
    QVERIFY(w.port().Connected());
    // The menu is opened afresh after the port has changed; the pointer from the first request is
    // not used again.
    menu = rightClick(w, target);
    QVERIFY(menu);
    QVERIFY(menu->findChild<QAction *>(QStringLiteral("actClosePort"))->isEnabled());
    // The window picture is taken for one row only. The menu picture below has the same file name
    // in each row, so the last row's picture is the one that remains.
    if (control == QLatin1String("btn_OpenPort"))
        saveGrab(&w, QStringLiteral("portmenu-window"));
    saveGrab(menu, QStringLiteral("portmenu"));
    QTest::keyClick(menu, Qt::Key_Escape);
    // The right button does not click the button: nothing else happened.
    QCOMPARE(f.port->openAttempts.size(), qsizetype(1));
    // A refused or failed action would have left an entry here, since the fixture records message
    // boxes instead of leaving them on screen.
    QVERIFY(f.boxes.isEmpty());
}

// Follows one port through open, closed from the menu, an operation on the closed port, and open
// again. The second opening shows that closing from the menu leaves the configured port usable.
void tst_gui_portmenu::closeFromMenuAndReopen()
{
    WindowFixture f(QStringLiteral("星KV"), configured(QStringLiteral("COM3")));
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    f.show();
    TF_QD_47A &w = *f.window;
    QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
    // The port label is read after a tick of the fixture, here and after closing, while the status
    // bar panel and the message are compared straight after the action.
    f.tick();
    QCOMPARE(w.LB_1->text(), QStringLiteral("COM3 已经打开"));

    trigger(rightClick(w, w.LB_1), QStringLiteral("actClosePort"));
    QVERIFY(!w.port().Connected());
    QCOMPARE(w.stat1->panelText(1), QStringLiteral("端口未打开"));
    QCOMPARE(w.statusMessage(), QStringLiteral("端口COM3已关闭"));
    f.tick();
    QCOMPARE(w.LB_1->text(), QStringLiteral("端口未打开"));
    // The module controls stay enabled; the next operation meets the closed port.
    QVERIFY(w.btn2->isEnabled());
    QTest::mouseClick(w.btn2, Qt::LeftButton);
    // Entries in boxes have the form title|text. Comparing the whole list also proves that closing
    // the port raised no box of its own.
    QCOMPARE(f.boxes, QStringList{QStringLiteral("云帆无线|Port Not Open.")});

    QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
    QVERIFY(w.port().Connected());
    QCOMPARE(w.stat1->panelText(1), QStringLiteral("COM3"));
}

void tst_gui_portmenu::refreshListsTheDevices()
{
    WindowFixture f(QStringLiteral("星KV"), kNoPort);
    // Given out of order on purpose: the expected result puts the adapters first, sorted by name,
    // so ttyUSB0 comes before ttyUSB1, and ttyS0 moves from first to last.
    f.devices->list = {usbAdapter(QStringLiteral("ttyS0")), usbAdapter(QStringLiteral("ttyUSB1")),
                       usbAdapter(QStringLiteral("ttyUSB0"))};
    f.devices->list[0].vendorId.reset(); // an on-board UART comes after the adapters
    f.show();
    TF_QD_47A &w = *f.window;
    trigger(rightClick(w, w.lst1), QStringLiteral("actRefreshPorts"));
    QStringList entries;
    for (int i = 0; i < w.lst1->count(); ++i)
        entries << w.lst1->item(i)->text();
    QCOMPARE(entries, (QStringList{QStringLiteral("ttyUSB0"), QStringLiteral("ttyUSB1"), QStringLiteral("ttyS0")}));
    QCOMPARE(w.statusMessage(), QStringLiteral("串口列表已刷新：找到3个串口设备"));
    // Refreshing only lists devices; it must not try to open one of them.
    QVERIFY(f.port->openAttempts.isEmpty());
    QVERIFY(!w.port().Connected());
}

void tst_gui_portmenu::chooserStoresAndOpens_data()
{
#ifdef Q_OS_WIN
    // A skip inside the data function skips the whole test, not just one row.
    QSKIP("the rows are Linux device paths (/dev/ttyUSB0, /dev/pts/7)");
#endif
    QTest::addColumn<bool>("typed"); // typed into the field, or picked from the list
    QTest::addColumn<bool>("opens");
    QTest::newRow("picked from the list") << false << true;
    QTest::newRow("typed path") << true << true;
    QTest::newRow("typed path that does not open") << true << false;
}

void tst_gui_portmenu::chooserStoresAndOpens()
{
    QFETCH(bool, typed);
    QFETCH(bool, opens);
    // The line before the section is there to show that storing a port leaves foreign lines alone.
    // A rewrite of the file from the known keys would lose it and fail the comparison.
    const QByteArray ini = "; own notes\r\n[POPSetup]\r\nPort=-\r\nDebug=False\r\nHardwareMode=0\r\n";
    WindowFixture f(QStringLiteral("星KV"), ini);
    f.devices->list = {usbAdapter(QStringLiteral("ttyUSB0"), 0x1a86, 0x7523, QStringLiteral("A50285BI"))};
    // The typed path is not among the listed devices, so these rows also cover a port that the
    // list does not offer.
    const QString port = typed ? QStringLiteral("/dev/pts/7") : QStringLiteral("/dev/ttyUSB0");
    // Without this the port stays unknown to the simulated system, and opening it fails with the
    // reason 设备不存在.
    if (opens)
        f.port->setAvailablePorts({port});
    f.show();
    TF_QD_47A &w = *f.window;

    // Cancelled: nothing changes.
    trigger(rightClick(w, w.btn_OpenPort), QStringLiteral("actChoosePort"));
    auto *chooser = w.findChild<PortChooser *>(QStringLiteral("PortChooser"));
    QVERIFY(chooser);
    QTRY_VERIFY(chooser->isVisible());
    QTest::mouseClick(chooser->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    // Waits until the dialog has been destroyed, not merely hidden. Otherwise the lookup after the
    // second request could return the cancelled dialog.
    QTRY_VERIFY(!w.findChild<PortChooser *>(QStringLiteral("PortChooser")));
    QVERIFY(f.port->openAttempts.isEmpty());

    trigger(rightClick(w, w.btn_OpenPort), QStringLiteral("actChoosePort"));
    chooser = w.findChild<PortChooser *>(QStringLiteral("PortChooser"));
    QVERIFY(chooser);
    QTRY_VERIFY(chooser->isVisible());
    auto *list = chooser->findChild<QTreeWidget *>(QStringLiteral("deviceList"));
    auto *path = chooser->findChild<QLineEdit *>(QStringLiteral("pathEdit"));
    auto *open = chooser->findChild<QPushButton *>(QStringLiteral("openButton"));
    QVERIFY(list && path && open);
    QCOMPARE(list->topLevelItemCount(), 1);
    QTreeWidgetItem *row = list->topLevelItem(0);
    QCOMPARE(row->text(0), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(row->text(2), QStringLiteral("1a86:7523"));
    QCOMPARE(row->text(3), QStringLiteral("A50285BI"));
    QVERIFY(!open->isEnabled()); // nothing chosen yet
    saveGrab(chooser, QStringLiteral("portchooser"));
    if (typed) {
        path->setFocus();
        QTest::keyClicks(path, port);
        QVERIFY(open->isEnabled());
        // Return in the path field has to accept the dialog just as the open button does, so this
        // branch never clicks the button.
        QTest::keyClick(path, Qt::Key_Return);
    } else {
        // The rectangle of an item is in viewport coordinates, so the click goes to the viewport
        // and not to the tree itself. Picking a row must copy its port into the path field, which
        // is what gets opened.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
        QCOMPARE(path->text(), port);
        QTest::mouseClick(open, Qt::LeftButton);
    }
    QTRY_VERIFY(!w.findChild<PortChooser *>(QStringLiteral("PortChooser")));

    QFile file(f.iniPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    if (!opens) {
        // Nothing stored, and nothing to delete from the file.
        QCOMPARE(file.readAll(), ini);
        QVERIFY(!w.port().Connected());
        QCOMPARE(w.statusMessage(),
                 QStringLiteral("选择的端口") + port
                     + QStringLiteral("无法打开，未保存到配置文件，请重新选择（设备不存在）"));
        // The value in memory stays at "-" as well, so a failed choice does not replace the
        // configured port for the rest of the session.
        QCOMPARE(w.pubValues().pub_CfgPort, QStringLiteral("-"));
        QVERIFY(f.boxes.isEmpty());
        return;
    }
    // Opened the way a configured port is, then stored through the configuration
    // file, every other line as it was.
    QCOMPARE(file.readAll(),
             "; own notes\r\n[POPSetup]\r\nPort=" + port.toUtf8() + "\r\nDebug=False\r\nHardwareMode=0\r\n");
    QVERIFY(w.port().Connected());
    QCOMPARE(w.port().Port(), port);
    QCOMPARE(w.statusMessage(), QStringLiteral("配置文件中保存的端口") + port + QStringLiteral("已经成功打开"));
    QCOMPARE(w.stat1->panelText(1), port);
    QVERIFY(w.btn2->isEnabled());
    QVERIFY(f.boxes.isEmpty());
}

// Checks the row builder on its own first, with fixed devices and links, and then the dialog that
// shows such rows. The platform is passed in as an argument, so the Linux and Windows results can
// both be checked on one system.
void tst_gui_portmenu::chooserRows()
{
    SerialDeviceInfo s0{QStringLiteral("ttyS0"), QStringLiteral("/dev/ttyS0"), {}, {}, {}, {}, {}};
    SerialDeviceInfo usb = usbAdapter(QStringLiteral("ttyUSB0"), 0x0403, 0x6001, QStringLiteral("A50285BI"));
    usb.description = QStringLiteral("FT232R USB UART");
    usb.manufacturer = QStringLiteral("FTDI");
    // The first link leads to a device in the list and becomes a child row. The second leads to
    // /dev/ttyUSB9, which is not in the list, and so becomes a row of its own.
    const QList<SerialLink> links = {
        {QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"),
         QStringLiteral("/dev/ttyUSB0")},
        {QStringLiteral("/dev/serial/by-id/usb-gone-if00"), QStringLiteral("/dev/ttyUSB9")},
    };
    const QList<PortChooserRow> rows = portChooserRows({s0, usb}, links, PortPlatform::Linux);
    // Two devices and two links give four rows. The input has ttyS0 first, so finding ttyUSB0 in
    // row 0 proves the sorting.
    QCOMPARE(rows.size(), qsizetype(4));
    // The adapter first, its stable name below it, then the others.
    QCOMPARE(rows.at(0).port, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(rows.at(0).description, QStringLiteral("FT232R USB UART / FTDI"));
    QCOMPARE(rows.at(1).port, links.at(0).link);
    QCOMPARE(rows.at(1).label, QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"));
    // The parent is an index into the same list of rows, with -1 for a row at the top level. The
    // link takes over the serial number of its device.
    QCOMPARE(rows.at(1).parent, 0);
    QCOMPARE(rows.at(1).serial, QStringLiteral("A50285BI"));
    QCOMPARE(rows.at(2).port, QStringLiteral("/dev/ttyS0"));
    QCOMPARE(rows.at(3).port, links.at(1).link);
    QCOMPARE(rows.at(3).parent, -1);
    // A link without a listed device still names its target, so the user can tell what it used to
    // lead to.
    QVERIFY(rows.at(3).description.contains(QStringLiteral("/dev/ttyUSB9")));

    // The dialog shows each stable name below its device, and picking it takes that name.
    installFontSubstitutes();
    // The listing function captures by reference. The devices and links are declared before the
    // dialog and so outlive it.
    PortChooser chooser([&] { return PortChooser::Listing{{s0, usb}, links}; }, QString());
    chooser.show();
    auto *list = chooser.findChild<QTreeWidget *>(QStringLiteral("deviceList"));
    // Three of the four rows are at the top level; the link to ttyUSB0 hangs below its adapter.
    QCOMPARE(list->topLevelItemCount(), 3);
    QTreeWidgetItem *adapter = list->topLevelItem(0);
    QCOMPARE(adapter->childCount(), 1);
    QTreeWidgetItem *link = adapter->child(0);
    // The rectangle of a child is only valid while its parent is expanded, so this click also
    // depends on the dialog showing its rows opened out.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(link).center());
    QCOMPARE(chooser.chosenPort(), links.at(0).link);
    saveGrab(&chooser, QStringLiteral("portchooser-links"));

    const QList<PortChooserRow> win = portChooserRows({{QStringLiteral("COM3"),
                                                        QStringLiteral("\\\\.\\COM3"),
                                                        QStringLiteral("USB-SERIAL CH340"),
                                                        {},
                                                        quint16(0x1a86),
                                                        quint16(0x7523),
                                                        {}}},
                                                      {}, PortPlatform::Windows);
    QCOMPARE(win.size(), qsizetype(1));
    // On Windows the row takes the plain port name and not the device path \\.\COM3, whereas the
    // Linux rows above take the path.
    QCOMPARE(win.at(0).port, QStringLiteral("COM3"));
}

// The path field's clear button is named for assistive tools (and says so on hover),
// and still clears the field.
void tst_gui_portmenu::chooserClearButtonIsNamed()
{
    installFontSubstitutes();
    // The dialog starts with a path in the field, so there is something for the clear button to
    // remove.
    PortChooser chooser({}, QStringLiteral("/dev/ttyUSB0"));
    chooser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chooser));
    auto *path = chooser.findChild<QLineEdit *>(QStringLiteral("pathEdit"));
    QVERIFY(path);
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(path);
    QVERIFY(field);
    QAccessibleInterface *clear = nullptr;
    // The clear button is part of the line edit and has no name of its own to search for here, so
    // it is found by its role among the field's accessible children. An interface may return null
    // for a child, hence the check.
    for (int i = 0; i < field->childCount(); ++i) {
        QAccessibleInterface *child = field->child(i);
        if (child && child->role() == QAccessible::Button)
            clear = child;
    }
    QVERIFY(clear);
    QCOMPARE(clear->text(QAccessible::Name), QStringLiteral("清除"));
    // Goes from the accessible interface back to the widget behind it, to check the hint and click
    // the same button that assistive tools see.
    auto *button = qobject_cast<QToolButton *>(clear->object());
    QVERIFY(button);
    QCOMPARE(button->toolTip(), QStringLiteral("清除"));
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents(); // the button clears the field from the event loop
    QVERIFY(path->text().isEmpty());
}

// Two sources are driven separately here: f.devices stands for the list of attached devices and
// f.port for the opened connection. Pulling out an open adapter therefore takes a call to each.
void tst_gui_portmenu::hotPlugIsSaid()
{
    WindowFixture f(QStringLiteral("星KV"), configured(QStringLiteral("ttyUSB0")));
    f.port->setAvailablePorts({QStringLiteral("ttyUSB0"), QStringLiteral("COM1"), QStringLiteral("COM2")});
    f.show();
    TF_QD_47A &w = *f.window;

    f.devices->plug(usbAdapter(QStringLiteral("ttyUSB0")));
    QCOMPARE(w.statusMessage(), QStringLiteral("检测到新的串口设备 ttyUSB0 (CH340)，点击【打开端口】"));
    QVERIFY(f.port->openAttempts.isEmpty()); // nothing opens by itself
    // The port list stays empty on hot-plug news until the user has asked for a listing; further
    // down, after a refresh, it does follow the devices.
    QCOMPARE(w.lst1->count(), 0);

    // The open adapter is pulled out and plugged in again.
    QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
    QVERIFY(w.port().Connected());
    f.port->pullOut();
    QApplication::processEvents();
    // AutoReconnect is not set in this configuration, so the loss of the open port is reported
    // with a box. autoReconnectInTheWindow covers the case without one.
    QCOMPARE(f.boxes.size(), 1);
    f.devices->pull(QStringLiteral("/dev/ttyUSB0"));
    // The same adapter coming back after its port was lost gets a different message, 已重新连接 instead
    // of 检测到新的串口设备, but it still waits for a click.
    f.devices->plug(usbAdapter(QStringLiteral("ttyUSB0")));
    QCOMPARE(w.statusMessage(), QStringLiteral("串口设备 ttyUSB0 (CH340) 已重新连接，点击【打开端口】"));
    QVERIFY(!w.port().Connected());

    // A list shown in lst1 follows the devices.
    trigger(rightClick(w, w.lst1), QStringLiteral("actRefreshPorts"));
    QCOMPARE(w.lst1->count(), 1);
    f.devices->plug(usbAdapter(QStringLiteral("ttyACM0"), 0x2341, 0x0043));
    QCOMPARE(w.statusMessage(), QStringLiteral("检测到新的串口设备 ttyACM0 (USB Serial)，点击【打开端口】"));
    QCOMPARE(w.lst1->count(), 2);
    // The new device is sorted into the list and not appended: ttyACM0 comes before ttyUSB0.
    QCOMPARE(w.lst1->item(0)->text(), QStringLiteral("ttyACM0"));
    f.devices->pull(QStringLiteral("/dev/ttyACM0"));
    QCOMPARE(w.lst1->count(), 1);
    // Still the one box from the lost connection; pulling out ttyACM0, which was not open, adds
    // none.
    QCOMPARE(f.boxes.size(), 1);
}

// The label and the status bar panel decide separately whether a name fits. In the "device path"
// row the label falls back to ttyUSB0 while the panel has room for /dev/ttyUSB0. In the last row
// COM3 fits both, so the known name ttyUSB0 must not appear.
void tst_gui_portmenu::longPortNameShowsTheDeviceName_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("known");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("panel"); // what the status bar's port panel shows
    QTest::newRow("stable link") << "/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0"
                                 << "ttyUSB0"
                                 << "ttyUSB0 已经打开"
                                 << "ttyUSB0";
    QTest::newRow("device path") << "/dev/ttyUSB0"
                                 << "ttyUSB0"
                                 << "ttyUSB0 已经打开"
                                 << "/dev/ttyUSB0";
    QTest::newRow("long device path") << "/home/operator/.local/share/yunfanrf/modsim-port"
                                      << "pts/3"
                                      << "pts/3 已经打开"
                                      << "pts/3";
    QTest::newRow("fits as it is") << "COM3"
                                   << "ttyUSB0"
                                   << "COM3 已经打开"
                                   << "COM3";
}

void tst_gui_portmenu::longPortNameShowsTheDeviceName()
{
    QFETCH(QString, port);
    QFETCH(QString, known);
    QFETCH(QString, shown);
    QFETCH(QString, panel);
    WindowFixture f(QStringLiteral("星KV"), configured(port));
    f.port->setAvailablePorts({port});
    f.port->setKnownName(port, known);
    f.show();
    TF_QD_47A &w = *f.window;
    QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
    f.tick();
    // text() keeps the whole name even when a shorter one is painted, so code that reads the label
    // is not affected by the room it has.
    QCOMPARE(w.LB_1->text(), port + QStringLiteral(" 已经打开"));
    QCOMPARE(shownText(w.LB_1), shown);
    // The whole label stays inside its group; the hint keeps the whole path.
    QVERIFY(w.LB_1->geometry().right() < w.grp_tab01_Port->width());
    QVERIFY2(w.LB_1->toolTip().contains(port), qPrintable(w.LB_1->toolTip()));
    // The status bar's port panel: the whole name where it fits, else the device's own
    // name, with the whole name on hover.
    QCOMPARE(w.stat1->panelText(1), port);
    QCOMPARE(w.stat1->panel(1)->text(), panel);
    if (panel != port)
        QCOMPARE(w.stat1->panel(1)->toolTip(), port);
    // Only the path rows are worth a picture. The first two rows share the known name ttyUSB0 and
    // so the file name too, so the later one replaces the earlier.
    if (port.startsWith(QLatin1Char('/')))
        saveGrab(w.grp_tab01_Port, QStringLiteral("portlabel-") + known);
}

void tst_gui_portmenu::refusalIsExplainedOnce()
{
#ifdef Q_OS_WIN
    QSKIP("the rights to a serial device are Linux's");
#endif
    WindowFixture f(QStringLiteral("星KV"), configured(QStringLiteral("/dev/ttyUSB0")));
    // The simulated port refuses with code 13, and the detail dialout is the group that has to
    // turn up in the advice given to the user.
    f.port->refusePort(QStringLiteral("/dev/ttyUSB0"), 13);
    f.port->setRefusalDetail(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("dialout"));
    f.show();
    TF_QD_47A &w = *f.window;
    // Clicks twice, because the box with the explanation must come up once only, while the status
    // message is still there after the second try.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
        QApplication::processEvents();
    }
    QCOMPARE(w.statusMessage(),
             QStringLiteral("配置文件中指定的端口/dev/ttyUSB0无法打开，请删除配置文件中端口设置重新打开（权限不足）"));
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY(f.boxes.first().startsWith(QStringLiteral("云帆无线|没有权限打开串口设备 /dev/ttyUSB0。")));
    QVERIFY(f.boxes.first().contains(QStringLiteral("sudo usermod -aG dialout $USER")));
    // The reason stays in the port label's hint after the message has gone.
    for (int i = 0; i < 25; ++i)
        f.tick();
    QCOMPARE(w.statusMessage(), QString());
    QVERIFY2(w.LB_1->toolTip().contains(QStringLiteral("权限不足")), qPrintable(w.LB_1->toolTip()));
    QVERIFY(w.LB_1->toolTip().contains(QStringLiteral("sudo usermod -aG dialout $USER")));
}

// Only the value 1, with or without blanks around it, switches the function on. Other values, such
// as true or 2, count as off just like a missing key.
void tst_gui_portmenu::autoReconnectSwitch_data()
{
    QTest::addColumn<QByteArray>("line"); // the key's line in the file, if any
    QTest::addColumn<bool>("on");
    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("1") << QByteArray("AutoReconnect=1\r\n") << true;
    QTest::newRow("1 with blanks around it") << QByteArray("AutoReconnect= 1 \r\n") << true;
    QTest::newRow("0") << QByteArray("AutoReconnect=0\r\n") << false;
    QTest::newRow("empty") << QByteArray("AutoReconnect=\r\n") << false;
    QTest::newRow("true") << QByteArray("AutoReconnect=true\r\n") << false;
    QTest::newRow("2") << QByteArray("AutoReconnect=2\r\n") << false;
}

void tst_gui_portmenu::autoReconnectSwitch()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, on);
    // The key's line follows HardwareMode in the same section; in the "missing" row nothing is
    // appended.
    const QByteArray ini = configured(QStringLiteral("COM3")) + line;
    WindowFixture f(QStringLiteral("星KV"), ini);
    f.show();
    TF_QD_47A &w = *f.window;
    // Read as it stands; the start-up writes only the three keys of its own.
    QCOMPARE(fileBytes(f.iniPath()), ini);
    QCOMPARE(autoReconnectChecked(w), on);

    // Each change is stored at once, in the key's own line; the others stay.
    const QByteArray head = configured(QStringLiteral("COM3"));
    chooseFromPortMenu(w, w.btn_OpenPort, QStringLiteral("actAutoReconnect"));
    QCOMPARE(autoReconnectChecked(w), !on);
    // The stored form is plain, whatever stood there before. With "AutoReconnect= 1 " the first
    // change writes 0 and the second writes 1 without the blanks; with a missing key the first
    // change adds the line with 1.
    QCOMPARE(fileBytes(f.iniPath()), head + (on ? "AutoReconnect=0\r\n" : "AutoReconnect=1\r\n"));
    chooseFromPortMenu(w, w.btn_OpenPort, QStringLiteral("actAutoReconnect"));
    QCOMPARE(autoReconnectChecked(w), on);
    QCOMPARE(fileBytes(f.iniPath()), head + (on ? "AutoReconnect=1\r\n" : "AutoReconnect=0\r\n"));
    QVERIFY(f.boxes.isEmpty());
}

// Takes a lost port through its whole course: quiet tries while it is away, reopening once it is
// back, and a second loss that the user ends with 关闭端口.
void tst_gui_portmenu::autoReconnectInTheWindow()
{
    WindowFixture f(QStringLiteral("星KV"), configured(QStringLiteral("COM3")) + "AutoReconnect=1\r\n");
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    f.show();
    TF_QD_47A &w = *f.window;
    w.rg_Port->button(6)->setChecked(true); // 38400
    QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
    QVERIFY(w.port().Connected());
    w.rg_Port->button(4)->setChecked(true); // changed since: not what is reopened
    // Switched on so that the loss has something to turn off; the check after pullOut would
    // otherwise prove nothing.
    QTest::mouseClick(w.chk_Auto, Qt::LeftButton);
    QVERIFY(w.chk_Auto->isChecked());

    // Pulled out: said without a box; the automatic repeat is off.
    f.port->removeAvailablePort(QStringLiteral("COM3"));
    f.port->pullOut();
    QApplication::processEvents();
    QVERIFY(f.boxes.isEmpty());
    QCOMPARE(w.statusMessage(), QStringLiteral("端口COM3已断开，等待重新连接"));
    QVERIFY(!w.chk_Auto->isChecked());
    // Counted after the loss, so the difference below contains the retries alone. A try on each
    // tick would add thirty instead of two.
    const qsizetype attempts = f.port->openAttempts.size();
    for (int i = 0; i < 30; ++i)
        f.tick();
    QCOMPARE(f.port->openAttempts.size(), attempts + 2); // a quiet try about once a second
    QVERIFY(f.boxes.isEmpty());
    QCOMPARE(w.LB_1->text(), QStringLiteral("端口未打开"));
    // While it tries, the port counts as open for 关闭端口.
    QMenu *menu = rightClick(w, w.LB_1);
    QVERIFY(menu && menu->findChild<QAction *>(QStringLiteral("actClosePort"))->isEnabled());
    QTest::keyClick(menu, Qt::Key_Escape);

    // Back: open within a second, as after a click.
    f.port->addAvailablePort(QStringLiteral("COM3"));
    // The loop stops as soon as the port is open. Ticking on could let the status message compared
    // below expire.
    for (int i = 0; i < 10 && !w.port().Connected(); ++i)
        f.tick();
    QVERIFY(w.port().Connected());
    // The settings from the time of opening are used again: this is the value that goes with
    // button 6, although button 4 has been checked since.
    QCOMPARE(f.port->openAttempts.last().baudRate, quint8(10));
    QCOMPARE(w.statusMessage(), QStringLiteral("端口COM3已重新连接并打开"));
    QCOMPARE(w.stat1->panelText(1), QStringLiteral("COM3"));
    QCOMPARE(w.LB_1->text(), QStringLiteral("COM3 已经打开"));
    QVERIFY(!w.chk_Auto->isChecked()); // stays off until the user checks it
    // A real operation shows that the reopened port carries data and is not merely marked as
    // connected.
    QTest::mouseClick(w.btn2, Qt::LeftButton);
    QVERIFY(!f.port->writes.isEmpty());
    QCOMPARE(f.port->writes.last().port, QStringLiteral("COM3"));
    QCOMPARE(w.pubValues().pub_Pending, QStringLiteral("QueryBegin"));

    // Lost again, and 关闭端口 while it tries: that ends it.
    f.port->removeAvailablePort(QStringLiteral("COM3"));
    f.port->pullOut();
    QApplication::processEvents();
    trigger(rightClick(w, w.LB_1), QStringLiteral("actClosePort"));
    QCOMPARE(w.statusMessage(), QStringLiteral("端口COM3已关闭"));
    QCOMPARE(w.stat1->panelText(1), QStringLiteral("端口未打开"));
    f.port->addAvailablePort(QStringLiteral("COM3"));
    // The port is available again at this point, so a retry that was still running would succeed.
    // Thirty ticks without a new attempt show that it has ended, since the same span gave two
    // tries before.
    const qsizetype closed = f.port->openAttempts.size();
    for (int i = 0; i < 30; ++i)
        f.tick();
    QCOMPARE(f.port->openAttempts.size(), closed);
    QVERIFY(f.boxes.isEmpty());
}

// Closes the window in the middle of the retries. The window object lives on in the fixture after
// close(), so a timer or a device notice could still reach it; neither may open the port.
void tst_gui_portmenu::closingTheWindowEndsReconnecting()
{
    WindowFixture f(QStringLiteral("星KV"), configured(QStringLiteral("COM3")) + "AutoReconnect=1\r\n");
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    f.show();
    TF_QD_47A &w = *f.window;
    QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
    f.port->removeAvailablePort(QStringLiteral("COM3"));
    f.port->pullOut();
    QApplication::processEvents();
    w.close();
    // Made available again on purpose, so that a leftover retry would be seen both as an attempt
    // and as an open port.
    f.port->addAvailablePort(QStringLiteral("COM3"));
    const qsizetype attempts = f.port->openAttempts.size();
    for (int i = 0; i < 30; ++i)
        f.tick();
    // Hot-plug news is a second way to start a try, so it is checked after the ticks and before
    // the attempts are compared.
    f.devices->plug(usbAdapter(QStringLiteral("ttyUSB0")));
    QCOMPARE(f.port->openAttempts.size(), attempts);
    QVERIFY(!w.port().Connected());
    QVERIFY(f.boxes.isEmpty());
}

// Supplies main() with a QApplication, which the widgets need. The class is declared in this
// source file, so its generated moc code has to be included here after the class.
QTEST_MAIN(tst_gui_portmenu)
#include "tst_gui_portmenu.moc"
