/*
 * Drives the main window and its dialogs through simulated keys, clicks, serial bytes and timer
 * steps, and checks what a user would see. Most tests build a WindowFixture with a module type and
 * configuration text, show it, act on its controls and compare the outcome; the fixture collects
 * message boxes and opened links in lists, so an unexpected box can be asserted as well as an
 * expected one. Received bytes are injected into the fixture's port and reach the window only
 * through later calls of tick(). Modal dialogs block the call that opens them, so their handling
 * is queued on a timer beforehand.
 */
#include "app/QtTexts.h"
#include "core/Config.h"
#include "core/TextFile.h"
#include "dialogs/PortChooser.h"
#include "dialogs/U_Cmd_Memo.h"
#include "dialogs/U_Help.h"
#include "dialogs/U_ModeTypeSelect.h"
#include "protocol/HexCodec.h"
#include "support/Grab.h"
#include "support/WindowFixture.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

// QtTest finds the tests through the private slots, and a slot ending in _data fills the table for
// the slot of the same name without that ending, which then runs once for each row. A new test
// therefore has to be declared here as well as defined below.
class tst_gui_mainwindow : public QObject {
    Q_OBJECT
private slots:
    void titleAndFrame_data();
    void titleAndFrame();
    void everyControlIsNamed();
    void adaptsToType_data();
    void adaptsToType();
    void typeLabelShowsEveryGlyph_data();
    void typeLabelShowsEveryGlyph();
    void noTypeAsksAndDefaults();
    void typeDoubleClickStaysInTypeDialog_data();
    void typeDoubleClickStaysInTypeDialog();
    void preparedShowIsTheSame();
    void firstRunConfiguration();
    void configurationShowsOnWindow();
    void keysOutsideSectionsSaidOnce();
    void unwritableFolderStartsUsable();
    void enterMovesLikeTab_data();
    void enterMovesLikeTab();
    void enterInTrafficListStillBreaksLine();
    void trafficListKeepsTypingAndOrder();
    void enterOnButtonPressesIt();
    void commandFieldTakesLongPaste();
    void enterLeavingFieldRunsItsCheck();
    void fieldCheckRunsOncePerAction_data();
    void fieldCheckRunsOncePerAction();
    void doubleClickOpensAnalysisOnce_data();
    void doubleClickOpensAnalysisOnce();
    void webLinks();
    void accessibleNamesAndRoles_data();
    void accessibleNamesAndRoles();
    void contextMenuFromTheKeyboard_data();
    void contextMenuFromTheKeyboard();
    void qtTranslationFoundBesideProgramFirst();
    void qtOwnTextsInChinese_data();
    void qtOwnTextsInChinese();
    void errorDisplayRunningAndClosing();
    void logFileAtExit();
    void logFileUnwritableAtExit();
    void closeWithOpenPortIsSilent();
    void questionMarkOpensHelp_data();
    void questionMarkOpensHelp();
    void tickErrorShownAfterTheTick();
};

// One click of the pointer at a point of the screen, delivered the way the window
// system does it: to the window that is on top there at that moment. Timestamps in
// milliseconds decide, as for a real pointer, whether two clicks make a double-click.
static void clickAt(const QPoint &global, int timestamp)
{
    // The window is looked up anew for each click, so a second click at the same point goes to
    // another window if the first one closed the dialog. QVERIFY returns only from this helper
    // when nothing is there; the calling test goes on and is marked as failed.
    QWindow *window = QGuiApplication::topLevelAt(global);
    QVERIFY(window);
    const QPointF local = window->mapFromGlobal(QPointF(global));
    // A press carries the button in both the held state and the changed button, while a release
    // has an empty held state. The release comes 30 ms after the press, so two clicks whose
    // timestamps are 100 ms apart do not overlap.
    qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, {}, timestamp);
    qt_handleMouseEvent(window, local, global, {}, Qt::LeftButton, QEvent::MouseButtonRelease, {}, timestamp + 30);
}

// Closes every showing of the modal analysis dialog at once and notes the frame it
// was shown for.
struct ShowingsClosed {
    // The timer keeps firing inside the dialog's own event loop, which is what lets it end a
    // showing that blocks the test. Using the dialog as context drops the connection when the
    // dialog is destroyed. Create this object after the dialog and before the action that may open
    // it.
    explicit ShowingsClosed(TF_CMD_Memo *memo)
    {
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, memo, [this, memo] {
            if (memo->isVisible()) {
                // The text is taken before the dialog is closed, and one entry is added for each
                // showing, so the length of the list is the number of showings and an empty list
                // means it was not seen open.
                texts << memo->edt_CMD->text();
                memo->reject();
            }
        });
        timer.start();
    }
    QTimer timer;
    QStringList texts;
};

