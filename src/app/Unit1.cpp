/*
 * Builds the fixed-size main window for setting up a serial radio module, and turns user, port and
 * timer events into calls on the Workbench, which holds the working logic. The Workbench is handed
 * this window in its constructor, next to the shared state in pub, and the methods in the later
 * part let a caller read and change the controls. Controls must exist before handlers and tab
 * order are set, and the Workbench before FormCreate runs. Steps tied to the module type wait for
 * the first show, when the type is settled. Handlers run through guard, so that an exception ends
 * in the error display.
 */
#include "app/Unit1.h"

#include "app/ErrorDisplay.h"
#include "app/WindowTools.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "core/DiagLog.h"
#include "core/U_Lib.h"
#include "dialogs/PortChooser.h"
#include "dialogs/U_Cmd_Memo.h"
#include "dialogs/U_Help.h"
#include "dialogs/U_ModeTypeSelect.h"
#include "platform/SerialPlatform.h"
#include "profiles/ModuleTypes.h"
#include "protocol/ReplyDecode.h"
#include "serial/ComPort.h"
#include "session/ModuleSession.h"
#include "session/Workbench.h"

#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <limits>
#include <utility>

namespace {

// Ends up as the value of the query parameter in both web addresses that the window opens.
const QString kReferralTag = QStringLiteral("YunFanRF_Tool");

// Auto-default is switched off so that no button becomes the one Enter presses from elsewhere;
// Enter is dealt with in eventFilter and handleEnterKey. Pass hand as false for a button that
// keeps the normal pointer.
QPushButton *makeButton(const QString &name, const QString &caption, QWidget *parent, int x, int y, int w, int h,
                        bool hand = true)
{
    auto *b = place(new QPushButton(caption, parent), name, x, y, w, h);
    if (hand)
        b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    return b;
}

// Makes a field that turns typed letters into capitals. The conversion hangs on textEdited, which
// Qt emits for the user's edits but not for setText; so the setText inside it starts no second
// round, and text set by the program stays as given.
QLineEdit *makeEdit(const QString &name, const QString &text, QWidget *parent, int x, int y, int w, int h,
                    int maxLength = 0)
{
    auto *e = place(new QLineEdit(text, parent), name, x, y, w, h);
    // 0 means no limit (Qt's own default would cut a paste at 32,767 characters).
    e->setMaxLength(maxLength > 0 ? maxLength : std::numeric_limits<int>::max());
    e->setCursor(Qt::PointingHandCursor);
    // Typed letters become capitals, as the hex fields expect.
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
        const QString up = t.toUpper();
        if (up != t) {
            // setText puts the cursor at the end, so its place is kept and restored; without that,
            // typing "a" into the middle of "1234" would throw the cursor behind the last
            // character.
            const int pos = e->cursorPosition();
            e->setText(up);
            e->setCursorPosition(pos);
        }
    });
    return e;
}

AutoLabel *greyNote(const QString &name, const QString &text, QWidget *parent, int x, int y, int w, int h)
{
    auto *l = new AutoLabel(name, text, parent, x, y, w, h);
    setTextColor(l, Qt::gray);
    return l;
}

} // namespace

// The window flags leave a title bar with the system menu and the close button, but no minimise or
// maximise button. The port and the device watch are moved out of deps into members, so
// m_deps.port and m_deps.devices must not be used afterwards.
TF_QD_47A::TF_QD_47A(MainWindowDeps deps, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                  | Qt::WindowCloseButtonHint),
      m_deps(std::move(deps)), m_errors(m_deps.errors), cmPort1(std::move(m_deps.port)),
      m_devices(std::move(m_deps.devices))
{
    setObjectName(QStringLiteral("F_QD_47A"));
    setWindowTitle(QStringLiteral("云帆无线"));
    setFont(uiFont(16));
    setFixedWindowSize(this, QSize(882, 651));
    // Calling an empty std::function throws, so both hooks get a default here: FormCreate calls
    // versionString without a test, and the link handlers do the same with openUrl.
    if (!m_deps.versionString)
        m_deps.versionString = [] { return GetVersionString(); };
    if (!m_deps.openUrl)
        m_deps.openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };

    // The order is fixed: connectHandlers connects the controls and searches the finished tree for
    // those that take the focus, and setTabOrderChain uses their pointers. A control added after
    // connectHandlers would miss the event filter, and with it the handling of Enter.
    buildForm();
    connectHandlers();
    setTabOrderChain();
    // Shift+F10 opens the menus of the controls as the Menu key does.
    installContextMenuKey();

    // Centres the window by subtracting its own middle from the screen's. On an available area of
    // 1920 by 1040 at the origin the centres are (959, 519) and (440, 325), so the window goes to
    // (519, 194). Without a screen the position is left to the system.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The window passes itself three times, once for each interface the Workbench expects of it.
    // The device lambda looks at m_devices when it is called, not now, which is why the default
    // watch may still be created further down.
    m_bench = std::make_unique<Workbench>(pub, *cmPort1, *m_deps.clock, *this, *this, *this,
                                          [this] { return m_devices->devices(); });
    m_tools = new WindowTools(*this, grp_Setup, btn_Sand, *m_bench, *m_errors);

    // A tick needs a running event loop, so starting the timer here does not let one cut into the
    // rest of the constructor's straight-line code.
    M1 = new QTimer(this);
    M1->setObjectName(QStringLiteral("M1"));
    M1->setInterval(ReplyFraming::kTickMs);
    // A precise timer keeps the reply window of the tick at 100 to 200 ms; the
    // default coarse one may fire up to 5 % late.
    M1->setTimerType(Qt::PreciseTimer);
    connect(M1, &QTimer::timeout, this, &TF_QD_47A::M1Timer);
    M1->start();

    // Hot-plug news.
    if (!m_devices)
        m_devices = std::make_unique<SystemDeviceWatch>();
    // The device name is copied into the inner lambda, so the step does not depend on the signal's
    // argument. With this as context object, Qt drops the connection when the window goes.
    connect(m_devices.get(), &SerialDeviceWatch::deviceAdded, this,
            [this](const QString &d) { guard([this, d] { m_bench->deviceAdded(d); }); });
    connect(m_devices.get(), &SerialDeviceWatch::deviceRemoved, this,
            [this](const QString &d) { guard([this, d] { m_bench->deviceRemoved(d); }); });

    // Runs last because it needs the controls, the Workbench and the error display. It may end
    // with an exception to report a configuration that can't be saved; guard keeps that from
    // leaving the constructor, which would undo the whole window.
    guard([this] { FormCreate(); });
}

TF_QD_47A::~TF_QD_47A()
{
    // The closing log entry is written once: FormDestroy sets m_destroyed, and a window on which
    // it has already run skips it here.
    if (!m_destroyed)
        FormDestroy();
}

// Each of the three may be null, and the code tests for that before using it. The type selection
// has to be set before the first show, since FormShow looks at it that one time.
void TF_QD_47A::setSecondaryWindows(TF_ModeTypeSelect *typeSelect, TF_CMD_Memo *cmdMemo, TF_Help *help)
{
    F_ModeTypeSelect = typeSelect;
    F_CMD_Memo = cmdMemo;
    F_Help = help;
}

