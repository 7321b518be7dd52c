// Text from outside the program (a device path anyone can make and put in the
// configuration, the names a device gives itself, a program name from the process
// table, file names, what the user pasted) is shown as it stands in every message
// box, label and tooltip: never read as markup.
#include "controls/Widgets.h"
#include "dialogs/PortChooser.h"
#include "dialogs/U_Cmd_Memo.h"
#include "kit/RawPty.h"
#include "platform/SerialPlatform.h"
#include "serial/OpenFailure.h"
#include "serial/QtComPort.h"
#include "support/WindowFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest>

namespace {

const QString kPathPart = QStringLiteral("<u>x<u>"); // in a device path
const QString kHolder = QStringLiteral("<b>y</b>");  // a program name, a device's maker
const QString kSerial = QStringLiteral("<i>z</i>");  // a device's serial number

QByteArray configured(const QString &port)
{
    return "[POPSetup]\r\nPort=" + port.toUtf8() + "\r\nDebug=False\r\nHardwareMode=0\r\n";
}

// What a label shows of a text in a format: markup is read as such unless the format
// says plain text, or (automatic) the text does not look like markup to Qt.
QString shown(const QString &text, Qt::TextFormat format)
{
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

QString shown(const QLabel *label)
{
    return shown(label->QLabel::text(), label->textFormat());
}

// Saves a picture of a widget when YF_GRAB_DIR names a folder (to look at by eye).
void saveGrab(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("YF_GRAB_DIR");
    if (!dir.isEmpty())
        w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// What comes up when the pointer rests on a control at a point: the help event the
// system sends, and the text of the tip label Qt shows for it (null when none).
QString hover(QWidget *w, QPoint at = QPoint(), const QString &grabAs = QString())
{
    if (at.isNull())
        at = w->rect().center();
    QHelpEvent e(QEvent::ToolTip, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &e);
    QString text;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *tip = qobject_cast<QLabel *>(top);
        if (!tip || top->objectName() != QLatin1String("qtooltip_label"))
            continue;
        if (tip->isVisible()) {
            text = shown(tip);
            if (!grabAs.isEmpty())
                saveGrab(tip, grabAs);
        }
        delete tip; // the next hover starts afresh
    }
    return text;
}

QString hoverItem(QAbstractItemView *view, const QModelIndex &index)
{
    return hover(view->viewport(), view->visualRect(index).center());
}

// Every message box that comes up is read and then closed with a click on its button.
class BoxWatch : public QObject {
public:
    struct Box {
        QString text;
        Qt::TextFormat format;
        QString shown;
    };

    explicit BoxWatch(const QString &grabAs) : m_grabAs(grabAs)
    {
        WindowFixture::showBoxes = true;
        connect(&m_timer, &QTimer::timeout, this, &BoxWatch::look);
        m_timer.start(5);
    }
    ~BoxWatch() override { WindowFixture::showBoxes = false; }

    QList<Box> boxes;

private:
    void look()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(top);
            if (!box || !box->isVisible())
                continue;
            const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            if (!label)
                continue;
            boxes << Box{label->text(), label->textFormat(), shown(label)};
            saveGrab(box, m_grabAs);
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        }
    }
    QTimer m_timer;
    QString m_grabAs;
};

// A running program that the process table knows by a name of the test's choosing
// (its /proc/<pid>/comm). No file can carry a slash in its name, so a shell gives
// itself the name and then waits on its input until it is ended.
struct NamedProcess {
    explicit NamedProcess(const QString &name)
    {
        proc.start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > /proc/$$/comm && read line"),
                    QStringLiteral("sh"), name});
        proc.waitForStarted();
    }
    ~NamedProcess() { end(); }
    void end()
    {
        if (proc.state() == QProcess::NotRunning)
            return;
        proc.kill();
        proc.waitForFinished();
    }
    QString nameInTable() const { return processName(proc.processId()); }
    QProcess proc;
};

enum Road { NoRights, HeldFromList, DataSaveFails, ConfigurationFails };

} // namespace