static QString read(const QString &path)
{
    // An unopenable file gives the same empty text as an empty one. That is enough for a
    // comparison with expected non-empty text, where a missing file still fails.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

void tst_gui_mainwindow::titleAndFrame_data()
{
    // The expected title is the type in brackets followed by Ver and the version text as it
    // stands: "NoVer." therefore ends in "VerNoVer.", and an empty version leaves a bare "Ver".
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("version"); // "<build>" keeps the build's own
    QTest::addColumn<QString>("title");
    QTest::newRow("this edition") << QStringLiteral("星KV") << "<build>"
                                  << QStringLiteral("云帆无线 (星KV) 模块设置工具 Ver2.1.19.701");
    QTest::newRow("no version information")
        << QStringLiteral("星KV") << "NoVer." << QStringLiteral("云帆无线 (星KV) 模块设置工具 VerNoVer.");
    QTest::newRow("no FileVersion") << QStringLiteral("QD_47A") << ""
                                    << QStringLiteral("云帆无线 (QD_47A) 模块设置工具 Ver");
}

void tst_gui_mainwindow::titleAndFrame()
{
    QFETCH(QString, type);
    QFETCH(QString, version);
    QFETCH(QString, title);
    // Left empty, the function object stands for the build's own version; otherwise it returns the
    // row's text, which is captured by value so it stays valid for as long as the fixture keeps
    // the function.
    std::function<QString()> source;
    if (version != QLatin1String("<build>"))
        source = [version] { return version; };
    WindowFixture f(type, QByteArray(), QString(), source);
    f.show();
    QCOMPARE(f.window->windowTitle(), title);
    QCOMPARE(f.window->size(), QSize(882, 651));
    // Equal minimum and maximum sizes are what make the window impossible to resize, so the 882 by
    // 651 checked above is its only size.
    QCOMPARE(f.window->minimumSize(), f.window->maximumSize());
    QVERIFY(!(f.window->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(f.window->windowFlags() & Qt::WindowMaximizeButtonHint));
    // The title is built once, at creation.
    f.window->pubValues().pub_ModeType = QStringLiteral("QD_47A");
    // One timer step is run after the type was changed, so a title refreshed from the periodic
    // work would be noticed too. In the QD_47A row the assignment changes nothing; the two 星KV
    // rows carry this check.
    f.tick();
    QCOMPARE(f.window->windowTitle(), title);
    QVERIFY(f.boxes.isEmpty());
}

void tst_gui_mainwindow::everyControlIsNamed()
{
    WindowFixture f;
    // The names are what findChild and the other tests in this class look controls up by, so
    // renaming one of them breaks those lookups at run time and not at compile time. The search
    // goes through nested groups, and a miss reports the name.
    const QStringList names = {"grp_tab01_Port", "grp_Read",  "grp_Setup",     "grp_MMO",
                               "stat1",          "M1",        "btn_OpenPort",  "LB_1",
                               "lst1",           "rg_Port",   "rg_FlowMode",   "SM_ModeType",
                               "img_QD_47A",     "img_KVL",   "img_KV",        "btn2",
                               "btn3",           "lb_Quest",  "lb_A",          "lb_B",
                               "lb_C",           "lb_D",      "lb_E",          "lb_F",
                               "btn6",           "btn_Reset", "lb_httpToSite", "img3",
                               "chk_PowerSave",  "lb_9",      "edt_NodeID",    "lb_15",
                               "lb_10",          "edt_NetID", "lb_16",         "lb_11",
                               "cbb_Power",      "lb_12",     "cbb_BaudRate",  "lb_13",
                               "edt_XD",         "lb_14",     "SM_1",          "edt_UserDef",
                               "btn7",           "btn4",      "lb_7",          "img1",
                               "eCmd_1",         "lb_8",      "eCmd_2",        "btn_Sand",
                               "chk_Auto",       "btn5",      "mmo1"};
    for (const QString &name : names)
        QVERIFY2(f.window->findChild<QObject *>(name), qPrintable(name));
    // Initial states the other parts rely on.
    QVERIFY(!f.window->btn2->isEnabled() && !f.window->btn_Sand->isEnabled() && !f.window->chk_Auto->isEnabled());
    QVERIFY(f.window->btn4->isEnabled() && f.window->btn5->isEnabled() && f.window->btn7->isEnabled());
    // The window has not been shown here, so isVisible() would be false for every control.
    // isHidden() reads the control's own state and is the call that tells a deliberately hidden
    // one apart.
    QVERIFY(f.window->lb_Quest->isHidden());
    QCOMPARE(f.window->mmo1->toPlainText(), QString()); // design text removed
    QCOMPARE(f.window->lst1->count(), 0);
}

void tst_gui_mainwindow::adaptsToType_data()
{
    // The three types differ in list lengths, default entries, shown fields and picture. Only 星KV
    // hides the module ID and user data and shows the restart button, and only 星KVL has its baud
    // rate list disabled, though that list still holds seven entries with one selected.
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("powerItems");
    QTest::addColumn<QString>("powerSelected");
    QTest::addColumn<int>("baudItems");
    QTest::addColumn<QString>("baudSelected");
    QTest::addColumn<bool>("baudEnabled");
    QTest::addColumn<bool>("nodeFields"); // module ID and user data shown
    QTest::addColumn<bool>("restart");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("channelNote");

    QTest::newRow("QD_47A") << "QD_47A" << 15 << QStringLiteral("0:  12dbm(默认)") << 7 << "9600bps" << true << true
                            << false << "img_QD_47A" << QStringLiteral("(16进制单字节0x00~0x80)");
    QTest::newRow("星KVL") << QStringLiteral("星KVL") << 5 << QStringLiteral("0: 6dBm(默认)") << 7 << "9600bps" << false
                           << true << false << "img_KVL" << QStringLiteral("(16进制单字节0x00~0x64)");
    QTest::newRow("星KV") << QStringLiteral("星KV") << 31 << QStringLiteral("30: 20dBm(默认)") << 7 << "4: 9600bps"
                          << true << false << true << "img_KV" << QStringLiteral("(16进制单字节0x00~0x28)");
}

void tst_gui_mainwindow::adaptsToType()
{
    QFETCH(QString, type);
    QFETCH(int, powerItems);
    QFETCH(QString, powerSelected);
    QFETCH(int, baudItems);
    QFETCH(QString, baudSelected);
    QFETCH(bool, baudEnabled);
    QFETCH(bool, nodeFields);
    QFETCH(bool, restart);
    QFETCH(QString, image);
    QFETCH(QString, channelNote);

    WindowFixture f(type);
    TF_QD_47A &w = *f.window;
    // Before the first show the label still holds its own object name as text. This fixes the
    // point at which the window adapts: in the show step, not at construction.
    QCOMPARE(w.SM_ModeType->text(), QStringLiteral("SM_ModeType")); // replaced when shown
    f.show();
    QCOMPARE(w.cbb_Power->count(), powerItems);
    QCOMPARE(w.cbb_Power->currentText(), powerSelected);
    QCOMPARE(w.cbb_BaudRate->count(), baudItems);
    QCOMPARE(w.cbb_BaudRate->currentText(), baudSelected);
    // The same position is expected for each type although the wording differs, "9600bps" against
    // "4: 9600bps". Checking the index as well as the text catches a list whose entries have
    // shifted.
    QCOMPARE(w.cbb_BaudRate->currentIndex(), 4);
    QCOMPARE(w.cbb_BaudRate->isEnabled(), baudEnabled);
    // The casts give the braced list one element type, since a range-based for cannot deduce it
    // from pointers to different widget classes.
    for (QWidget *field : {static_cast<QWidget *>(w.lb_A), static_cast<QWidget *>(w.edt_NodeID),
                           static_cast<QWidget *>(w.edt_UserDef), static_cast<QWidget *>(w.SM_1)})
        QCOMPARE(field->isVisible(), nodeFields);
    QCOMPARE(w.btn_Reset->isVisible(), restart);
    // Each picture's visibility is compared with whether it is the expected one, so exactly one
    // may be shown. A picture left over from the design state fails just as a missing one does.
    for (const char *img : {"img_QD_47A", "img_KVL", "img_KV"})
        QCOMPARE(w.findChild<QWidget *>(QLatin1String(img))->isVisible(), image == QLatin1String(img));
    QCOMPARE(w.lb_14->text(), channelNote);
    QCOMPARE(w.SM_ModeType->text(), type);
    QCOMPARE(w.SM_ModeType->toolTip(), QStringLiteral("当前要设置的模块类型为：【") + type + QStringLiteral("】"));
    // The adaptation must leave the stored type as it was given; noTypeAsksAndDefaults covers the
    // case in which the show step has to fill it in.
    QCOMPARE(w.pubValues().pub_ModeType, type);
}

void tst_gui_mainwindow::typeLabelShowsEveryGlyph_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("scale");
    // Three types at two scales give six rows. The scale is printed followed by "00 %", so scale 2
    // appears in the row name as "200 %".
    for (const QString &type : {QStringLiteral("QD_47A"), QStringLiteral("星KVL"), QStringLiteral("星KV")})
        for (int scale : {1, 2})
            QTest::addRow("%s, %d00 %%", qPrintable(type), scale) << type << scale;
}

void tst_gui_mainwindow::typeLabelShowsEveryGlyph()
{
    QFETCH(QString, type);
    QFETCH(int, scale);
    WindowFixture f(type);
    f.show();
    AutoLabel *label = f.window->SM_ModeType;
    // The label's place and size are pinned first, because the ink check only means something
    // against the space the layout really gives it. Widening the label would hide a cut glyph from
    // the next check.
    QCOMPARE(label->geometry(), QRect(40, 464, 73, 19));
    // The label shows all the ink of its text: the underscore and the tail of Q too.
    const QString cut = inkCutOff(label, type, Qt::red, scale);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

void tst_gui_mainwindow::noTypeAsksAndDefaults()
{
    // The type "-" stands for none chosen yet, which makes the show step open the selection window
    // before the main window can be adapted.
    WindowFixture f(QStringLiteral("-"));
    // The type-selection window is closed without a choice.
    bool asked = false;
    // Queued before show() because that call does not return while the selection window is open.
    // The zero timer fires in the dialog's own event loop, finds the dialog by its object name and
    // closes it; queued afterwards, it would never get the chance.
    QTimer::singleShot(0, [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("F_ModeTypeSelect") && top->isVisible()) {
                asked = true;
                top->close();
            }
    });
    Pub &pub = f.window->pubValues();
    TF_ModeTypeSelect select(pub);
    // The selection window is handed over by address and lives on the test's stack, so it has to
    // exist for as long as the main window may open it. The two null pointers leave the analysis
    // and help dialogs out of this test.
    f.window->setSecondaryWindows(&select, nullptr, nullptr);
    QVERIFY(!f.window->isVisible());
    f.show();
    // Without this check the test could pass with the default type even if no question had been
    // shown.
    QVERIFY(asked);
    QCOMPARE(pub.pub_ModeType, QStringLiteral("QD_47A"));
    QCOMPARE(f.window->SM_ModeType->text(), QStringLiteral("QD_47A"));
    // The title shows the type the window was adapted to.
    QCOMPARE(f.window->windowTitle(), QStringLiteral("云帆无线 (QD_47A) 模块设置工具 Ver2.1.19.701"));
}

void tst_gui_mainwindow::typeDoubleClickStaysInTypeDialog_data()
{
    // Each row pairs a picture of the selection window with the type that clicking it must store.
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("type");
    QTest::newRow("QD_47A") << "img2"
                            << "QD_47A";
    QTest::newRow("星KV") << "img1" << QStringLiteral("星KV");
}

void tst_gui_mainwindow::typeDoubleClickStaysInTypeDialog()
{
    QFETCH(QString, picture);
    QFETCH(QString, type);
    WindowFixture f(QStringLiteral("-"));
    Pub &pub = f.window->pubValues();
    TF_ModeTypeSelect select(pub);
    TF_CMD_Memo memo(pub);
    f.window->setSecondaryWindows(&select, &memo, nullptr);
    // A stray double-click on the main window could open the analysis dialog and block the test
    // there. The watcher closes it and leaves a trace that is checked at the end.
    ShowingsClosed analysed(&memo);

    // A double-click on a module picture, the second click 100 ms after the first,
    // at the same point of the screen. The main window lies under the dialog there.
    bool secondClick = false;
    // Starting one second after the last simulated mouse event keeps the first click from being
    // paired with a click of an earlier test.
    const int t0 = QTest::lastMouseTimestamp + 1000;
    QTimer::singleShot(0, &select, [&] {
        QWidget *target = select.findChild<QWidget *>(picture);
        // The point is turned into screen coordinates once and used for both clicks. The second
        // has to go to the same spot even if the picture is no longer there.
        const QPoint global = target->mapToGlobal(target->rect().center());
        clickAt(global, t0);
        // The second click is queued rather than sent at once, so the program can first handle the
        // first click as it would between two real ones. The point is copied into the inner
        // function because the outer one has ended by then; the other variables belong to the test
        // and are still alive.
        QTimer::singleShot(0, [&, global] {
            clickAt(global, t0 + 100);
            secondClick = true;
        });
    });
    f.show();
    // The second click may come only after show() has returned, so the event loop is run until it
    // has been delivered. The checks on the main window would otherwise be made too early.
    QTRY_VERIFY(secondClick);
    QTRY_VERIFY(!select.isVisible());
    // Moves the simulated clock well past both clicks, so that later clicks made through QTest do
    // not join them into another double-click.
    QTest::lastMouseTimestamp = t0 + 2000;
    QVERIFY(f.window->isVisible());
    QCOMPARE(pub.pub_ModeType, type);
    QCOMPARE(f.window->SM_ModeType->text(), type);
    QCOMPARE(f.window->windowTitle(),
             QStringLiteral("云帆无线 (") + type + QStringLiteral(") 模块设置工具 Ver2.1.19.701"));
    // Nothing of the double-click reached the main window.
    QCoreApplication::processEvents();
    QCOMPARE(analysed.texts.size(), 0);
    // A single stray click would not open the analysis dialog but could put the focus into the
    // command field, so the focus is checked besides the showings.
    QVERIFY(QApplication::focusWidget() != f.window->eCmd_1);
}

void tst_gui_mainwindow::preparedShowIsTheSame()
{
    // What the start-up pause prepares shows nothing and changes nothing: the show
    // step still adapts the window, and it looks as without the preparation.
    WindowFixture plain(QStringLiteral("星KV"));
    // Two windows of the same type, one prepared and one not, are compared with each other. 星KV is
    // a useful choice because its show step hides the module ID, so that field's hidden state
    // tells whether the step has run.
    WindowFixture prepared(QStringLiteral("星KV"));
    prepared.window->prepareFirstShow();
    QVERIFY(!prepared.window->isVisible());
    QVERIFY(!prepared.window->edt_NodeID->isHidden()); // the show step has not run
    plain.show();
    prepared.show();
    QVERIFY(prepared.window->edt_NodeID->isHidden());
    QVERIFY(prepared.window->img_KV->isVisible());
    // The pictures are compared pixel by pixel, so a difference in text, font, state or position
    // that reaches the screen makes the test fail.
    QCOMPARE(prepared.window->grab().toImage(), plain.window->grab().toImage());
}

void tst_gui_mainwindow::firstRunConfiguration()
{
    WindowFixture f;
    // The file is read before the window is shown: creating the window is enough to write the
    // defaults. The exact text is compared, so the order of the keys and the CRLF line ends count
    // too.
    QCOMPARE(read(f.iniPath()), QStringLiteral("[POPSetup]\r\nPort=-\r\nDebug=False\r\nHardwareMode=0\r\n"));
    QCOMPARE(f.window->btn_OpenPort->toolTip(), QStringLiteral("自动搜索模式打开COM口"));
    QCOMPARE(f.window->rg_FlowMode->itemIndex(), 0);
    QVERIFY(f.boxes.isEmpty());
}

void tst_gui_mainwindow::configurationShowsOnWindow()
{
    // Values are read with tolerance and kept as written: "TRUE" in capitals switches the debug
    // flag on, and "com3" stays in lower case. Any port name other than "-" changes the tooltip
    // from automatic search to the configured port.
    WindowFixture f(QStringLiteral("星KV"), "[POPSetup]\r\nPort=com3\r\nDebug=TRUE\r\nHardwareMode=1\r\n");
    QCOMPARE(f.window->btn_OpenPort->toolTip(), QStringLiteral("配置指定方式打开COM口"));
    QCOMPARE(f.window->rg_FlowMode->itemIndex(), 1);
    const Pub &pub = f.window->pubValues();
    QCOMPARE(pub.pub_CfgPort, QStringLiteral("com3"));
    QVERIFY(pub.pub_Debug);
    QCOMPARE(pub.pub_LogList.size(), 1);
    // Only the end of the entry is compared, because the part before the star differs from run to
    // run.
    QVERIFY(pub.pub_LogList.first().endsWith(QStringLiteral(" ★-----------------系统启动.")));
}

// A Port line above its section is ignored, and the user is told once: in the log and
// in the status bar when the window shows.
void tst_gui_mainwindow::keysOutsideSectionsSaidOnce()
{
    WindowFixture f(QStringLiteral("星KV"), "Port=/dev/ttyUSB7\r\n[POPSetup]\r\nDebug=TRUE\r\n");
    const QString note = QStringLiteral("配置文件中有不属于任何小节的键：Port（已忽略）");
    const Pub &pub = f.window->pubValues();
    // The value above the section must not leak into the configuration, so the port stays at "-",
    // as if no Port line had been given.
    QCOMPARE(pub.pub_CfgPort, QStringLiteral("-"));
    // The start-up entry comes first and the note second. In the log the note is followed by the
    // path of the file; the status bar shows it without the path.
    QCOMPARE(pub.pub_LogList.size(), 2);
    QVERIFY(pub.pub_LogList.at(1).endsWith(QStringLiteral(" ★") + note + QStringLiteral("：") + f.iniPath()));
    QVERIFY(f.boxes.isEmpty());
    f.show();
    QCOMPARE(f.window->statusMessage(), note);
    // The message disappears through timer steps, not real time. The loop stops as soon as it is
    // gone and gives up after 25 steps, so a message that stays fails the next check instead of
    // hanging the test.
    for (int i = 0; i < 25 && !f.window->statusMessage().isEmpty(); ++i)
        f.tick();
    QCOMPARE(f.window->statusMessage(), QString());
    // Hiding and showing again repeats the show step, which must not bring the note back to the
    // status bar or add a second log entry.
    f.window->hide();
    f.show();
    QCOMPARE(f.window->statusMessage(), QString());
    QCOMPARE(pub.pub_LogList.filter(note).size(), 1);
}

void tst_gui_mainwindow::unwritableFolderStartsUsable()
{
    QTemporaryDir dir;
    // The folder below the temporary one does not exist, so writing the file there fails on each
    // platform and for each user, without relying on access rights.
    WindowFixture f(QStringLiteral("星KV"), QByteArray(), dir.path() + QStringLiteral("/missing/"));
    // A recorded box reads as caption, a bar and the message. The failure is reported at creation,
    // before the window is shown, and the check at the end makes sure that showing does not report
    // it again.
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY(f.boxes.first().startsWith(QStringLiteral("云帆无线|")));
    QVERIFY(f.boxes.first().contains(QStringLiteral("YunFanRF.ini")));
    const Pub &pub = f.window->pubValues();
    QCOMPARE(pub.pub_CfgPort, QStringLiteral("-"));
    QCOMPARE(pub.pub_Debug, false);
    // With no file to read, the stored mode is "-" and not the "0" that a freshly written file
    // would hold.
    QCOMPARE(pub.pub_HardwareMode, QStringLiteral("-"));
    // 41 entries match the 星KV channel range of 0 to 40, that is 0x00 to 0x28, counted with both
    // ends.
    QCOMPARE(pub.pub_FreqNames_KV.size(), 41); // the later creation steps ran
    QCOMPARE(f.window->mmo1->toPlainText(), QString());
    f.show();
    QCOMPARE(f.window->cbb_Power->count(), 31);
    QCOMPARE(f.boxes.size(), 1);
}

void tst_gui_mainwindow::enterMovesLikeTab_data()
{
    // Each row names the control that has the focus and the one that must have it next. Rows that
    // start on a button are driven with Tab, since Enter would press it; those marked as skipped
    // check that hidden or disabled controls do not stop the movement.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("network ID to power list") << "QD_47A"
                                              << "edt_NetID"
                                              << "cbb_Power";
    QTest::newRow("channel to builder button") << "QD_47A"
                                               << "edt_XD"
                                               << "btn4";
    QTest::newRow("module ID to network ID") << "QD_47A"
                                             << "edt_NodeID"
                                             << "edt_NetID";
    QTest::newRow("hidden restart, disabled save box skipped (Tab)") << "QD_47A"
                                                                     << "btn6"
                                                                     << "edt_NodeID";
    QTest::newRow("hidden module ID skipped (星KV, Tab)") << QStringLiteral("星KV") << "btn_Reset"
                                                          << "edt_NetID";
    QTest::newRow("hidden user data skipped (星KV)") << QStringLiteral("星KV") << "edt_XD"
                                                     << "btn4";
    QTest::newRow("traffic list to command field") << "QD_47A"
                                                   << "mmo1"
                                                   << "eCmd_1";
    QTest::newRow("command field to reply field") << "QD_47A"
                                                  << "eCmd_1"
                                                  << "eCmd_2";
}

void tst_gui_mainwindow::enterMovesLikeTab()
{
    QFETCH(QString, type);
    QFETCH(QString, from);
    QFETCH(QString, to);
    WindowFixture f(type);
    // Qt gives no focus to a disabled widget, so the module controls are enabled before the order
    // is tried. The checkbox named in the skipping row is still passed over after this call.
    f.window->enableModuleControls();
    f.show();
    f.window->activateWindow();
    // QApplication::focusWidget() reports a widget only in an active window. Without this wait the
    // focus checks would depend on how quickly the window system activates the window.
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    auto *start = f.window->findChild<QWidget *>(from);
    if (qobject_cast<QPushButton *>(start)) {
        // Enter presses a button, so from a button the order is checked with Tab.
        start->setFocus();
        QTest::keyClick(start, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), to);
        return;
    }
    start->setFocus();
    QTest::keyClick(start, Qt::Key_Return);
    // Checked on its own because the next line reads the name through this pointer, and a lost
    // focus would crash the test program instead of failing one row.
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), to);
}