QString TF_QD_47A::siteAddress()
{
    return QStringLiteral("http://www.yunfanrf.com/?WelComeSource=") + kReferralTag;
}

QString TF_QD_47A::shopAddress()
{
    return QStringLiteral("https://yunfanrf.tmall.com/?WelComeSource=") + kReferralTag;
}

void TF_QD_47A::guard(const std::function<void()> &f)
{
    // Qt does not support exceptions that travel through its event delivery, so slots, filter
    // handlers and lifecycle steps go through here. A new handler should be wrapped in the same
    // way.
    guarded(*m_errors, f);
}

// ---------------------------------------------------------------- form

void TF_QD_47A::buildForm()
{
    // The four groups come first because the build methods below use them as parents. Positions
    // inside a group are relative to that group, not to the window.
    grp_tab01_Port = new GroupBox(QStringLiteral("grp_tab01_Port"), QStringLiteral("端口操作"), this, 3, 6, 161, 624);
    grp_Read = new GroupBox(QStringLiteral("grp_Read"), QStringLiteral("模块数据读取"), this, 168, 8, 233, 281);
    grp_Setup = new GroupBox(QStringLiteral("grp_Setup"), QStringLiteral("模块参数设置"), this, 408, 8, 465, 281);
    grp_MMO = new GroupBox(QStringLiteral("grp_MMO"), QStringLiteral("数据列表"), this, 168, 295, 705, 337);
    stat1 = new StatusBar(QStringLiteral("stat1"), {50, 100, 50, 50, 50, 50}, this, 0, 632, 882, 19);
    stat1->setFont(uiFont(12));

    buildPortGroup();
    buildReadGroup();
    buildSetupGroup();
    buildDataGroup();
}

void TF_QD_47A::buildPortGroup()
{
    QWidget *g = grp_tab01_Port;
    btn_OpenPort = makeButton(QStringLiteral("btn_OpenPort"), QStringLiteral("打开端口"), g, 40, 24, 75, 41);
    LB_1 = new AutoLabel(QStringLiteral("LB_1"), QStringLiteral("LB_1"), g, 16, 80, 32, 16);
    // The label grows with its text, so its width is capped at 141: the group's 161 less the
    // label's left edge at 16 and a margin of 4. A longer text is dealt with in setPortLabel.
    LB_1->setMaxAutoWidth(161 - 16 - 4);

    lst1 = place(new QListWidget(g), QStringLiteral("lst1"), 16, 104, 121, 105);
    lst1->setSortingEnabled(false);
    // Without a caption of its own: named for assistive tools, not after its entry.
    lst1->setAccessibleName(QStringLiteral("串口列表"));
    lst1->setCursor(Qt::PointingHandCursor);
    lst1->setUniformItemSizes(true);
    // The group's font, set on the list itself: Windows' platform gives item views a
    // font of their own (the system's), which would win over the inherited one.
    lst1->setFont(g->font());
    lst1->setStyleSheet(QStringLiteral("QListWidget::item { height: 16px; }"));
    setHint(lst1,
            QStringLiteral(
                "自动搜索模式：本机可用COM口列表；\r\n配置指定模式：可在程序目录配置文件中通过以下配置指定端口\r\n"
                "   [POPSetup]\r\n   Port=com3"));

    // The 4 selects the fifth entry, "9600", the rate the hint below demands for setting up a
    // module. The seven entries match the seven buttons named in setTabOrderChain, so a change in
    // their number must be made there too.
    rg_Port =
        new RadioGroup(QStringLiteral("rg_Port"), QStringLiteral("波特率选择"),
                       {QStringLiteral("600"), QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"),
                        QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400")},
                       4, g, 16, 216, 113, 169);
    rg_Port->setCursor(Qt::PointingHandCursor);
    setHint(rg_Port, QStringLiteral("模块设置时，串口波特率必须9600bps"));

    // Index 0 is the first entry, 模式A. FormCreate switches to index 1 when the configuration asks
    // for the other mode.
    rg_FlowMode = new RadioGroup(QStringLiteral("rg_FlowMode"), QStringLiteral("USB模式"),
                                 {QStringLiteral("模式A"), QStringLiteral("模式B")}, 0, g, 16, 392, 113, 65);
    rg_FlowMode->setCursor(Qt::PointingHandCursor);
    setHint(rg_FlowMode, QStringLiteral("若USB-TTL模块不同造成接收数据不正常可以切换尝试"));

    // The port menu: choose a device, close the port, list the devices again.
    for (QWidget *w :
         {static_cast<QWidget *>(btn_OpenPort), static_cast<QWidget *>(lst1), static_cast<QWidget *>(LB_1)}) {
        // The widget is captured along with the request because the position arrives in that
        // widget's coordinates, and showPortMenu has to map it to the screen.
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint &pos) { showPortMenu(w, pos); });
    }

    // The caption is a placeholder until adaptToType sets the type's own caption and hint.
    SM_ModeType =
        new AutoLabel(QStringLiteral("SM_ModeType"), QStringLiteral("SM_ModeType"), g, 40, 464, 73, 19, false);
    SM_ModeType->setFont(uiFont(19, true));
    setTextColor(SM_ModeType, Qt::red);

    // The three module pictures lie almost on top of each other and start hidden. adaptToType
    // finds the one to show by its object name, so these names must agree with those the
    // adaptation delivers.
    img_QD_47A = new Picture(QStringLiteral("img_QD_47A"), QStringLiteral("module_QD_47A.svg"), g, 32, 488, 81, 124);
    describePicture(img_QD_47A, QStringLiteral("QD_47A模块图片"));
    img_QD_47A->hide();
    img_KVL = new Picture(QStringLiteral("img_KVL"), QStringLiteral("module_KVL.svg"), g, 32, 486, 81, 124);
    img_KVL->setCursor(Qt::PointingHandCursor);
    describePicture(img_KVL, QStringLiteral("星KVL模块图片"));
    img_KVL->hide();
    img_KV = new Picture(QStringLiteral("img_KV"), QStringLiteral("module_KV.svg"), g, 29, 486, 89, 126);
    img_KV->setCursor(Qt::PointingHandCursor);
    describePicture(img_KV, QStringLiteral("星KV模块图片"));
    img_KV->hide();
}

