#pragma once
#include "session/Detect.h"
#include "session/SendCheck.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Clock;
class ComPort;
class ErrorDisplay;
class ModuleSession;
class QMenu;
class QPoint;
class TF_QD_47A;
struct Pub;

// The main window's production tools, beside its own controls and reached by
// their context menus:
// - the setting group's menu: "保存参数…" saves the builder fields as a settings file,
//   "载入参数…" loads one into the fields (generating and sending stay the user's);
// - the send button's menu: "发送并核对" sends the command field and checks the
//   module's settings afterwards (SendCheck);
// - the port menu: "自动识别模块…" searches the speed and mode the module answers at
//   (ModuleDetector), moved on by the tick so the window stays usable, then selects
//   them and queries.
class WindowTools : public QObject {
    Q_OBJECT
public:
    // Asks for a file to save to (save) or to open; empty when the user cancels.
    using FileChooser = std::function<QString(bool save, const QString &suggested)>;
    // The window's own click on 打开端口, entered as the user's.
    using OpenPort = std::function<void()>;

    WindowTools(TF_QD_47A &window, Pub &pub, ModuleSession &session, ComPort &port, Clock &clock, ErrorDisplay &errors,
                OpenPort openPort);
    ~WindowTools() override;

    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    void savePreset();
    void loadPreset();
    void sendAndCheck();
    void detectModule();

    // The port menu's entry for the search, added to the menu the window builds.
    void addPortMenuActions(QMenu *menu);

    // While the search runs, received bytes are its own.
    bool detecting() const { return m_detector.running(); }
    void received(const QByteArray &bytes);
    // Another way of opening or closing the port ends the search first.
    void cancelDetection();

    // After every tick of M1.
    void afterTick();

private:
    void showSetupMenu(const QPoint &pos);
    void showSendMenu(const QPoint &pos);
    void detectionChanged();
    QMenu *newMenu(const QString &name);

    TF_QD_47A &m_w;
    Pub &m_pub;
    ModuleSession &m_session;
    ComPort &m_port;
    ErrorDisplay &m_errors;
    OpenPort m_openPort;
    FileChooser m_chooseFile;
    SendCheck m_check;
    ModuleDetector m_detector;
    // After a search found the module: its query is under way; the search's result
    // goes into the status message once the query has ended.
    bool m_detectQuery = false;
    QString m_detectText;
};