void tst_gui_mainwindow::enterInTrafficListStillBreaksLine()
{
    WindowFixture f(QStringLiteral("QD_47A"));
    f.show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.window->mmo1->setPlainText(QStringLiteral("abc"));
    // setPlainText leaves the cursor at the start, where Enter would give a line break before
    // "abc". At the end the expected text is "abc" followed by the break, while the focus still
    // moves on to the command field.
    f.window->mmo1->moveCursor(QTextCursor::End);
    f.window->mmo1->setFocus();
    QTest::keyClick(f.window->mmo1, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), f.window->eCmd_1);
    QCOMPARE(f.window->mmo1->toPlainText(), QStringLiteral("abc\n"));
}

// The command fields have no length limit: a long paste arrives whole (the send
// decides what the line can take).
void tst_gui_mainwindow::commandFieldTakesLongPaste()
{
    WindowFixture f(QStringLiteral("QD_47A"));
    f.show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    // 40000 characters is more than the 32767 a QLineEdit accepts by default, so a field that
    // still had the default limit would cut the paste and fail the size check.
    const QString text = QString(40000, QLatin1Char('A'));
    QGuiApplication::clipboard()->setText(text);
    f.window->eCmd_1->setFocus();
    QTest::keyClick(f.window->eCmd_1, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.window->eCmd_1->text().size(), text.size());
}