void TF_QD_47A::buildReadGroup()
{
    QWidget *g = grp_Read;
    btn2 = makeButton(QStringLiteral("btn2"), QStringLiteral("查询设置"), g, 14, 32, 75, 33);
    setHint(btn2, QStringLiteral("模块详细信息(当前设置值)读取"));
    // Disabled until enableModuleControls is called, like the other controls of this group that
    // send something to the module.
    btn2->setEnabled(false);
    btn3 = makeButton(QStringLiteral("btn3"), QStringLiteral("版本读取"), g, 102, 32, 75, 33);
    setHint(btn3, QStringLiteral("模块固件版本读取"));
    btn3->setEnabled(false);

    lb_Quest = new AutoLabel(QStringLiteral("lb_Quest"), QStringLiteral("？"), g, 192, 32, 30, 29);
    lb_Quest->setFont(uiFont(29, true));
    setTextColor(lb_Quest, Qt::red);
    lb_Quest->setCursor(Qt::PointingHandCursor);
    setHint(lb_Quest, QStringLiteral("点击查看问题提示"));
    lb_Quest->hide();

    // One row per read-out label: where to store the pointer, the object name, the field that
    // gives caption and hint, and the place. The member is reached through a pointer to it, so the
    // loop can fill all six.
    struct Spec {
        AutoLabel **label;
        const char *name;
        ReadOut field;
        int y;
        int w;
    };
    const Spec specs[] = {
        {&lb_A, "lb_A", ReadOut::A, 80, 56},  {&lb_B, "lb_B", ReadOut::B, 104, 56},
        {&lb_C, "lb_C", ReadOut::C, 128, 72}, {&lb_D, "lb_D", ReadOut::D, 152, 56},
        {&lb_E, "lb_E", ReadOut::E, 176, 56}, {&lb_F, "lb_F", ReadOut::F, 208, 96},
    };
    // Caption and hint start with the same text. The width cap of 205 is the group's 233 less the
    // left edge at 24 and a margin of 4, so a long value ends at 229, inside the frame.
    for (const Spec &s : specs) {
        const QString caption = readOutFieldName(s.field);
        *s.label = new AutoLabel(QString::fromLatin1(s.name), caption, g, 24, s.y, s.w, 16);
        setHint(*s.label, caption);
        (*s.label)->setMaxAutoWidth(233 - 24 - 4);
    }

    btn6 = makeButton(QStringLiteral("btn6"), QStringLiteral("恢复出厂设置"), g, 16, 240, 121, 33);
    btn6->setEnabled(false);
    // Created hidden as well as disabled: adaptToType shows it for the types that can restart, and
    // enableModuleControls enables it. It needs both before the user can press it.
    btn_Reset = makeButton(QStringLiteral("btn_Reset"), QStringLiteral("模块重启"), g, 144, 240, 75, 33, false);
    btn_Reset->setEnabled(false);
    btn_Reset->hide();
}

void TF_QD_47A::buildSetupGroup()
{
    QWidget *g = grp_Setup;
    lb_httpToSite = new AutoLabel(QStringLiteral("lb_httpToSite"),
                                  QStringLiteral("官网:www.yunfanrf.com  咨询:0755-12345678"), g, 120, 0, 328, 16);
    // Level with the group's caption, whose glyphs are centred on the frame line.
    lb_httpToSite->move(
        120, GroupBox::kFrameTop - (QFontMetrics(uiFont(16)).ascent() - QFontMetrics(uiFont(16)).capHeight() / 2));
    // This must be the font whose metrics were used for the move above. The capitals' middle lies
    // at the label's top plus ascent less half the cap height; with a frame line at 8, an ascent
    // of 14 and a cap height of 12 the top becomes 8 - (14 - 6) = 0.
    lb_httpToSite->setFont(uiFont(16));
    setTextColor(lb_httpToSite, Qt::red);
    lb_httpToSite->setAutoFillBackground(true); // covers the group's frame line like a caption
    lb_httpToSite->setCursor(Qt::PointingHandCursor);
    setHint(lb_httpToSite, QStringLiteral("点击直达云帆无线官网"));

    img3 = new Picture(QStringLiteral("img3"), QStringLiteral("logo.svg"), g, 328, 72, 105, 105);
    img3->setCursor(Qt::PointingHandCursor);
    describePicture(img3, QStringLiteral("云帆无线标志"));
    setHint(img3, QStringLiteral("点击直达官方天猫旗舰店") + QStringLiteral("https://yunfanrf.tmall.com/"));

    chk_PowerSave =
        place(new QCheckBox(QStringLiteral("断电后保存"), g), QStringLiteral("chk_PowerSave"), 16, 32, 97, 17);
    // Ticked and disabled, so the user can't change it; builderFields still reads the box, and
    // reports the saving as chosen.
    chk_PowerSave->setChecked(true);
    chk_PowerSave->setEnabled(false);
    chk_PowerSave->setCursor(Qt::PointingHandCursor);

    lb_9 = new AutoLabel(QStringLiteral("lb_9"), QStringLiteral("模块ID:"), g, 16, 64, 56, 16);
    // Four characters hold the two bytes of the number in hex. The other fields follow the same
    // count, with two characters for the single byte of the channel.
    edt_NodeID = makeEdit(QStringLiteral("edt_NodeID"), QStringLiteral("0000"), g, 96, 56, 65, 24, 4);
    setHint(edt_NodeID, QStringLiteral("模块ID仅在部分版本中有效"));
    nameAfterCaption(edt_NodeID, lb_9);
    lb_15 = greyNote(QStringLiteral("lb_15"), QStringLiteral("(16进制双字节)"), g, 169, 62, 112, 16);

    lb_10 = new AutoLabel(QStringLiteral("lb_10"), QStringLiteral("组网ID:"), g, 16, 96, 56, 16);
    edt_NetID = makeEdit(QStringLiteral("edt_NetID"), QStringLiteral("0000"), g, 96, 90, 65, 24, 4);
    setHint(edt_NetID, QStringLiteral("0x0000"));
    nameAfterCaption(edt_NetID, lb_10);
    lb_16 = greyNote(QStringLiteral("lb_16"), QStringLiteral("(16进制双字节)"), g, 169, 90, 112, 16);

    lb_11 = new AutoLabel(QStringLiteral("lb_11"), QStringLiteral("RF Power:"), g, 16, 128, 72, 16);
    cbb_Power = place(new QComboBox(g), QStringLiteral("cbb_Power"), 96, 124, 145, 24);
    nameAfterCaption(cbb_Power, lb_11);
    // These items stand until adaptToType puts the type's own list in their place; the rate box
    // below works the same way. An index is therefore good only for the list that is in the box at
    // the time.
    cbb_Power->addItems(designPowerItems());
    cbb_Power->setCurrentIndex(0);
    cbb_Power->setCursor(Qt::PointingHandCursor);

    lb_12 = new AutoLabel(QStringLiteral("lb_12"), QStringLiteral("波特率："), g, 16, 160, 64, 16);
    cbb_BaudRate = place(new QComboBox(g), QStringLiteral("cbb_BaudRate"), 96, 158, 145, 24);
    nameAfterCaption(cbb_BaudRate, lb_12);
    cbb_BaudRate->addItems(designBaudItems());
    cbb_BaudRate->setCurrentIndex(4);
    cbb_BaudRate->setCursor(Qt::PointingHandCursor);

    lb_13 = new AutoLabel(QStringLiteral("lb_13"), QStringLiteral("RF信道:"), g, 16, 194, 56, 16);
    edt_XD = makeEdit(QStringLiteral("edt_XD"), QStringLiteral("22"), g, 96, 192, 49, 24, 2);
    setHint(edt_XD, QStringLiteral("0x00"));
    nameAfterCaption(edt_XD, lb_13);
    lb_14 = greyNote(QStringLiteral("lb_14"), QStringLiteral("(16进制单字节0~80)"), g, 150, 194, 144, 16);

    SM_1 = new AutoLabel(QStringLiteral("SM_1"), QStringLiteral("自定义数据:"), g, 16, 234, 88, 16);
    edt_UserDef = makeEdit(QStringLiteral("edt_UserDef"), QStringLiteral("0000"), g, 112, 229, 57, 24, 4);
    setHint(edt_UserDef, QStringLiteral("(16进制双字节)0x0000"));
    nameAfterCaption(edt_UserDef, SM_1);

    btn7 = makeButton(QStringLiteral("btn7"), QStringLiteral("校验码生成"), g, 200, 232, 97, 33);
    setHint(btn7, QStringLiteral("按照\"发出命令\"文本框前17字节生成对应的第18位校验字节"));
    btn4 = makeButton(QStringLiteral("btn4"), QStringLiteral("生成命令字"), g, 328, 232, 113, 33);
    setHint(btn4, QStringLiteral("按照各项参数设置生成命令字"));
}

