#pragma once
#include "app/TrafficList.h"
#include "controls/Widgets.h"
#include "core/Pub.h"
#include "serial/DeviceWatch.h"
#include "session/Workbench.h"

#include <QWidget>
#include <functional>
#include <memory>

class Clock;
class ComPort;
class ErrorDisplay;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QUrl;
class TF_CMD_Memo;
class TF_Help;
class TF_ModeTypeSelect;
class ByteRuler;
class WindowTools;
class Workbench;

// What the main window is given from outside, so tests can replace each part.
struct MainWindowDeps {
    QString appPath;                            // pub_AppPath, with a trailing separator
    QString startupType;                        // the edition's start-up type
    std::function<QString()> versionString;     // GetVersionString
    Clock *clock = nullptr;                     // millisecond tick count
    std::unique_ptr<ComPort> port;              // cmPort1; the window owns it
    ErrorDisplay *errors = nullptr;             // general error display
    std::function<void(const QUrl &)> openUrl;  // opens a web address in the browser
    std::unique_ptr<SerialDeviceWatch> devices; // serial devices and hot-plug; the system's when empty
};

// The main window: the four groups, the status bar, the timer M1 and cmPort1.
class TF_QD_47A : public QWidget, public PortPanel, public ModulePanel, public WorkbenchPanel {
    Q_OBJECT
public:
    explicit TF_QD_47A(MainWindowDeps deps, QWidget *parent = nullptr);
    ~TF_QD_47A() override;

    // The secondary windows, created after this one.
    void setSecondaryWindows(TF_ModeTypeSelect *typeSelect, TF_CMD_Memo *cmdMemo, TF_Help *help);

    Pub &pubValues() { return pub; }
    ComPort &port() { return *cmPort1; }
    ErrorDisplay &errors() { return *m_errors; }
    // The production tools of the context menus (settings files, send and check, the
    // search for the module's line settings).
    WindowTools &tools() { return *m_tools; }

    // Work of the first showing done ahead, while the start-up pause waits anyway:
    // styles, fonts and glyphs of the controls, the native window, the window icon.
    // Nothing is shown and nothing of the window's state changes.
    void prepareFirstShow();

    // The destruction step: logs the end and writes the log file. Runs once; the
    // destructor runs it when nobody did before.
    void FormDestroy();

    // Web addresses of the two links.
    static QString siteAddress();
    static QString shopAddress();

    // Handlers, entered through the error guard.
    void btn_OpenPortClick();
    void lst1DblClick();
    void btn2Click();
    void btn3Click();
    void btn6Click();
    void btn_ResetClick();
    void btn_SandClick();
    void chk_AutoClick();
    void btn5Click();
    void btn4Click();
    void btn7Click();
    void eCmd_1DblClick();
    void eCmd_2DblClick();
    void edt_NodeIDExit();
    void edt_NetIDClick();
    void edt_XDExit();
    void edt_UserDefExit();
    void lb_httpToSiteClick();
    void img3Click();
    void lb_QuestClick();
    void M1Timer();
    void cmPort1RxChar(int count);
    void cmPort1Ring();
    void cmPort1Error(int errors);
    void cmPort1AfterClose();
    void cmPort1DeviceLost(const QString &reason);

    // The port menu (right mouse button on btn_OpenPort, lst1 and LB_1) and its actions.
    void showPortMenu(QWidget *source, const QPoint &pos);
    void choosePort();
    void closePortByUser();
    void refreshPortList();
    // The check item "断开后自动重新连接": in force at once, stored as AutoReconnect.
    void setAutoReconnect(bool on);

    // PortPanel
    void setStatusMessage(const QString &text) override;
    void setPortPanel(const QString &text) override;
    void setOpenButtonHint(const QString &text) override;
    void setOpenButtonBold(bool bold) override;
    QString speedItemText() const override;
    int flowModeIndex() const override;
    void selectSpeedItem(const QString &text) override;
    void setFlowModeIndex(int index) override;
    void clearPortList() override;
    void addPortListEntry(const QString &name, const QString &toolTip) override;
    bool hasPortListSelection() const override;
    QString selectedPortListEntry() const override;
    void enableModuleControls() override;
    int portListCount() const override;
    void selectPortListEntry(const QString &name) override;
    void setPortLabelHint(const QString &text) override;
    void showPortAdvice(const QString &text) override;

    // ModulePanel
    QString statusMessage() const override;
    void setRecCountPanel(const QString &text) override;
    void addTrafficLine(const QString &line) override;
    void addTrafficLines(const QStringList &lines) override;
    QStringList trafficLines() const override;
    QString trafficText() const override;
    QString cmd1Text() const override;
    void setCmd1Text(const QString &text) override;
    QString cmd2Text() const override;
    void setCmd2Text(const QString &text) override;
    QString readOutHint(ReadOut label) const override;
    QString readOutCaption(ReadOut label) const override;
    void setReadOutCaption(ReadOut label, const QString &text) override;
    bool questVisible() const override;
    void setQuestVisible(bool visible) override;
    int questLeft() const override;
    void setQuestLeft(int left) override;
    void setPortLabel(const QString &text) override;
    bool autoChecked() const override;
    void setAutoChecked(bool checked) override;
    void setSendEnabled(bool enabled) override;
    BuilderFields builderFields() const override;
    void fillBuilderFields(const BuilderFields &fields) override;