void tst_gui_mainwindow::trafficListKeepsTypingAndOrder()
{
    // The user's own text and the program's lines share the list: a burst is listed
    // after what was typed, in order, 1024 bytes a line, the view follows the end,
    // and the save writes it all as the list shows it.
    WindowFixture f(QStringLiteral("星KV"));
    f.show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    QTest::mouseClick(f.window->btn_OpenPort, Qt::LeftButton);
    QVERIFY(f.window->port().Connected());
    TrafficList *list = f.window->mmo1;
    // The click goes to the viewport, the child widget that receives a scroll area's mouse events,
    // and gives the list the focus for the typing that follows.
    QTest::mouseClick(list->viewport(), Qt::LeftButton);
    QTest::keyClicks(list, QStringLiteral("note"));

    // 40 × 1024 + 100 bytes must give 40 full lines and a last one of 100 bytes, 41 in all. With
    // the typed note in front, 42 lines are expected.
    QByteArray burst(40 * 1024 + 100, Qt::Uninitialized);
    // Steps of 5 run through all 256 byte values before repeating, so the hex conversion is tried
    // on each value, zero and those above 0x7F included.
    for (int i = 0; i < burst.size(); ++i)
        burst[i] = char(i * 5 + 1);
    f.port->inject(burst);
    for (int i = 0; i < 3; ++i)
        f.tick();
    QCoreApplication::processEvents();
    QStringList lines = f.window->trafficLines();
    QCOMPARE(lines.size(), 1 + 41);
    QCOMPARE(lines.first(), QStringLiteral("note"));
    QString listed;
    for (int i = 1; i < lines.size(); ++i) {
        // Eight characters stand before the mark and the mark takes five, so the data starts at
        // position 13. Each byte is written as two digits and a space, also at the end of a line,
        // which is why the joined pieces equal the conversion of the whole burst.
        QCOMPARE(lines.at(i).mid(8, 5), QStringLiteral("█Rec:"));
        listed += lines.at(i).mid(13);
    }
    QCOMPARE(listed, BytesToHexText(burst));
    QScrollBar *bar = list->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum()); // the end is in view

    // A line of the user's own at the end, then the view moved to the top: later
    // lines are listed without taking the view away.
    QTest::mouseClick(list->viewport(), Qt::LeftButton);
    // The click has put the cursor somewhere among the listed lines, so it is moved to the end
    // before typing.
    QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
    // Enter alone would also move the focus to the command field. Shift+Enter breaks the line
    // within the same text block, so the saved lines must be split there as well as between
    // blocks.
    QTest::keyClick(list, Qt::Key_Return, Qt::ShiftModifier); // a line break inside the block
    QTest::keyClicks(list, QStringLiteral("mi") + QChar(QChar::Nbsp) + QStringLiteral("ne"));
    QTest::keyClick(list, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(bar->value(), 0);

    f.port->inject(QByteArray::fromHex("AA5B"));
    f.tick();
    f.tick();
    QCOMPARE(bar->value(), 0);
    lines = f.window->trafficLines();
    // The note, the 41 lines of the burst, the user's second line and the new received line make
    // 44. The user's line is therefore at index 42 and the received one at 43.
    QCOMPARE(lines.size(), 1 + 41 + 2);
    QCOMPARE(lines.at(42), QStringLiteral("mi ne")); // the no-break space is saved as a space
    QCOMPARE(lines.last().mid(8), QStringLiteral("█Rec:AA 5B "));

    QTest::mouseClick(f.window->btn5, Qt::LeftButton);
    QTRY_VERIFY(f.window->statusMessage().startsWith(QStringLiteral("数据已经保存在：")));
    QFile saved(f.appPath + QStringLiteral("DataSave.txt"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file must hold the same lines in GBK, joined by CRLF, with one more CRLF after the last
    // line.
    QCOMPARE(saved.readAll(), toGbk(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));

    // Undo takes back the user's own typing, never a line the program listed.
    QTest::keyClicks(list, QStringLiteral("x"));
    // One undo removes the "x" just typed and restores the earlier lines.
    QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.window->trafficLines(), lines);
    // Five more undos find nothing to take back: the history does not reach past the last line the
    // program listed, so even the earlier typed "mi ne" stays.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(list, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.window->trafficLines(), lines);
    QVERIFY(f.boxes.isEmpty());
}

void tst_gui_mainwindow::enterOnButtonPressesIt()
{
    WindowFixture f(QStringLiteral("QD_47A"));
    f.show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.window->btn4->setFocus();
    QTest::keyClick(f.window->btn4, Qt::Key_Return);
    // Enter on a button must not move the focus as it does in a field.
    QCOMPARE(QApplication::focusWidget(), f.window->btn4);
    // The result has 18 bytes, and the last is the low byte of the sum of the others: AA + 5A + 04
    // + 22 + 12 is 13C in hex, which gives 3C. A change to one of the fields therefore changes two
    // places in this text.
    QCOMPARE(f.window->eCmd_1->text(), QStringLiteral("AA 5A 00 00 00 00 00 00 00 04 00 22 00 00 00 12 00 3C"));
}

void tst_gui_mainwindow::enterLeavingFieldRunsItsCheck()
{
    WindowFixture f(QStringLiteral("星KV"));
    f.show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    f.window->edt_XD->setFocus();
    f.window->edt_XD->selectAll();
    // The field is read as hexadecimal: 29 is 41, one above the highest channel of 40. Read as a
    // decimal number it would be in range and no message would appear.
    QTest::keyClicks(f.window->edt_XD, QStringLiteral("29"));
    QTest::keyClick(f.window->edt_XD, Qt::Key_Return);
    QCOMPARE(f.window->statusMessage(), QStringLiteral("输入错误，(星KV)模块【通讯信道】范围应该是0~40之间"));
    // A failed check reports the error but does not hold the user in the field; the focus goes on
    // to the next control that can take it.
    QCOMPARE(QApplication::focusWidget(), f.window->btn4);
}

void tst_gui_mainwindow::fieldCheckRunsOncePerAction_data()
{
    // Each text fails exactly one test of its field's check, so one run of the
    // check sets the status message once.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("runs");
    // Three ways of leaving a field, tried on four fields, give twelve rows; three more for clicks
    // into the network ID follow below.
    for (const char *action : {"Tab", "Enter", "mouse"}) {
        QTest::addRow("module ID, %s", action) << "edt_NodeID"
                                               << "ABC" << action << 1;
        QTest::addRow("channel, %s", action) << "edt_XD"
                                             << "5" << action << 1;
        QTest::addRow("user data, %s", action) << "edt_UserDef"
                                               << "12" << action << 1;
        // The network ID is checked on a click into it, not on leaving it.
        QTest::addRow("network ID left, %s", action) << "edt_NetID"
                                                     << "12" << action << 0;
    }
    QTest::addRow("network ID clicked") << "edt_NetID"
                                        << "12"
                                        << "click" << 1;
    // A double-click is one click: press, release, double-click, release.
    QTest::addRow("network ID double-clicked") << "edt_NetID"
                                               << "12"
                                               << "double-click" << 1;
    // A press that leaves the field before its release is no click.
    QTest::addRow("network ID pressed, released outside") << "edt_NetID"
                                                          << "12"
                                                          << "release outside" << 0;
}

void tst_gui_mainwindow::fieldCheckRunsOncePerAction()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, action);
    QFETCH(int, runs);
    WindowFixture f(QStringLiteral("QD_47A"));
    f.show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    auto *edit = f.window->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->setText(text);
    // These actions go into the field itself, so the focus is not set beforehand. For the others
    // the field must have the focus first, because leaving it is what is being tested.
    const bool clicked = action == QLatin1String("click") || action == QLatin1String("double-click")
        || action == QLatin1String("release outside");
    if (!clicked) {
        edit->setFocus();
        QCOMPARE(QApplication::focusWidget(), edit);
    }
    // The spy is created after the text and the focus are set, so only status messages caused by
    // the action are counted.
    QSignalSpy status(f.window.get(), &TF_QD_47A::statusMessageSet);
    if (action == QLatin1String("Tab"))
        QTest::keyClick(edit, Qt::Key_Tab);
    else if (action == QLatin1String("Enter"))
        QTest::keyClick(edit, Qt::Key_Return);
    else if (action == QLatin1String("mouse"))
        QTest::mouseClick(f.window->mmo1->viewport(), Qt::LeftButton);
    else if (action == QLatin1String("double-click"))
        // Through the window, as the window system delivers it.
        QTest::mouseDClick(f.window->windowHandle(), Qt::LeftButton, {},
                           edit->mapTo(f.window.get(), edit->rect().center()));
    else if (action == QLatin1String("release outside")) {
        // Pressed inside, moved right past the field's edge and released there.
        const QPoint inside = edit->mapTo(f.window.get(), edit->rect().center());
        // The point lies 20 pixels beyond the right edge at half the height. Qt keeps sending
        // mouse events to the widget that took the press, so the field receives this release too
        // and has to notice that it is outside.
        const QPoint outside = edit->mapTo(f.window.get(), QPoint(edit->width() + 20, edit->height() / 2));
        QTest::mousePress(f.window->windowHandle(), Qt::LeftButton, {}, inside);
        QTest::mouseMove(f.window->windowHandle(), outside);
        QTest::mouseRelease(f.window->windowHandle(), Qt::LeftButton, {}, outside);
        QCOMPARE(QApplication::focusWidget(), edit); // the press reached the field
    } else
        QTest::mouseClick(edit, Qt::LeftButton);
    // Confirms that the field was really left; a count of zero for the network ID would mean
    // nothing if the focus had stayed.
    if (!clicked)
        QVERIFY(QApplication::focusWidget() != edit);
    // A count of 2 would show a check running twice for one action, for example once for the Enter
    // key and again for the loss of focus.
    QCOMPARE(status.count(), runs);
}