class tst_gui_outsidetext : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void hintsShowTheirText_data();
    void hintsShowTheirText();
    void portPathAndLockHolder();
    void boxesShowTheirTextAsIs_data();
    void boxesShowTheirTextAsIs();
    void devicesDescribedAsTheySay();
    void analysisShowsWhatWasPasted();
};

void tst_gui_outsidetext::initTestCase()
{
    installFontSubstitutes();
}

void tst_gui_outsidetext::hintsShowTheirText_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("shown"); // what comes up on hover
    QTest::addColumn<bool>("asIs");     // the tooltip is the hint itself
    QTest::newRow("ordinary") << QStringLiteral("模块固件版本读取") << QStringLiteral("模块固件版本读取") << true;
    const QString fourLines = QStringLiteral(
        "自动搜索模式：本机可用COM口列表；\r\n配置指定模式：可在程序目录配置文件中通过以下配置指定端口\r\n"
        "   [POPSetup]\r\n   Port=com3");
    QTest::newRow("four lines") << fourLines << fourLines << true;
    QTest::newRow("markup on a later line only")
        << QStringLiteral("端口 ttyUSB0\n") + kHolder << QStringLiteral("端口 ttyUSB0\n") + kHolder << true;
    QTest::newRow("path like markup") << QStringLiteral("/tmp/") + kPathPart << QStringLiteral("/tmp/") + kPathPart
                                      << false;
    QTest::newRow("lines like markup") << QStringLiteral("端口 /tmp/") + kPathPart
            + QStringLiteral(" → 设备 /dev/pts/3\r\n描述：") + kHolder + QStringLiteral("\n   序列号：") + kSerial
                                       << QStringLiteral("端口 /tmp/") + kPathPart
            + QStringLiteral(" → 设备 /dev/pts/3\n描述：") + kHolder + QStringLiteral("\n   序列号：") + kSerial
                                       << false;
    QTest::newRow("entity") << QStringLiteral("a &lt;b&gt; & c") << QStringLiteral("a &lt;b&gt; & c") << false;
}

void tst_gui_outsidetext::hintsShowTheirText()
{
    QFETCH(QString, hint);
    QFETCH(QString, shown);
    QFETCH(bool, asIs);
    QWidget w;
    w.resize(100, 30);
    setHint(&w, hint);
    w.show();
    QCOMPARE(hintOf(&w), hint);
    QCOMPARE(w.toolTip() == hint, asIs);
    QCOMPARE(hover(&w), shown);
    // Assistive tools read the hint itself.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&w);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Description), hint);
}