    void setVisible(bool visible) override;

signals:
    // The close step has run; the program ends.
    void closed();
    // A status message was set (also when it is the same text again).
    void statusMessageSet(const QString &text);

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    void buildPortGroup();
    void buildReadGroup();
    void buildSetupGroup();
    void buildDataGroup();
    void connectHandlers();
    void setTabOrderChain();
    void FormCreate();
    void FormShow();
    void adaptToType();
    QString titleFor(const QString &type) const;
    void FormClose();
    bool handleEnterKey(QWidget *focus, QKeyEvent *key);
    AutoLabel *readOut(ReadOut label) const;
    void guard(const std::function<void()> &f);

    Pub pub;
    MainWindowDeps m_deps;
    ErrorDisplay *m_errors;
    std::unique_ptr<ComPort> cmPort1;
    std::unique_ptr<Workbench> m_bench; // the work below the window, gone before cmPort1
    WindowTools *m_tools = nullptr;     // a child of the window
    std::unique_ptr<SerialDeviceWatch> m_devices;
    TF_ModeTypeSelect *F_ModeTypeSelect = nullptr;
    TF_CMD_Memo *F_CMD_Memo = nullptr;
    TF_Help *F_Help = nullptr;
    QString m_caption; // the design caption, the start of the title
    QString m_version; // GetVersionString at creation
    bool m_shown = false;
    QString m_configNote; // said in the status bar when the window is first shown
    bool m_destroyed = false;
    bool m_redelivering = false;
    bool m_netIdDoubleClick = false; // the next release of edt_NetID ends a double-click

public:
    // Controls, named as on the form.
    GroupBox *grp_tab01_Port = nullptr;
    GroupBox *grp_Read = nullptr;
    GroupBox *grp_Setup = nullptr;
    GroupBox *grp_MMO = nullptr;
    StatusBar *stat1 = nullptr;
    QTimer *M1 = nullptr;

    QPushButton *btn_OpenPort = nullptr;
    AutoLabel *LB_1 = nullptr;
    QListWidget *lst1 = nullptr;
    RadioGroup *rg_Port = nullptr;
    RadioGroup *rg_FlowMode = nullptr;
    AutoLabel *SM_ModeType = nullptr;
    Picture *img_QD_47A = nullptr;
    Picture *img_KVL = nullptr;
    Picture *img_KV = nullptr;

    QPushButton *btn2 = nullptr;
    QPushButton *btn3 = nullptr;
    AutoLabel *lb_Quest = nullptr;
    AutoLabel *lb_A = nullptr;
    AutoLabel *lb_B = nullptr;
    AutoLabel *lb_C = nullptr;
    AutoLabel *lb_D = nullptr;
    AutoLabel *lb_E = nullptr;
    AutoLabel *lb_F = nullptr;
    QPushButton *btn6 = nullptr;
    QPushButton *btn_Reset = nullptr;

    AutoLabel *lb_httpToSite = nullptr;
    Picture *img3 = nullptr;
    QCheckBox *chk_PowerSave = nullptr;
    AutoLabel *lb_9 = nullptr;
    QLineEdit *edt_NodeID = nullptr;
    AutoLabel *lb_15 = nullptr;
    AutoLabel *lb_10 = nullptr;
    QLineEdit *edt_NetID = nullptr;
    AutoLabel *lb_16 = nullptr;
    AutoLabel *lb_11 = nullptr;
    QComboBox *cbb_Power = nullptr;
    AutoLabel *lb_12 = nullptr;
    QComboBox *cbb_BaudRate = nullptr;
    AutoLabel *lb_13 = nullptr;
    QLineEdit *edt_XD = nullptr;
    AutoLabel *lb_14 = nullptr;
    AutoLabel *SM_1 = nullptr;
    QLineEdit *edt_UserDef = nullptr;
    QPushButton *btn7 = nullptr;
    QPushButton *btn4 = nullptr;

    AutoLabel *lb_7 = nullptr;
    ByteRuler *img1 = nullptr;
    QLineEdit *eCmd_1 = nullptr;
    AutoLabel *lb_8 = nullptr;
    QLineEdit *eCmd_2 = nullptr;
    QPushButton *btn_Sand = nullptr;
    QCheckBox *chk_Auto = nullptr;
    QPushButton *btn5 = nullptr;
    TrafficList *mmo1 = nullptr;
};