void tst_gui_mainwindow::doubleClickOpensAnalysisOnce_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("command field") << "eCmd_1";
    QTest::newRow("reply field") << "eCmd_2";
}

void tst_gui_mainwindow::doubleClickOpensAnalysisOnce()
{
    QFETCH(QString, field);
    WindowFixture f;
    TF_CMD_Memo memo(f.window->pubValues());
    f.window->setSecondaryWindows(nullptr, &memo, nullptr);
    f.show();
    auto *edit = f.window->findChild<QLineEdit *>(field);
    edit->setText(QStringLiteral("AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80"));
    // Has to exist before the double-click, which does not return while the modal dialog is open.
    ShowingsClosed shown(&memo);
    QTest::mouseDClick(edit, Qt::LeftButton);
    // Comparing with a list of one entry checks two things at once: the dialog was shown a single
    // time, and it was given the text of the field that was double-clicked.
    QCOMPARE(shown.texts, QStringList{edit->text()});
    QVERIFY(!memo.isVisible());
}

void tst_gui_mainwindow::webLinks()
{
    WindowFixture f;
    f.show();
    QTest::mouseClick(f.window->lb_httpToSite, Qt::LeftButton);
    QTest::mouseClick(f.window->img3, Qt::LeftButton);
    // The fixture records the addresses in the order of the clicks, so index 0 belongs to the text
    // link and index 1 to the picture.
    QCOMPARE(f.opened.size(), 2);
    QVERIFY(f.opened.at(0).toString().contains(QStringLiteral("?WelComeSource=")));
    QVERIFY(f.opened.at(1).toString().contains(QStringLiteral("?WelComeSource=")));
    QCOMPARE(f.opened.at(0).query(), f.opened.at(1).query()); // one referral tag for both
    QVERIFY(f.opened.at(0).host() != f.opened.at(1).host());
    QCOMPARE(f.window->lb_httpToSite->toolTip(), QStringLiteral("点击直达云帆无线官网"));
    QVERIFY(f.window->img3->toolTip().startsWith(QStringLiteral("点击直达官方天猫旗舰店http")));
}