void TF_QD_47A::buildDataGroup()
{
    QWidget *g = grp_MMO;
    lb_7 = new AutoLabel(QStringLiteral("lb_7"), QStringLiteral("发出命令:"), g, 16, 33, 72, 16);
    eCmd_1 = makeEdit(QStringLiteral("eCmd_1"), QString(), g, 96, 25, 473, 24);
    setHint(eCmd_1, QStringLiteral("双击查看命令字解析说明"));
    nameAfterCaption(eCmd_1, lb_7);
    // Made after the field because the ruler is given eCmd_1, the field whose bytes it numbers.
    img1 = new ByteRuler(QStringLiteral("img1"), QStringLiteral("byte_ruler.svg"), g, 96, 9, 425, 16, eCmd_1);
    describePicture(img1, QStringLiteral("字节序号1~18"));
    lb_8 = new AutoLabel(QStringLiteral("lb_8"), QStringLiteral("返回消息:"), g, 16, 65, 72, 16);
    eCmd_2 = makeEdit(QStringLiteral("eCmd_2"), QString(), g, 96, 57, 473, 24);
    setHint(eCmd_2, QStringLiteral("双击查看命令字解析说明"));
    nameAfterCaption(eCmd_2, lb_8);

    chk_Auto = place(new QCheckBox(QStringLiteral("自动"), g), QStringLiteral("chk_Auto"), 581, 24, 51, 17);
    chk_Auto->setFont(uiFont(14));
    setHint(chk_Auto, QStringLiteral("启动定时发送每秒重复发一次设置指令"));
    chk_Auto->setEnabled(false);
    btn_Sand = makeButton(QStringLiteral("btn_Sand"), QStringLiteral("发送"), g, 640, 16, 49, 33);
    setHint(btn_Sand, QStringLiteral("向模块发送左侧命令字"));
    btn_Sand->setEnabled(false);
    btn5 = makeButton(QStringLiteral("btn5"), QStringLiteral("保存"), g, 640, 56, 49, 33);
    setHint(btn5, QStringLiteral("收发信息保存到文本文件"));

    mmo1 = new TrafficList(QStringLiteral("mmo1"), g, 8, 104, 689, 225);
    // FormCreate clears this text again, so it is gone before the window is first shown.
    mmo1->setPlainText(QStringLiteral("mmo1")); // the design text, removed at creation
    mmo1->setFont(uiFont(14));
    mmo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmo1->viewport()->setCursor(Qt::PointingHandCursor);
    // Tab leaves the list instead of typing a tab character, which keeps the keyboard chain from
    // ending here, as the user may type into the list.
    mmo1->setTabChangesFocus(true);
    mmo1->setAccessibleName(QStringLiteral("数据列表")); // its group's caption
}

void TF_QD_47A::connectHandlers()
{
    // The lambda takes no parameters, so Qt drops the signal's arguments, such as the checked
    // state or the clicked item; one helper can thus serve signals of different shapes. A handler
    // that needs the value must ask the control for it.
    auto on = [this](auto *sender, auto signal, void (TF_QD_47A::*handler)()) {
        connect(sender, signal, this, [this, handler] { guard([this, handler] { (this->*handler)(); }); });
    };
    on(btn_OpenPort, &QPushButton::clicked, &TF_QD_47A::btn_OpenPortClick);
    // Comes only from a double-click on an entry; one on the empty part of the list does nothing.
    on(lst1, &QListWidget::itemDoubleClicked, &TF_QD_47A::lst1DblClick);
    on(btn2, &QPushButton::clicked, &TF_QD_47A::btn2Click);
    on(btn3, &QPushButton::clicked, &TF_QD_47A::btn3Click);
    on(btn6, &QPushButton::clicked, &TF_QD_47A::btn6Click);
    on(btn_Reset, &QPushButton::clicked, &TF_QD_47A::btn_ResetClick);
    on(btn_Sand, &QPushButton::clicked, &TF_QD_47A::btn_SandClick);
    // toggled, unlike clicked, also fires when the program changes the box. A call of
    // setAutoChecked that changes the state therefore runs chk_AutoClick just as the user's click
    // does.
    on(chk_Auto, &QCheckBox::toggled, &TF_QD_47A::chk_AutoClick);
    on(btn5, &QPushButton::clicked, &TF_QD_47A::btn5Click);
    on(btn4, &QPushButton::clicked, &TF_QD_47A::btn4Click);
    on(btn7, &QPushButton::clicked, &TF_QD_47A::btn7Click);
    on(lb_httpToSite, &AutoLabel::clicked, &TF_QD_47A::lb_httpToSiteClick);
    on(img3, &Picture::clicked, &TF_QD_47A::img3Click);
    on(lb_Quest, &AutoLabel::clicked, &TF_QD_47A::lb_QuestClick);

    // The window sees each key before the control that has the focus (Enter moves on
    // like Tab), and the focus, click and double-click events of the fields with
    // handlers. One object filter on each control that can take the focus is the
    // only watcher of its events, so every event passes it once.
    for (QWidget *w : findChildren<QWidget *>())
        if (w->focusPolicy() != Qt::NoFocus)
            w->installEventFilter(this);

    // Port events take the same guarded way as clicks. Their arguments are captured by value.
    connect(cmPort1.get(), &ComPort::OnError, this, [this](int e) { guard([this, e] { cmPort1Error(e); }); });
    connect(cmPort1.get(), &ComPort::OnRxChar, this, [this](int n) { guard([this, n] { cmPort1RxChar(n); }); });
    connect(cmPort1.get(), &ComPort::OnRing, this, [this] { guard([this] { cmPort1Ring(); }); });
    connect(cmPort1.get(), &ComPort::OnAfterClose, this, [this] { guard([this] { cmPort1AfterClose(); }); });
    connect(cmPort1.get(), &ComPort::OnDeviceLost, this,
            [this](const QString &r) { guard([this, r] { cmPort1DeviceLost(r); }); });
}

