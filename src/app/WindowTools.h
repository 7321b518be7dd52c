#pragma once
#include <QObject>
#include <QString>

#include <functional>

class ErrorDisplay;
class QMenu;
class QPoint;
class QWidget;
class Workbench;

// The main window's production tools, beside its own controls and reached by
// their context menus; the work itself is the workbench's:
// - the setting group's menu: "保存参数…" saves the builder fields as a settings file,
//   "载入参数…" loads one into the fields (generating and sending stay the user's);
// - the send button's menu: "发送并核对" sends the command field and checks the
//   module's settings afterwards;
// - the port menu: "自动识别模块…" searches the speed and mode the module answers at,
//   moved on by the tick so the window stays usable, then selects them and queries.
class WindowTools : public QObject {
    Q_OBJECT
public:
    // Asks for a file to save to (save) or to open; empty when the user cancels.
    using FileChooser = std::function<QString(bool save, const QString &suggested)>;

    // window: the menus' parent; setupGroup and sendButton get the context menus.
    WindowTools(QWidget &window, QWidget *setupGroup, QWidget *sendButton, Workbench &bench, ErrorDisplay &errors);
    ~WindowTools() override;

    // The files chosen without a dialog (tests).
    void setFileChooser(FileChooser chooser);

    // The port menu's entry for the search, added to the menu the window builds.
    void addPortMenuActions(QMenu *menu);

    bool detecting() const;

private:
    void showSetupMenu(const QPoint &pos);
    void showSendMenu(const QPoint &pos);
    QMenu *newMenu(const QString &name);

    QWidget &m_w;
    QWidget *m_setupGroup;
    QWidget *m_sendButton;
    Workbench &m_bench;
    ErrorDisplay &m_errors;
};