void tst_gui_mainwindow::accessibleNamesAndRoles_data()
{
    QTest::addColumn<QString>("window"); // the main window, the help, analysis or port dialog
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("caption"); // the label that names it, if any
    // Names are passed as UTF-8 literals and converted here, and the role is stored as a plain
    // integer to match the column type. An empty caption means that no label relation is checked
    // for the control.
    const auto row = [](const char *window, const char *control, const char *name, QAccessible::Role role,
                        const char *caption = "") {
        QTest::addRow("%s %s", window, control) << QString::fromUtf8(window) << QString::fromUtf8(control)
                                                << QString::fromUtf8(name) << int(role) << QString::fromUtf8(caption);
    };
    // Fields after their captions, not after the group around them.
    row("main", "edt_NodeID", "模块ID", QAccessible::EditableText, "lb_9");
    row("main", "edt_NetID", "组网ID", QAccessible::EditableText, "lb_10");
    row("main", "edt_XD", "RF信道", QAccessible::EditableText, "lb_13");
    row("main", "edt_UserDef", "自定义数据", QAccessible::EditableText, "SM_1");
    row("main", "eCmd_1", "发出命令", QAccessible::EditableText, "lb_7");
    row("main", "eCmd_2", "返回消息", QAccessible::EditableText, "lb_8");
    row("main", "mmo1", "数据列表", QAccessible::EditableText);
    // Lists after their captions, not after their current item.
    row("main", "cbb_Power", "RF Power", QAccessible::ComboBox, "lb_11");
    row("main", "cbb_BaudRate", "波特率", QAccessible::ComboBox, "lb_12");
    row("main", "lst1", "串口列表", QAccessible::List);
    // Groups after their own captions, also inside another group.
    row("main", "grp_tab01_Port", "端口操作", QAccessible::Grouping);
    row("main", "rg_Port", "波特率选择", QAccessible::Grouping);
    row("main", "rg_FlowMode", "USB模式", QAccessible::Grouping);
    // The analysis: each byte field by its place in the frame, labelled by its row number.
    row("memo", "eCmd_1", "第1字节", QAccessible::EditableText, "LB_1");
    row("memo", "eCmd_3", "第3字节", QAccessible::EditableText, "LB_3");
    row("memo", "eCmd_10", "第10字节", QAccessible::EditableText, "LB_10");
    row("memo", "eCmd_18", "第18字节", QAccessible::EditableText, "LB_18");
    row("memo", "edt_CMD", "命令字", QAccessible::EditableText);
    // The device chooser's list by what it shows (Qt's interface of a list gives no
    // label relation).
    row("chooser", "deviceList", "本机的串口设备", QAccessible::Tree);
    // Pictures are images, named for what they show.
    row("main", "img3", "云帆无线标志", QAccessible::Graphic);
    row("main", "img_KV", "星KV模块图片", QAccessible::Graphic);
    row("main", "img_KVL", "星KVL模块图片", QAccessible::Graphic);
    row("main", "img_QD_47A", "QD_47A模块图片", QAccessible::Graphic);
    row("main", "img1", "字节序号1~18", QAccessible::Graphic);
    row("help", "img1", "模块接线示意图", QAccessible::Graphic);
    row("help", "img4", "星KV模块的指示灯和引脚", QAccessible::Graphic);
}

void tst_gui_mainwindow::accessibleNamesAndRoles()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QString, caption);
    // The dialogs are built for each row though at most one of them is looked into. They are
    // searched without being shown, so the names and roles have to be set at creation.
    WindowFixture f;
    TF_Help help(f.window->pubValues());
    TF_CMD_Memo memo(f.window->pubValues());
    PortChooser chooser({}, QString());
    f.show();
    QWidget *top = f.window.get();
    if (window == QLatin1String("help"))
        top = &help;
    else if (window == QLatin1String("memo"))
        top = &memo;
    else if (window == QLatin1String("chooser"))
        top = &chooser;
    auto *w = top->findChild<QWidget *>(control);
    QVERIFY(w);
    // The interface is what screen readers query, so name and role are compared as they receive
    // them and not as properties of the widget.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), name);
    QCOMPARE(int(a->role()), role);
    if (auto *box = qobject_cast<QComboBox *>(w)) {
        // The current item is the value; the list opens as Qt's own drop-down does.
        QCOMPARE(a->text(QAccessible::Value), box->currentText());
        // The list view has to be the one child, so that assistive tools can walk from the box
        // into its entries.
        QCOMPARE(a->childCount(), 1);
        QCOMPARE(a->child(0)->object(), box->view());
        QVERIFY(a->actionInterface());
        // The list is opened through the accessibility action rather than a click, waited for
        // because it may appear later, and closed again so that no popup outlives the row.
        a->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        QTRY_VERIFY(box->view()->isVisible());
        box->hidePopup();
    }
    if (caption.isEmpty())
        return;
    // The caption is the field's label, both ways.
    auto *label = top->findChild<QLabel *>(caption);
    QVERIFY(label);
    // The buddy is the link set on the label. The relation is then looked for from the field to
    // the label and from the label back to the field, since a screen reader may start at either
    // end.
    QCOMPARE(label->buddy(), w);
    bool labelled = false;
    for (const auto &relation : a->relations(QAccessible::Label))
        labelled = labelled || relation.first->object() == label;
    QVERIFY(labelled);
    bool labels = false;
    for (const auto &relation : QAccessible::queryAccessibleInterface(label)->relations(QAccessible::Labelled))
        labels = labels || relation.first->object() == w;
    QVERIFY(labels);
}