void TF_QD_47A::setTabOrderChain()
{
    // The order in which Tab, and Enter through handleEnterKey, walks the controls. Qt passes over
    // hidden and disabled ones, so btn_Reset may stand in the chain although some types never show
    // it.
    const QList<QWidget *> chain = {btn_OpenPort,
                                    lst1,
                                    rg_Port->button(0),
                                    rg_Port->button(1),
                                    rg_Port->button(2),
                                    rg_Port->button(3),
                                    rg_Port->button(4),
                                    rg_Port->button(5),
                                    rg_Port->button(6),
                                    rg_FlowMode->button(0),
                                    rg_FlowMode->button(1),
                                    btn2,
                                    btn3,
                                    btn6,
                                    btn_Reset,
                                    chk_PowerSave,
                                    edt_NodeID,
                                    edt_NetID,
                                    cbb_Power,
                                    cbb_BaudRate,
                                    edt_XD,
                                    btn4,
                                    btn7,
                                    edt_UserDef,
                                    mmo1,
                                    eCmd_1,
                                    eCmd_2,
                                    btn5,
                                    btn_Sand,
                                    chk_Auto};
    // Each call links one pair, so the loop starts at the second widget: 30 widgets need 29 links.
    // The pairs have to be set from first to last, as each builds on the one before.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

// ---------------------------------------------------------------- lifecycle

void TF_QD_47A::FormCreate()
{
    // Sets up the shared state first, because the later steps take it from pub: the title needs
    // the type, and recoverRunningLogs needs the path.
    pub.pub_LogList.clear();
    pub.pub_ModeType = m_deps.startupType;
    // The bare caption is kept before the title is replaced. FormShow builds the title a second
    // time, and starting from windowTitle() then would append type and version twice.
    m_caption = windowTitle();
    m_version = m_deps.versionString();
    setWindowTitle(titleFor(pub.pub_ModeType));
    pub.pub_RecBuffer.clear();
    pub.pub_RecLast.clear();
    pub.pub_AppPath = m_deps.appPath;

    // Besides filling pub, reading returns what the window itself has to show or pass on; these
    // effects are applied one by one below.
    const ConfigEffects fx = readConfiguration(pub);
    setHint(btn_OpenPort, fx.openButtonHint);
    if (fx.selectModeB)
        rg_FlowMode->setItemIndex(1);
    m_bench->applyAutoReconnect(fx.autoReconnect);
    // Working files of runs that ended without closing (a crash, a power loss) get
    // their log names, whether this run logs or not.
    recoverRunningLogs(pub.pub_AppPath);
    startLogFile(pub, QDateTime::currentDateTime());

    WriteLog(pub, QStringLiteral("★-----------------系统启动."));
    // The stray keys are logged with the full path of the file now, and the note is kept so that
    // FormShow can put it in the status bar.
    if (!fx.strayKeysNote.isEmpty()) {
        WriteLog(pub,
                 QStringLiteral("★") + fx.strayKeysNote + QStringLiteral("：") + pub.pub_AppPath + configFileName());
        m_configNote = fx.strayKeysNote;
    }
    mmo1->clear();
    fillDisplayTables(pub);

    // A configuration file that cannot be written does not stop the creation: every
    // value above follows the rules, and the user is told once.
    if (!fx.writeError.isEmpty()) {
        // The flag marks the failure as already reported. The throw has to stay the last
        // statement, since a step placed after it would be skipped whenever the file can't be
        // written; guard in the constructor catches it.
        pub.configUnsavedReported = true;
        throw AppError(fx.writeError + QStringLiteral("\n配置不能保存，程序按默认设置继续运行"));
    }
}

void TF_QD_47A::prepareFirstShow()
{
    // Optional work ahead of the first show, to make that show quicker. Once setVisible has begun
    // the first show there is nothing to gain, so it returns at once.
    if (m_shown)
        return;
    // Drawing the window once into an image polishes every control and loads the
    // fonts and glyphs its first paint needs; the native window, its backing store
    // and the icon's pixmaps are made as the show would make them. The module
    // pictures are read too: the show step makes one of them visible.
    ensurePolished();
    // Called for its side effect: asking for the id creates the native window. That has to happen
    // before backingStore() is used below, as the store belongs to that window.
    winId();
    for (const Picture *picture : findChildren<Picture *>())
        picture->load();
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    render(&image);
    backingStore()->resize(size());
    const QIcon icon = windowIcon();
    for (const int side : {16, 32, 48, 64, 128})
        icon.pixmap(side, side);
}

void TF_QD_47A::setVisible(bool visible)
{
    // The first show runs FormShow before the window appears. The flag is set beforehand because
    // FormShow may open a dialog with an event loop of its own; a further request to show arriving
    // there must not start FormShow again. Hiding the window and showing it later does not repeat
    // it either.
    if (visible && !m_shown) {
        m_shown = true;
        guard([this] { FormShow(); });
        // Closed meanwhile (a signal while the type selection waited): not shown.
        if (m_errors->closing())
            return;
    }
    QWidget::setVisible(visible);
}

void TF_QD_47A::FormShow()
{
    // Asks for the type only when startup and configuration left none. exec() waits until the
    // dialog ends, and a dialog left without a choice, or no dialog at all, falls back to QD_47A.
    if (pub.pub_ModeType == ModeType::None && F_ModeTypeSelect)
        F_ModeTypeSelect->exec();
    if (pub.pub_ModeType == ModeType::None)
        pub.pub_ModeType = ModeType::QD_47A;
    // A type chosen now, or the default for none, is the one the window is set up
    // for; the title built at creation said "-".
    setWindowTitle(titleFor(pub.pub_ModeType));
    adaptToType();
    // Once, where the user looks when a setting seems to have no effect.
    if (!m_configNote.isEmpty())
        setStatusMessage(m_configNote);
}

QString TF_QD_47A::titleFor(const QString &type) const
{
    // For a type T and version 1.0 the caption is followed by " (T) 模块设置工具 Ver1.0".
    return m_caption + QStringLiteral(" (") + type + QStringLiteral(") 模块设置工具 Ver") + m_version;
}

void TF_QD_47A::adaptToType()
{
    // Changes only what differs from the design: an empty text or list means that the control
    // stays as built. Nothing is turned back, so a second call with another type would leave
    // traces of the first; FormShow calls it once.
    const WindowAdaptation a = adaptationFor(pub, pub.pub_ModeType);
    if (a.hideNodeAndUserData) {
        // These controls are hidden but keep their contents, so builderFields goes on returning
        // the texts of the two hidden fields.
        for (QWidget *w :
             {static_cast<QWidget *>(lb_A), static_cast<QWidget *>(lb_9), static_cast<QWidget *>(edt_NodeID),
              static_cast<QWidget *>(lb_15), static_cast<QWidget *>(SM_1), static_cast<QWidget *>(edt_UserDef)})
            w->hide();
    }
    if (a.showRestart)
        btn_Reset->show();
    if (!a.channelCaptionHint.isEmpty())
        setHint(lb_13, a.channelCaptionHint);
    // A name without a matching picture finds nothing, and the place stays empty.
    if (!a.image.isEmpty())
        if (auto *img = findChild<Picture *>(a.image))
            img->show();
    if (!a.channelNote.isEmpty())
        lb_14->setText(a.channelNote);
    if (!a.baudEnabled)
        cbb_BaudRate->setEnabled(false);
    if (!a.baudHint.isEmpty())
        setHint(cbb_BaudRate, a.baudHint);
    // clear() drops the selection with the items, so the index is set after the new list is in.
    // The power list below follows the same order.
    if (!a.baudItems.isEmpty()) {
        cbb_BaudRate->clear();
        cbb_BaudRate->addItems(a.baudItems);
        cbb_BaudRate->setCurrentIndex(a.baudIndex);
    }
    if (!a.powerItems.isEmpty()) {
        cbb_Power->clear();
        cbb_Power->addItems(a.powerItems);
        cbb_Power->setCurrentIndex(a.powerIndex);
    }
    SM_ModeType->setText(a.typeCaption);
    setHint(SM_ModeType, a.typeHint);
}

void TF_QD_47A::closeEvent(QCloseEvent *e)
{
    // The port is down and the error display knows of the closing before closed() goes out, so its
    // receivers find the work finished. The log is not written here but in FormDestroy.
    FormClose();
    e->accept();
    emit closed();
}

void TF_QD_47A::FormClose()
{
    // Comes first: setVisible asks closing() after FormShow and then leaves a window closed in the
    // meantime unshown. The Workbench is told before the port goes down, so it knows the
    // disconnection is part of closing.
    m_errors->setClosing();
    m_bench->windowClosing();
    try {
        cmPort1->setConnected(false);
    } catch (...) {
        // A port that cannot be closed cleanly at exit is of no further concern.
    }
}

void TF_QD_47A::FormDestroy()
{
    if (m_destroyed)
        return;
    // Set before the work, so that a failure while writing does not lead to a second attempt from
    // the destructor.
    m_destroyed = true;
    guard([this] {
        WriteLog(pub, QStringLiteral("★系统关闭."));
        // The guard object empties the list even when writeLogFile throws. It is created after the
        // last WriteLog, and the clearing happens once the file has been written.
        const auto release = qScopeGuard([this] { pub.pub_LogList.clear(); });
        writeLogFile(pub, QDateTime::currentDateTime());
    });
}

// ---------------------------------------------------------------- keys and fields

bool TF_QD_47A::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true swallows an event, false lets the control handle it as well. Key presses are
    // examined only outside a redelivery, so the copy sent by handleEnterKey runs through to the
    // control untouched.
    if (event->type() == QEvent::KeyPress && !m_redelivering) {
        auto *key = static_cast<QKeyEvent *>(event);
        QWidget *focus = QApplication::focusWidget();
        // Only the control that holds the focus, and lies inside this window, gets the Enter
        // handling; Return and the keypad's Enter count alike. Other keys go on to the control
        // unchanged.
        if (watched == focus && focus && isAncestorOf(focus)
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter))
            return handleEnterKey(focus, key);
        return false;
    }
    if (event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Leaving a field means moving to another control of this window, not
        // switching to another window or opening a popup.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return false;
        // The exit handler runs before the field itself sees the event. Returning false afterwards
        // is needed, as the field would otherwise miss the loss of focus and keep its cursor
        // blinking.
        if (watched == edt_NodeID)
            guard([this] { edt_NodeIDExit(); });
        else if (watched == edt_XD)
            guard([this] { edt_XDExit(); });
        else if (watched == edt_UserDef)
            guard([this] { edt_UserDefExit(); });
        return false;
    }
    const bool mouseButton = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
        || event->type() == QEvent::MouseButtonDblClick;
    if (watched == edt_NetID && mouseButton && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // A click is a press and a release of the left button, both inside the field:
        // a press that leaves the field before its release is no click. A double-click
        // comes as press, release, double-click, release: its second release is no new
        // click.
        if (event->type() == QEvent::MouseButtonPress) {
            // A new press starts a new gesture and clears what an earlier double-click may have
            // left, for instance when its last release never arrived.
            m_netIdDoubleClick = false;
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            m_netIdDoubleClick = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // The field holds the mouse while the button is down, so the release arrives here even
            // from outside; the position tells whether it still counts.
            const bool inside = edt_NetID->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint());
            // exchange reads and clears the flag together. In a double-click the first release
            // finds false and runs the handler, the second finds true and does not: one call in
            // all. The flag is tested first so that it is cleared even when the release lies
            // outside.
            if (!std::exchange(m_netIdDoubleClick, false) && inside)
                guard([this] { edt_NetIDClick(); });
            return false;
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == eCmd_1)
            guard([this] { eCmd_1DblClick(); });
        else if (watched == eCmd_2)
            guard([this] { eCmd_2DblClick(); });
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