void tst_gui_outsidetext::portPathAndLockHolder()
{
    // The configured port is a link in a folder anyone may write in, its name made
    // to look like markup; another program, named so too, holds the line.
    RawPty pty;
    QVERIFY(pty.ok());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("adapter ") + kPathPart);
    QVERIFY(QFile::link(pty.path, link));
    NamedProcess holder(kHolder);
    QTRY_COMPARE(holder.nameInTable(), kHolder);
    const QString lockPath = qtLockFilePath(pty.path);
    QVERIFY(!lockPath.isEmpty());
    {
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write("      " + QByteArray::number(holder.proc.processId()) + '\n');
    }
    const auto cleanup = qScopeGuard([&] { QFile::remove(lockPath); });

    BoxWatch watch(QStringLiteral("outsidetext-lostbox"));
    WindowFixture f(QStringLiteral("星KV"), configured(link), QString(), {}, std::make_unique<QtComPort>());
    f.show();
    TF_QD_47A &w = *f.window;

    // Refused: the status message and its panel, and the port label's hint.
    QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
    QVERIFY(!w.port().Connected());
    const QString reason = QStringLiteral("被其他程序占用：") + kHolder + QStringLiteral("，进程号")
        + QString::number(holder.proc.processId());
    const QString refused = QStringLiteral("配置文件中指定的端口") + link
        + QStringLiteral("无法打开，请删除配置文件中端口设置重新打开（") + reason + QStringLiteral("）");
    QCOMPARE(w.statusMessage(), refused);
    QCOMPARE(shown(w.stat1->panel(5)), refused);
    QCOMPARE(hover(w.stat1->panel(5), QPoint(), QStringLiteral("outsidetext-statustip")), refused);
    f.tick();
    const QString labelTip = hover(w.LB_1, QPoint(), QStringLiteral("outsidetext-refusedtip"));
    QVERIFY2(labelTip.startsWith(link + QStringLiteral("无法打开：") + reason), qPrintable(labelTip));
    QVERIFY2(labelTip.contains(QStringLiteral("\n锁文件：") + lockPath), qPrintable(labelTip));
    QCOMPARE(shown(w.LB_1), w.LB_1->text());
    // A box names the holder as the process table has it, and what to do.
    QTRY_COMPARE(watch.boxes.size(), qsizetype(1));
    const QString action = QStringLiteral("关闭") + kHolder + QStringLiteral("（进程号")
        + QString::number(holder.proc.processId()) + QStringLiteral("）后重新【打开端口】。");
    QVERIFY2(watch.boxes.first().text.endsWith(action), qPrintable(watch.boxes.first().text));
    QCOMPARE(watch.boxes.first().shown, watch.boxes.first().text);
    QCOMPARE(watch.boxes.first().format, Qt::PlainText);

    // The holder is gone: the port opens, its name on the status bar and the label.
    holder.end();
    QFile::remove(lockPath);
    QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
    QVERIFY(w.port().Connected());
    f.tick();
    const QString known = deviceShortName(pty.path);
    QCOMPARE(w.stat1->panelText(1), link);
    QCOMPARE(shown(w.stat1->panel(1)), known);
    QCOMPARE(hover(w.stat1->panel(1)), link);
    QCOMPARE(w.LB_1->text(), link + QStringLiteral(" 已经打开"));
    QCOMPARE(shown(w.LB_1), known + QStringLiteral(" 已经打开"));
    const QString openTip = hover(w.LB_1, QPoint(), QStringLiteral("outsidetext-opentip"));
    QCOMPARE(openTip, link + QStringLiteral(" 已经打开\n") + hintOf(w.LB_1));
    QVERIFY2(openTip.contains(QStringLiteral("端口 ") + link + QStringLiteral(" → 设备 ") + pty.path),
             qPrintable(openTip));
    saveGrab(&w, QStringLiteral("outsidetext-window"));

    // Pulled out: the box says which port, as it is named.
    QCOMPARE(watch.boxes.size(), qsizetype(1));
    pty.pullOut();
    QTRY_COMPARE(watch.boxes.size(), qsizetype(2));
    const BoxWatch::Box &box = watch.boxes.last();
    QVERIFY2(box.text.startsWith(QStringLiteral("端口") + link + QStringLiteral("已断开")), qPrintable(box.text));
    QCOMPARE(box.shown, box.text);
    QCOMPARE(box.format, Qt::PlainText);
    QCOMPARE(shown(w.stat1->panel(5)), QStringLiteral("端口") + link + QStringLiteral("已断开"));
}

void tst_gui_outsidetext::boxesShowTheirTextAsIs_data()
{
    QTest::addColumn<int>("road");
    QTest::newRow("no rights to the configured port") << int(NoRights);
    QTest::newRow("port from the list held by another program") << int(HeldFromList);
    QTest::newRow("DataSave.txt cannot be written") << int(DataSaveFails);
    QTest::newRow("configuration cannot be kept") << int(ConfigurationFails);
}