void tst_gui_mainwindow::contextMenuFromTheKeyboard_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("menu"); // the menu's object name, "own" for the field's own; empty: none
    // The modifiers are stored as an integer because the column has that type; the test turns them
    // back into Qt's flags before sending the key.
    const int shift = int(Qt::ShiftModifier);
    QTest::newRow("打开端口") << "btn_OpenPort" << shift << "portMenu";
    QTest::newRow("port list") << "lst1" << shift << "portMenu";
    // A control of the setting group without a menu of its own: the group's.
    QTest::newRow("生成命令字") << "btn4" << shift << "setupMenu";
    QTest::newRow("校验码生成") << "btn7" << shift << "setupMenu";
    QTest::newRow("发送") << "btn_Sand" << shift << "sendMenu";
    // The text fields keep their own edit menus.
    QTest::newRow("组网ID") << "edt_NetID" << shift << "own";
    QTest::newRow("发出命令") << "eCmd_1" << shift << "own";
    QTest::newRow("数据列表") << "mmo1" << shift << "own";
    // F10 alone and with other modifiers is not the menu key.
    QTest::newRow("F10 alone") << "btn_OpenPort" << int(Qt::NoModifier) << "";
    QTest::newRow("Ctrl+Shift+F10") << "btn_OpenPort" << int(Qt::ControlModifier | Qt::ShiftModifier) << "";
}

// Shift+F10 opens the context menu of the control with the focus, as the Menu key does,
// at the control, once.
void tst_gui_mainwindow::contextMenuFromTheKeyboard()
{
    QFETCH(QString, control);
    QFETCH(int, modifiers);
    QFETCH(QString, menu);
    WindowFixture f(QStringLiteral("星KV"), "[POPSetup]\r\nPort=COM3\r\nDebug=False\r\nHardwareMode=0\r\n");
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    f.show();
    f.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
    QTest::mouseClick(f.window->btn_OpenPort, Qt::LeftButton); // 发送 is enabled on an open port
    QVERIFY(f.window->port().Connected());
    auto *target = f.window->findChild<QWidget *>(control);
    QVERIFY(target);
    target->setFocus();
    // Setting the focus fails silently on a disabled or hidden control, and the key would then go
    // elsewhere. This stops the row before a wrong menu is looked at.
    QCOMPARE(QApplication::focusWidget(), target);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::KeyboardModifiers(modifiers));
    QApplication::processEvents();
    auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (menu.isEmpty()) {
        QVERIFY(!popup);
        return;
    }
    QVERIFY(popup);
    if (menu == QLatin1String("own"))
        QCOMPARE(popup->parentWidget(), target); // the edit menu Qt makes for the field
    else
        QCOMPARE(popup->objectName(), menu);
    int shown = 0;
    // Counts the menus visible among the top-level windows. Two would mean that the key was
    // handled twice, for instance by a control and again by the group around it, which the active
    // popup alone would not show.
    for (QWidget *top : QApplication::topLevelWidgets())
        shown += qobject_cast<QMenu *>(top) && top->isVisible();
    QCOMPARE(shown, 1);
    // It opens at the control (the screen may push it aside, not away).
    const QRect at = target->rect().translated(target->mapToGlobal(QPoint(0, 0)));
    // A menu opened directly below or beside the control only touches it, and touching rectangles
    // do not intersect. Growing the menu's area by one pixel on each side lets that position
    // count.
    QVERIFY2(at.intersects(popup->geometry().adjusted(-1, -1, 1, 1)), qPrintable(control));
    QTest::keyClick(popup, Qt::Key_Escape);
    QApplication::processEvents();
    QVERIFY(!QApplication::activePopupWidget());
    // Closing the menu must give the focus back to the control, so that a keyboard user can go on
    // from the same place.
    QCOMPARE(QApplication::focusWidget(), target);
}

void tst_gui_mainwindow::qtTranslationFoundBesideProgramFirst()
{
#ifdef Q_OS_WIN
    // Qt's folder holds no translations here: the build puts the file in the programs'
    // translations folder, as the zip does.
    const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/translations/qtbase_zh_CN.qm");
    QVERIFY2(QFile::exists(shipped), qPrintable(shipped));
#else
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString shipped = qtFolder + QStringLiteral("/qtbase_zh_CN.qm");
    QVERIFY2(QFile::exists(shipped), qPrintable(shipped));
    // Nothing beside the program: Qt's own folder.
    QTemporaryDir bare;
    // The function returns the path of the file it used. An empty program folder has to lead to
    // Qt's own folder, the last place tried here.
    QCOMPARE(installQtTranslation(bare.path()), shipped);
#endif
    // Beside the program (Windows), or in its translations folder (windeployqt).
    for (const QString &sub : {QString(), QStringLiteral("/translations")}) {
        // A new folder for each round means that the file lies in one place only. Qt's own folder
        // still holds its copy outside Windows, so getting this path back shows that the program's
        // folder is preferred.
        QTemporaryDir program;
        QVERIFY(QDir().mkpath(program.path() + sub));
        const QString copy = program.path() + sub + QStringLiteral("/qtbase_zh_CN.qm");
        QVERIFY(QFile::copy(shipped, copy));
        QCOMPARE(installQtTranslation(program.path()), copy);
    }
}

void tst_gui_mainwindow::qtOwnTextsInChinese_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("network ID") << "edt_NetID";
    QTest::newRow("command field") << "eCmd_1";
    QTest::newRow("reply field") << "eCmd_2";
    QTest::newRow("traffic list") << "mmo1";
}

void tst_gui_mainwindow::qtOwnTextsInChinese()
{
    QFETCH(QString, control);
    // An empty result would mean that no translation was found. It is installed before the window
    // and its menus are made, so their texts can come out translated.
    QVERIFY(!installQtTranslation(QCoreApplication::applicationDirPath()).isEmpty());
    WindowFixture f;
    f.show();
    TF_QD_47A &w = *f.window;
    auto *target = w.findChild<QWidget *>(control);
    QVERIFY(target);
    // A scroll area receives mouse events on its viewport, so the position of the click is taken
    // from there.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(target))
        target = area->viewport();

    // The field's own menu, from a click of the right mouse button through the window.
    QTest::mouseClick(w.windowHandle(), Qt::RightButton, {}, target->mapTo(&w, target->rect().center()));
    QApplication::processEvents();
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QStringList texts;
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            continue;
        // Without the mnemonic and the shortcut: "撤销(&U)\tCtrl+Z" is 撤销.
        texts << a->text().section(QLatin1Char('\t'), 0, 0).remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    }
    QCOMPARE(
        texts,
        (QStringList{QStringLiteral("撤销"), QStringLiteral("重做"), QStringLiteral("剪切"), QStringLiteral("复制"),
                     QStringLiteral("粘贴"), QStringLiteral("删除"), QStringLiteral("全选")}));
    // Pictures of the menu and the box are saved only if this variable names a folder; the checks
    // are the same either way.
    const QString grabDir = qEnvironmentVariable("YF_GRAB_DIR");
    if (!grabDir.isEmpty() && control == QLatin1String("edt_NetID"))
        menu->grab().save(grabDir + QStringLiteral("/qt-menu.png"));
    QTest::keyClick(menu, Qt::Key_Escape);
    QApplication::processEvents();
    QVERIFY(!QApplication::activePopupWidget());

    // A message box of the running program: its button reads 确定.
    if (control != QLatin1String("edt_NetID"))
        return;
    WindowFixture::showBoxes = true;
    // The flag is static and so shared by later fixtures. The guard resets it even if a failing
    // check returns early; otherwise boxes in later tests would really open and wait for a click.
    const auto hide = qScopeGuard([] { WindowFixture::showBoxes = false; });
    QString button;
    QTimer look;
    // The click on btn2 below does not return while the box is open, so this timer looks for the
    // box from inside its event loop, reads the button text and then presses the button.
    connect(&look, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        button = box->button(QMessageBox::Ok)->text();
        if (!grabDir.isEmpty())
            box->grab().save(grabDir + QStringLiteral("/qt-box.png"));
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    look.start(5);
    w.enableModuleControls(); // the port is closed: a query meets "Port Not Open"
    QTest::mouseClick(w.btn2, Qt::LeftButton);
    QCOMPARE(f.boxes, QStringList{QStringLiteral("云帆无线|Port Not Open.")});
    // The text was read while the box was open; an empty value here means that the timer never saw
    // one.
    QCOMPARE(button, QStringLiteral("确定"));
}