bool TF_QD_47A::handleEnterKey(QWidget *focus, QKeyEvent *key)
{
    // A push button takes Enter as a press of itself; the focus stays.
    if (auto *button = qobject_cast<QPushButton *>(focus)) {
        // Holding Enter down repeats the key. The repeats are swallowed, so one long press gives
        // one click and not a row of commands.
        if (key->isAutoRepeat())
            return true;
        button->click();
        return true;
    }
    // Otherwise Enter moves on like Tab, and the control that had the focus still
    // receives the key and handles it as it always does.
    focusNextPrevChild(true);
    // Moving the focus sends FocusOut at once, so the exit handler of a field has run before the
    // field gets the key. A copy is needed because the filter returns true and so ends the
    // original event.
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    // Without the flag, a control that kept the focus, because there was no other to move to,
    // would have its copy taken for a new Enter, and the calls would nest without end.
    m_redelivering = true;
    QCoreApplication::sendEvent(focus, &copy);
    m_redelivering = false;
    return true;
}

// ---------------------------------------------------------------- handlers

void TF_QD_47A::btn_OpenPortClick()
{
    // This handler and the plain ones after it add no logic of their own. They exist so that
    // signals and the event filter have a member to call; what a click does is decided in the
    // Workbench.
    m_bench->btn_OpenPortClick();
}
void TF_QD_47A::lst1DblClick()
{
    m_bench->lst1DblClick();
}
void TF_QD_47A::btn2Click()
{
    m_bench->btn2Click();
}
void TF_QD_47A::btn3Click()
{
    m_bench->btn3Click();
}
void TF_QD_47A::btn6Click()
{
    m_bench->btn6Click();
}
void TF_QD_47A::btn_ResetClick()
{
    m_bench->btn_ResetClick();
}
void TF_QD_47A::btn_SandClick()
{
    m_bench->btn_SandClick();
}
void TF_QD_47A::chk_AutoClick()
{
    // toggled comes after the change, so the box already shows the new state when it is read here.
    m_bench->chk_AutoClick(chk_Auto->isChecked());
}
void TF_QD_47A::btn5Click()
{
    m_bench->btn5Click();
}
void TF_QD_47A::btn4Click()
{
    m_bench->btn4Click();
}
void TF_QD_47A::btn7Click()
{
    m_bench->btn7Click();
}
void TF_QD_47A::edt_NodeIDExit()
{
    m_bench->edt_NodeIDExit();
}
void TF_QD_47A::edt_NetIDClick()
{
    m_bench->edt_NetIDClick();
}
void TF_QD_47A::edt_XDExit()
{
    m_bench->edt_XDExit();
}
void TF_QD_47A::edt_UserDefExit()
{
    m_bench->edt_UserDefExit();
}
void TF_QD_47A::M1Timer()
{
    // An error of a step of the tick is shown after the tick has returned: a message
    // box opened inside it would hold the timer, and ticks must go on behind it.
    m_bench->M1Timer([this](const std::function<void()> &step) { guardedDeferred(*m_errors, this, step); });
}
void TF_QD_47A::cmPort1RxChar(int count)
{
    m_bench->cmPort1RxChar(count);
}
void TF_QD_47A::cmPort1Ring()
{
    m_bench->cmPort1Ring();
}
void TF_QD_47A::cmPort1Error(int errors)
{
    m_bench->cmPort1Error(errors);
}
void TF_QD_47A::cmPort1AfterClose()
{
    m_bench->cmPort1AfterClose();
}
void TF_QD_47A::cmPort1DeviceLost(const QString &reason)
{
    m_bench->cmPort1DeviceLost(reason);
}