void tst_gui_outsidetext::boxesShowTheirTextAsIs()
{
    QFETCH(int, road);
    QTemporaryDir dir;
    const QString folder = dir.filePath(kPathPart) + QLatin1Char('/'); // the program folder
    QVERIFY(QDir().mkdir(folder));
    const QString port = dir.filePath(QStringLiteral("adapter ") + kPathPart);
    QByteArray ini = configured(road == NoRights ? port : QStringLiteral("-"));
    QStringList said; // the outside texts the box must show
    if (road == DataSaveFails) {
        QVERIFY(QDir().mkdir(folder + QStringLiteral("DataSave.txt")));
        said << folder + QStringLiteral("DataSave.txt");
    } else if (road == ConfigurationFails) {
        QVERIFY(QDir().mkdir(folder + QStringLiteral("YunFanRF.ini")));
        ini = QByteArray();
        said << folder + QStringLiteral("YunFanRF.ini");
    }
    NamedProcess holder(kHolder);
    QTRY_COMPARE(holder.nameInTable(), kHolder);

    BoxWatch watch(QStringLiteral("outsidetext-box%1").arg(road));
    WindowFixture f(QStringLiteral("星KV"), ini, folder);
    f.show();
    TF_QD_47A &w = *f.window;
    switch (Road(road)) {
    case NoRights:
        // The group that may use the device comes from the system's group list.
        f.port->refusePort(port, 13);
        f.port->setRefusalDetail(port, kHolder);
        said << port << QStringLiteral("sudo usermod -aG ") + kHolder + QStringLiteral(" $USER");
        QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
        break;
    case HeldFromList: {
        // A device named like markup, held by a program the process table names so.
        f.devices->list = {usbAdapter(kPathPart)};
        f.port->holdPort(kPathPart);
        f.port->setLockDetail(
            kPathPart, QStringLiteral("/var/lock/LCK..") + kPathPart,
            judgeLockFile(parseLockFile(QByteArray::number(holder.proc.processId())), processIsRunning, processName));
        said << QStringLiteral("被其他程序占用：") + kHolder;
        chooseFromPortMenu(w, w.lst1, QStringLiteral("actRefreshPorts"));
        QCOMPARE(w.lst1->count(), 1);
        QListWidgetItem *item = w.lst1->item(0);
        QCOMPARE(item->text(), kPathPart);
        const QRect at = w.lst1->visualItemRect(item);
        // A double-click as the system delivers it: press, release, double-click, release.
        QTest::mouseClick(w.lst1->viewport(), Qt::LeftButton, {}, at.center());
        QTest::mouseDClick(w.lst1->viewport(), Qt::LeftButton, {}, at.center());
        QTest::mouseRelease(w.lst1->viewport(), Qt::LeftButton, {}, at.center());
        break;
    }
    case DataSaveFails:
        QTest::mouseClick(w.btn5, Qt::LeftButton);
        break;
    case ConfigurationFails:
        break; // told at the start
    }
    QTRY_COMPARE(watch.boxes.size(), qsizetype(1));
    const BoxWatch::Box &box = watch.boxes.first();
    for (const QString &text : std::as_const(said))
        QVERIFY2(box.text.contains(text), qPrintable(box.text));
    QCOMPARE(box.shown, box.text);
    QCOMPARE(box.format, Qt::PlainText);
}