void tst_gui_mainwindow::errorDisplayRunningAndClosing()
{
    WindowFixture f;
    f.show();
    f.window->enableModuleControls(); // port closed: a send raises the component's error
    f.window->btn2->click();
    QCOMPARE(f.boxes, QStringList{QStringLiteral("云帆无线|Port Not Open.")});
    f.window->close();
    f.window->btn2->click();
    // The window object still exists after close(), so the same click raises an error again. From
    // then on the specific message is replaced by the general one about closing, under another
    // caption.
    QCOMPARE(f.boxes.last(), QStringLiteral("错误|系统硬件错误，关闭退出"));
}

void tst_gui_mainwindow::logFileAtExit()
{
    WindowFixture f(QStringLiteral("星KV"), "[POPSetup]\r\nDebug=TRUE\r\n");
    f.show();
    const QString folder = f.appPath;
    f.window->close();
    // Destroying the window, not just closing it, completes the exit work; the log file is looked
    // for only after that.
    f.window.reset();
    const QStringList logs = QDir(folder).entryList({QStringLiteral("Log*.log")}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^Log\\d{8}-\\d{6}\\.log$")).match(logs.first()).hasMatch());
    QFile file(folder + logs.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = fromGbk(file.readAll());
    QVERIFY(text.endsWith(QStringLiteral("\r\n")));
    // The final CRLF is removed before splitting, as it would otherwise add an empty last entry
    // and the closing message would not be the last line.
    const QStringList lines = text.chopped(2).split(QStringLiteral("\r\n"));
    QVERIFY(lines.first().endsWith(QStringLiteral(" ★-----------------系统启动.")));
    QVERIFY(lines.last().endsWith(QStringLiteral(" ★系统关闭.")));
    QVERIFY(f.boxes.isEmpty());
}

void tst_gui_mainwindow::logFileUnwritableAtExit()
{
    WindowFixture f(QStringLiteral("星KV"), "[POPSetup]\r\nDebug=TRUE\r\n");
    f.show();
    // The path is changed only after start-up, to a folder that does not exist. Creation therefore
    // succeeds as usual and only the writing at exit fails.
    f.window->pubValues().pub_AppPath = f.appPath + QStringLiteral("gone/");
    f.window->close();
    // Called directly instead of destroying the window, so that the shared values can still be
    // examined afterwards.
    f.window->FormDestroy();
    QCOMPARE(f.boxes, QStringList{QStringLiteral("错误|系统硬件错误，关闭退出")});
    QVERIFY(f.window->pubValues().pub_LogList.isEmpty()); // released all the same
}

void tst_gui_mainwindow::closeWithOpenPortIsSilent()
{
    WindowFixture f;
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    f.show();
    f.window->btn_OpenPort->click();
    QVERIFY(f.port->Connected());
    f.window->close();
    // The port is asked through the fixture, and the window is only closed, not destroyed: closing
    // alone has to release the port.
    QVERIFY(!f.port->Connected());
    QVERIFY(f.boxes.isEmpty());
}

void tst_gui_mainwindow::questionMarkOpensHelp_data()
{
    QTest::addColumn<bool>("adapter");
    QTest::newRow("no COM port: the driver's hint (Windows)") << false;
    QTest::newRow("an adapter present: the diagram alone") << true;
}

void tst_gui_mainwindow::questionMarkOpensHelp()
{
    QFETCH(bool, adapter);
    WindowFixture f;
    // With a device plugged in before the window is made, the help has no reason to mention a
    // driver; the other row leaves the device list empty.
    if (adapter) {
        SerialDeviceInfo d;
        d.portName = QStringLiteral("COM5");
        d.systemLocation = QStringLiteral("COM5");
        f.devices->plug(d);
    }
    TF_Help help(f.window->pubValues());
    f.window->setSecondaryWindows(nullptr, nullptr, &help);
    f.show();
    // The question mark starts hidden and normally appears after a failed read, so the test shows
    // it directly to be able to click it.
    f.window->lb_Quest->show();
    bool shownModally = false;
    bool hintShown = false;
    QSize size;
    // Queued before the click, since that does not return while the help is open. The state is
    // copied out here because visibility is gone once the dialog is rejected, and the checks wait
    // until afterwards so that a failure cannot leave it open.
    QTimer::singleShot(0, [&] {
        shownModally = help.isVisible() && help.isModal();
        auto *hint = help.findChild<QLabel *>(QStringLiteral("lblDriverHint"));
        hintShown = hint && hint->isVisible();
        size = help.size();
        help.reject();
    });
    QTest::mouseClick(f.window->lb_Quest, Qt::LeftButton);
    QVERIFY(shownModally);
#ifdef Q_OS_WIN
    QCOMPARE(hintShown, !adapter);
#else
    QVERIFY(!hintShown);
#endif
    // The dialog has its base size exactly when no hint is shown: the hint must make it larger,
    // and without the hint no empty room may be left.
    QCOMPARE(size == QSize(519, 474), !hintShown);
    QVERIFY(!f.window->lb_Quest->isHidden()); // the question mark itself does not change
}

void tst_gui_mainwindow::tickErrorShownAfterTheTick()
{
    WindowFixture f(QStringLiteral("QD_47A"));
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    f.show();
    f.window->btn_OpenPort->click();
    f.window->btn3->click();
    // The three bytes arrive as the pairs 01, 0A and 03. The first is a valid decimal number and
    // the second is not, so the conversion fails in the middle of the reply.
    f.port->inject(QByteArray::fromHex("010A03"));
    f.tick();
    f.tick();                   // takes the reply; its second pair is not a decimal number
    QVERIFY(f.boxes.isEmpty()); // not inside the tick, which would hold the timer
    // The box was queued during the tick and is shown only when the event loop runs, so the list
    // is empty before this call and has one entry after it.
    QCoreApplication::processEvents();
    QCOMPARE(f.boxes, QStringList{QStringLiteral("云帆无线|'0A' is not a valid integer value.")});
    // Later ticks go on: the read times out as usual.
    for (int i = 0; i < 4; ++i)
        f.tick();
    QCOMPARE(f.window->statusMessage(), QStringLiteral("版本读取失败，模块没有响应(点击红色问号查看硬件连接示意图)"));
    QVERIFY(!f.window->lb_Quest->isHidden());
}

// Supplies main() with the application object the widgets need and runs the slots in the order
// they are declared. The moc output is included below because the class with Q_OBJECT is defined
// in a source file and not in a header.
QTEST_MAIN(tst_gui_mainwindow)
#include "tst_gui_mainwindow.moc"