void TF_QD_47A::showPortMenu(QWidget *source, const QPoint &pos)
{
    // The menu deletes itself on closing, and a new one is built for each request. The states of
    // its entries are therefore those of the moment it opens and are not updated while it is up.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("portMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(uiFont(14));
    QAction *choose = menu->addAction(QStringLiteral("选择串口…"));
    choose->setObjectName(QStringLiteral("actChoosePort"));
    connect(choose, &QAction::triggered, this, [this] { guard([this] { choosePort(); }); });
    QAction *close = menu->addAction(QStringLiteral("关闭端口"));
    close->setObjectName(QStringLiteral("actClosePort"));
    close->setEnabled(m_bench->portCanClose());
    connect(close, &QAction::triggered, this, [this] { guard([this] { closePortByUser(); }); });
    QAction *refresh = menu->addAction(QStringLiteral("刷新串口列表"));
    refresh->setObjectName(QStringLiteral("actRefreshPorts"));
    connect(refresh, &QAction::triggered, this, [this] { guard([this] { refreshPortList(); }); });
    m_tools->addPortMenuActions(menu);
    menu->addSeparator();
    QAction *reconnect = menu->addAction(QStringLiteral("断开后自动重新连接"));
    reconnect->setObjectName(QStringLiteral("actAutoReconnect"));
    reconnect->setCheckable(true);
    reconnect->setChecked(m_bench->autoReconnect());
    // For a checkable action, triggered carries the state after the click, so on is the new
    // setting and needs no inversion.
    connect(reconnect, &QAction::triggered, this, [this](bool on) { guard([this, on] { setAutoReconnect(on); }); });
    // Not exec(): the menu runs in the window's own event loop, like every other control.
    menu->popup(source->mapToGlobal(pos));
}