void tst_gui_outsidetext::devicesDescribedAsTheySay()
{
    // What a USB device says of itself: its description, maker and serial number.
    SerialDeviceInfo adapter = usbAdapter(QStringLiteral("ttyUSB0"), 0x1234, 0x5678, kSerial);
    adapter.description = QStringLiteral("USB ") + kPathPart;
    adapter.manufacturer = kHolder;
    WindowFixture f(QStringLiteral("星KV"), configured(QStringLiteral("-")));
    f.show();
    TF_QD_47A &w = *f.window;

    // Plugged in: the status message names it by its description.
    f.devices->plug(adapter);
    const QString plugged =
        QStringLiteral("检测到新的串口设备 ttyUSB0 (USB ") + kPathPart + QStringLiteral(")，点击【打开端口】");
    QCOMPARE(w.statusMessage(), plugged);
    QCOMPARE(shown(w.stat1->panel(5)), plugged);

    // The port list: a device whose own name looks like markup.
    f.devices->plug(usbAdapter(kPathPart));
    chooseFromPortMenu(w, w.lst1, QStringLiteral("actRefreshPorts"));
    QCOMPARE(w.lst1->count(), 2);
    QListWidgetItem *named = w.lst1->findItems(kPathPart, Qt::MatchExactly).value(0);
    QVERIFY(named);
    const QString entryTip = hoverItem(w.lst1, w.lst1->indexFromItem(named));
    QVERIFY2(entryTip.startsWith(QStringLiteral("端口 ") + kPathPart + QStringLiteral(" → 设备 /dev/") + kPathPart),
             qPrintable(entryTip));

    // The chooser: every column as the device says it, on hover too.
    chooseFromPortMenu(w, w.btn_OpenPort, QStringLiteral("actChoosePort"));
    auto *chooser = w.findChild<PortChooser *>(QStringLiteral("PortChooser"));
    QVERIFY(chooser);
    QTRY_VERIFY(chooser->isVisible());
    auto *list = chooser->findChild<QTreeWidget *>(QStringLiteral("deviceList"));
    QVERIFY(list);
    const QList<QTreeWidgetItem *> rows = list->findItems(QStringLiteral("/dev/ttyUSB0"), Qt::MatchExactly, 0);
    QCOMPARE(rows.size(), qsizetype(1));
    QTreeWidgetItem *row = rows.first();
    const QString description = QStringLiteral("USB ") + kPathPart + QStringLiteral(" / ") + kHolder;
    QCOMPARE(row->text(1), description);
    QCOMPARE(row->text(3), kSerial);
    QCOMPARE(hoverItem(list, list->indexFromItem(row, 0)), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(hoverItem(list, list->indexFromItem(row, 1)), description);
    const QList<QTreeWidgetItem *> markup = list->findItems(QStringLiteral("/dev/") + kPathPart, Qt::MatchExactly, 0);
    QCOMPARE(markup.size(), qsizetype(1));
    QCOMPARE(hoverItem(list, list->indexFromItem(markup.first(), 0)), QStringLiteral("/dev/") + kPathPart);
    saveGrab(chooser, QStringLiteral("outsidetext-chooser"));
    QTest::mouseClick(chooser->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    QVERIFY(f.boxes.isEmpty());
}

void tst_gui_outsidetext::analysisShowsWhatWasPasted()
{
    // A frame of the right length whose "bytes" are markup, pasted into 发出命令 and
    // opened in the analysis dialog with a double-click.
    const QString frame = QStringLiteral("AA5C<B>Y</B>001E00040014<U>X</U>0080");
    QCOMPARE(frame.size(), 36);
    WindowFixture f(QStringLiteral("星KV"), configured(QStringLiteral("-")));
    Pub &pub = f.window->pubValues();
    TF_CMD_Memo memo(pub);
    f.window->setSecondaryWindows(nullptr, &memo, nullptr);
    f.show();
    TF_QD_47A &w = *f.window;
    w.eCmd_1->setFocus();
    QTest::keyClicks(w.eCmd_1, frame);
    QCOMPARE(w.eCmd_1->text(), frame);

    bool inspected = false;
    QTimer::singleShot(0, &memo, [&] {
        const auto reject = qScopeGuard([&] { memo.reject(); });
        QVERIFY(memo.isVisible());
        inspected = true;
        QCOMPARE(memo.findChild<QLineEdit *>(QStringLiteral("edt_CMD"))->text(), frame);
        QCOMPARE(memo.findChild<AutoLabel *>(QStringLiteral("SM_1"))->text(), QStringLiteral("模块ID:0x<B>Y"));
        for (const AutoLabel *label : memo.findChildren<AutoLabel *>())
            QCOMPARE(shown(label), label->QLabel::text());
        for (int n = 1; n <= 18; ++n) {
            auto *field = memo.findChild<QLineEdit *>(QStringLiteral("eCmd_%1").arg(n));
            QCOMPARE(field->text(), frame.mid(2 * (n - 1), 2));
            QCOMPARE(hover(field), hintOf(field));
        }
        saveGrab(&memo, QStringLiteral("outsidetext-analysis"));
    });
    QTest::mouseDClick(w.eCmd_1, Qt::LeftButton);
    QVERIFY(inspected);
}

QTEST_MAIN(tst_gui_outsidetext)

#include "tst_gui_outsidetext.moc"
