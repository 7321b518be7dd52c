#pragma once
#include "session/Detect.h"
#include "session/Panels.h"
#include "session/PortOpener.h"
#include "session/SendCheck.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class ComPort;
class ModuleSession;
class ReceivePath;
struct Pub;

// What the workbench needs of the main window beyond its port and module panels: the
// speed and mode the search found, and the fields a settings file fills.
class WorkbenchPanel {
public:
    virtual ~WorkbenchPanel() = default;
    // Selects the rg_Port item with this text (the speed in bit/s), when there is one.
    virtual void selectSpeedItem(const QString &text) = 0;
    virtual void setFlowModeIndex(int index) = 0; // rg_FlowMode
    // Fills the builder fields: the texts given (empty ones stay), the indexes within
    // their lists (others stay).
    virtual void fillBuilderFields(const BuilderFields &fields) = 0;
};

// The main window's work below the window: the port (opening, losing, reconnecting),
// the module operations with their tick, the receive path, the search for the
// module's line settings, 发送并核对 and the settings files. It decides where received
// bytes go (the search's while it runs, else the receive path), what each tick does
// and in which order (the reconnection's try, the module session's tick, the search
// and the check), and which operation ends another (any operation started by the user
// ends the search and the check). The window forwards its handlers' events here and
// shows what its panels are told; errors propagate to the window's guard.
class Workbench : public QObject {
    Q_OBJECT
public:
    // Asks for a file to save to (save) or to open; empty when the user cancels.
    using FileChooser = std::function<QString(bool save, const QString &suggested)>;
    // Runs one step of the tick in the caller's guard: an error of one step does not
    // keep the next from running.
    using StepRunner = std::function<void(const std::function<void()> &step)>;

    Workbench(Pub &pub, ComPort &port, Clock &clock, PortPanel &portPanel, ModulePanel &modulePanel,
              WorkbenchPanel &panel, PortOpener::DeviceListFunction devices, QObject *parent = nullptr);
    ~Workbench() override;

    // --- the port group
    void btn_OpenPortClick();
    void lst1DblClick();
    // The device chooser's choice.
    void openChosen(const QString &port);
    // The port menu's 关闭端口; whether it can close anything now.
    void closePort();
    bool portCanClose() const;
    void refreshPortList();
    void deviceAdded(const QString &device);
    void deviceRemoved(const QString &device);
    // The configuration's AutoReconnect, in force without a word.
    void applyAutoReconnect(bool on);
    // The user's check item: in force at once, logged and stored (even when the file
    // cannot be written, it holds for this run).
    void setAutoReconnect(bool on);
    bool autoReconnect() const;
    // The window closes: no more tries to reopen.
    void windowClosing();

    // --- the module operations (each started by the user ends the search and the check)
    void btn2Click();
    void btn3Click();
    void btn6Click();
    void btn_ResetClick();
    void btn_SandClick();
    void chk_AutoClick(bool checked);
    void btn5Click();
    void btn4Click();
    void btn7Click();
    void edt_NodeIDExit();
    void edt_NetIDClick();
    void edt_XDExit();
    void edt_UserDefExit();

    // --- the production tools of the context menus
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }
    void savePreset();
    void loadPreset();
    void sendAndCheck();
    // Opens the port first, as a click on 打开端口 would, when it is closed.
    void detectModule();
    bool detecting() const { return m_detector.running(); }

    // --- the serial component's events
    void cmPort1RxChar(int count);
    void cmPort1Ring();
    void cmPort1Error(int errors);
    void cmPort1AfterClose();
    // The adapter went away (the port is closed already): said once; with the
    // automatic reconnection on it is waited for, else an AppError tells the user.
    void cmPort1DeviceLost(const QString &reason);

    // --- the 100 ms tick
    void M1Timer(const StepRunner &run);

    ModuleSession &session() { return *m_session; }

private:
    // Another operation begins: the search and the check give up.
    void endTools();
    void detectionChanged();
    void afterTick();

    Pub &m_pub;
    ComPort &m_port;
    Clock &m_clock;
    PortPanel &m_portPanel;
    ModulePanel &m_module;
    WorkbenchPanel &m_panel;
    std::unique_ptr<ModuleSession> m_session;
    std::unique_ptr<ReceivePath> m_receive;
    std::unique_ptr<PortOpener> m_opener;
    SendCheck m_check;
    ModuleDetector m_detector;
    FileChooser m_chooseFile;
    // After a search found the module: its query is under way; the search's result
    // goes into the status message once the query has ended.
    bool m_detectQuery = false;
    QString m_detectText;
};