void TF_QD_47A::choosePort()
{
    // "-" in pub_CfgPort marks that no port is configured; the chooser is given an empty name
    // instead of it.
    const QString current = pub.pub_CfgPort == QLatin1String("-") ? QString() : pub.pub_CfgPort;
    auto *chooser = new PortChooser(
        [this] {
            // Devices and links are fetched anew at each call, so the chooser sees what is plugged
            // in at that time and not at opening.
            return PortChooser::Listing{m_devices->devices(), serialDeviceLinks()};
        },
        current, this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // The name is read out while the chooser still exists, since it deletes itself on closing; the
    // guarded step works on its own copy and doesn't touch the dialog.
    connect(chooser, &QDialog::accepted, this, [this, chooser] {
        const QString port = chooser->chosenPort();
        guard([this, port] { m_bench->openChosen(port); });
    });
    // open() returns at once and blocks only this window's input, so the result comes through the
    // accepted signal. Cancelling leaves the port as it was.
    chooser->open();
}

void TF_QD_47A::closePortByUser()
{
    m_bench->closePort();
}
void TF_QD_47A::refreshPortList()
{
    m_bench->refreshPortList();
}
void TF_QD_47A::setAutoReconnect(bool on)
{
    m_bench->setAutoReconnect(on);
}

void TF_QD_47A::eCmd_1DblClick()
{
    if (F_CMD_Memo)
        F_CMD_Memo->showFor(eCmd_1->text());
}

void TF_QD_47A::eCmd_2DblClick()
{
    if (F_CMD_Memo)
        F_CMD_Memo->showFor(eCmd_2->text());
}

void TF_QD_47A::lb_httpToSiteClick()
{
    m_deps.openUrl(QUrl(siteAddress()));
}

void TF_QD_47A::img3Click()
{
    m_deps.openUrl(QUrl(shopAddress()));
}

void TF_QD_47A::lb_QuestClick()
{
    if (!F_Help)
        return;
    // Without any COM port the first hurdle is the adapter's driver.
    F_Help->setDriverHintShown(m_devices->devices().isEmpty());
    F_Help->exec();
}

// ---------------------------------------------------------------- panels

void TF_QD_47A::setStatusMessage(const QString &text)
{
    // Panels count from 0, so 5 is the last of the six set up in buildForm; the port stands in
    // panel 1 and the receive count in panel 4. The signal follows the change, so a listener that
    // asks statusMessage() gets the new text.
    stat1->setPanelText(5, text);
    emit statusMessageSet(text);
}
QString TF_QD_47A::statusMessage() const
{
    return stat1->panelText(5);
}
void TF_QD_47A::setPortPanel(const QString &text)
{
    // Like the port label: a path too long for the panel shows the device's own name.
    stat1->setPanelText(1, text, cmPort1->knownName(text));
}
void TF_QD_47A::setRecCountPanel(const QString &text)
{
    stat1->setPanelText(4, text);
}
void TF_QD_47A::setOpenButtonHint(const QString &text)
{
    setHint(btn_OpenPort, text);
}

void TF_QD_47A::setOpenButtonBold(bool bold)
{
    // Works on a copy of the current font, so family and size stay and only the weight changes.
    QFont f = btn_OpenPort->font();
    f.setBold(bold);
    btn_OpenPort->setFont(f);
}

QString TF_QD_47A::speedItemText() const
{
    return rg_Port->itemText(rg_Port->itemIndex());
}
int TF_QD_47A::flowModeIndex() const
{
    return rg_FlowMode->itemIndex();
}
void TF_QD_47A::selectSpeedItem(const QString &text)
{
    // Matches the text of the entry, so "9600" selects index 4. A rate that is not among the
    // entries leaves the selection alone.
    for (int i = 0; i < rg_Port->count(); ++i) {
        if (rg_Port->itemText(i) == text)
            rg_Port->setItemIndex(i);
    }
}
void TF_QD_47A::setFlowModeIndex(int index)
{
    rg_FlowMode->setItemIndex(index);
}
void TF_QD_47A::clearPortList()
{
    lst1->clear();
}

void TF_QD_47A::addPortListEntry(const QString &name, const QString &toolTip)
{
    // Giving the list as parent appends the item and hands it over: the list deletes it in
    // clear().
    auto *item = new QListWidgetItem(name, lst1);
    item->setToolTip(plainToolTip(toolTip));
}

bool TF_QD_47A::hasPortListSelection() const
{
    // The row is tested first, because currentItem() is null when there is no current row. A
    // current item need not be selected, hence the second test.
    return lst1->currentRow() >= 0 && lst1->currentItem()->isSelected();
}

QString TF_QD_47A::selectedPortListEntry() const
{
    return hasPortListSelection() ? lst1->currentItem()->text() : QString();
}

void TF_QD_47A::enableModuleControls()
{
    // Enables in one go what the build methods left disabled, together with buttons that were
    // enabled already. btn_Reset may still be hidden. Of these controls the window offers a way to
    // disable again for btn_Sand alone, setSendEnabled.
    for (QWidget *w :
         {static_cast<QWidget *>(btn_Sand), static_cast<QWidget *>(btn2), static_cast<QWidget *>(btn3),
          static_cast<QWidget *>(btn4), static_cast<QWidget *>(btn5), static_cast<QWidget *>(btn6),
          static_cast<QWidget *>(btn7), static_cast<QWidget *>(btn_Reset), static_cast<QWidget *>(chk_Auto)})
        w->setEnabled(true);
}

int TF_QD_47A::portListCount() const
{
    return lst1->count();
}

void TF_QD_47A::selectPortListEntry(const QString &name)
{
    // Matches the whole name with its case, so "COM1" does not select "COM10". Of several equal
    // entries the first is taken, and without a match the selection stays.
    const QList<QListWidgetItem *> items = lst1->findItems(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (!items.isEmpty())
        lst1->setCurrentItem(items.first());
}

void TF_QD_47A::setPortLabelHint(const QString &text)
{
    setHint(LB_1, text);
    LB_1->refit();
}

void TF_QD_47A::showPortAdvice(const QString &text)
{
    // After the handler: the click finishes (controls, write-back) before the box waits.
    QMetaObject::invokeMethod(
        this, [this, text] { m_errors->advise(text); }, Qt::QueuedConnection);
}

void TF_QD_47A::addTrafficLine(const QString &line)
{
    // Each call is an edit of its own in the list. Several lines known together should go through
    // addTrafficLines, which appends them in one edit.
    mmo1->appendLines({line});
}
void TF_QD_47A::addTrafficLines(const QStringList &lines)
{
    mmo1->appendLines(lines);
}
QStringList TF_QD_47A::trafficLines() const
{
    return mmo1->lines();
}
QString TF_QD_47A::trafficText() const
{
    // The text still has the document's own separators, so the caller has to turn them into line
    // breaks before it is shown or saved.
    return mmo1->rawText();
}

QString TF_QD_47A::cmd1Text() const
{
    return eCmd_1->text();
}
void TF_QD_47A::setCmd1Text(const QString &text)
{
    // The text appears as given: capitals are made only for what the user types, so a caller that
    // wants them must pass them.
    eCmd_1->setText(text);
}
QString TF_QD_47A::cmd2Text() const
{
    return eCmd_2->text();
}
void TF_QD_47A::setCmd2Text(const QString &text)
{
    eCmd_2->setText(text);
}

AutoLabel *TF_QD_47A::readOut(ReadOut label) const
{
    // Maps the field to its label for the hint and caption methods below, which use the pointer
    // without a test.
    switch (label) {
    case ReadOut::A:
        return lb_A;
    case ReadOut::B:
        return lb_B;
    case ReadOut::C:
        return lb_C;
    case ReadOut::D:
        return lb_D;
    case ReadOut::E:
        return lb_E;
    case ReadOut::F:
        return lb_F;
    }
    // Reached only by a value outside the enumeration, so that even then the callers get a valid
    // label.
    return lb_F;
}

QString TF_QD_47A::readOutHint(ReadOut label) const
{
    return hintOf(readOut(label));
}
QString TF_QD_47A::readOutCaption(ReadOut label) const
{
    return readOut(label)->text();
}
void TF_QD_47A::setReadOutCaption(ReadOut label, const QString &text)
{
    readOut(label)->setText(text);
}
bool TF_QD_47A::questVisible() const
{
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the window is not on screen, and so give a wrong answer before the first show.
    return !lb_Quest->isHidden();
}
void TF_QD_47A::setQuestVisible(bool visible)
{
    lb_Quest->setVisible(visible);
}
int TF_QD_47A::questLeft() const
{
    return lb_Quest->x();
}
void TF_QD_47A::setQuestLeft(int left)
{
    // Only the horizontal place changes; the row set in buildReadGroup is kept.
    lb_Quest->move(left, lb_Quest->y());
}
void TF_QD_47A::setPortLabel(const QString &text)
{
    if (text == LB_1->text())
        return;
    // A long name (a path) hides what tells devices apart: where the whole text does
    // not fit, the label shows the device's own name, and the hint keeps the path.
    QString shortText;
    // Only a connected port whose path opens the text is shortened. With port "/dev/ttyUSB0",
    // known as "Adapter", the text "/dev/ttyUSB0 9600" gives "Adapter 9600": the path is cut off
    // by its length and the rest is kept. Otherwise the short text stays empty.
    if (cmPort1->Connected() && text.startsWith(cmPort1->Port())) {
        const QString known = cmPort1->knownName(cmPort1->Port());
        if (!known.isEmpty())
            shortText = known + text.mid(cmPort1->Port().size());
    }
    LB_1->setText(text, shortText);
}
bool TF_QD_47A::autoChecked() const
{
    return chk_Auto->isChecked();
}
void TF_QD_47A::setAutoChecked(bool checked)
{
    // When this changes the state, chk_AutoClick runs before the call returns, so a caller must be
    // ready for the Workbench to be entered again.
    chk_Auto->setChecked(checked);
}
void TF_QD_47A::setSendEnabled(bool enabled)
{
    btn_Sand->setEnabled(enabled);
}

void TF_QD_47A::fillBuilderFields(const BuilderFields &f)
{
    // An empty text or an index out of range means that the value is not known, and the control
    // keeps what it shows. Texts longer than a field's limit are cut by the field.
    if (!f.nodeId.isEmpty())
        edt_NodeID->setText(f.nodeId);
    if (!f.netId.isEmpty())
        edt_NetID->setText(f.netId);
    // Checked against the list now in the box, since adaptToType may have put in one of another
    // length. An index of -1, or one equal to the count, is passed over.
    if (f.powerIndex >= 0 && f.powerIndex < cbb_Power->count())
        cbb_Power->setCurrentIndex(f.powerIndex);
    if (f.baudIndex >= 0 && f.baudIndex < cbb_BaudRate->count())
        cbb_BaudRate->setCurrentIndex(f.baudIndex);
    if (!f.channel.isEmpty())
        edt_XD->setText(f.channel);
    if (!f.userDef.isEmpty())
        edt_UserDef->setText(f.userDef);
}

BuilderFields TF_QD_47A::builderFields() const
{
    // Returns the texts as they stand, without checking that they are valid hex. The indexes are
    // -1 when a box has no selection. powerSave goes only this way: fillBuilderFields does not set
    // the box.
    BuilderFields f;
    f.powerSave = chk_PowerSave->isChecked();
    f.nodeId = edt_NodeID->text();
    f.netId = edt_NetID->text();
    f.powerIndex = cbb_Power->currentIndex();
    f.baudIndex = cbb_BaudRate->currentIndex();
    f.channel = edt_XD->text();
    f.userDef = edt_UserDef->text();
    return f;
}
