#pragma once
#include "core/TimeStamp.h"
#include "protocol/Fields.h"

#include <QString>
#include <QStringList>

// What the core logic needs of the main window. The window implements both
// interfaces with its widgets; tests implement them with plain values.

// The port group, the open button and the status bar, for opening the port.
class PortPanel {
public:
    virtual ~PortPanel() = default;
    virtual void setStatusMessage(const QString &text) = 0; // status bar panel 5
    virtual void setPortPanel(const QString &text) = 0;     // status bar panel 1
    virtual void setOpenButtonHint(const QString &text) = 0;
    virtual void setOpenButtonBold(bool bold) = 0; // other style flags stay
    virtual QString speedItemText() const = 0;     // selected item of rg_Port, e.g. "9600"
    virtual int flowModeIndex() const = 0;         // selected item of rg_FlowMode
    virtual void clearPortList() = 0;              // lst1
    virtual void addPortListEntry(const QString &name, const QString &toolTip) = 0;
    virtual bool hasPortListSelection() const = 0;
    virtual QString selectedPortListEntry() const = 0;
    virtual int portListCount() const = 0;
    virtual void selectPortListEntry(const QString &name) = 0; // when listed
    // Hint of LB_1: the device of the open port, or why the last attempt failed.
    virtual void setPortLabelHint(const QString &text) = 0;
    // Tells the user once, after the current handler, what to do (a message box).
    virtual void showPortAdvice(const QString &text) = 0;
    // Enables btn_Sand, btn2, btn3, btn4, btn5, btn6, btn7, btn_Reset and chk_Auto.
    virtual void enableModuleControls() = 0;
};

// The read group, the data group, the builder fields and the status bar, for the
// module operations, the receive path and the response tick.
class ModulePanel {
public:
    virtual ~ModulePanel() = default;
    virtual QString statusMessage() const = 0; // status bar panel 5
    virtual void setStatusMessage(const QString &text) = 0;
    virtual void setRecCountPanel(const QString &text) = 0; // status bar panel 4
    virtual void addTrafficLine(const QString &line) = 0;   // mmo1
    // Several lines at the end, in order, as if added one by one; the window lays
    // out only those that come into view.
    virtual void addTrafficLines(const QStringList &lines)
    {
        for (const QString &line : lines)
            addTrafficLine(line);
    }
    // A line of the program's own among the traffic (a verdict, to be read and saved
    // with it): the time stamp, then ★ and the text, as the log writes such lines.
    void addNoteLine(const QString &text) { addTrafficLine(timeStampNow() + QStringLiteral(" ★") + text); }
    virtual QStringList trafficLines() const = 0;
    // The same as one text, the lines separated by '\n' (or as a text document holds
    // them, see gbkTextLines); empty when there are none.
    virtual QString trafficText() const { return trafficLines().join(QLatin1Char('\n')); }
    virtual QString cmd1Text() const = 0; // eCmd_1
    virtual void setCmd1Text(const QString &text) = 0;
    virtual QString cmd2Text() const = 0; // eCmd_2
    virtual void setCmd2Text(const QString &text) = 0;
    virtual QString readOutHint(ReadOut label) const = 0;
    virtual QString readOutCaption(ReadOut label) const = 0;
    virtual void setReadOutCaption(ReadOut label, const QString &text) = 0;
    virtual bool questVisible() const = 0; // lb_Quest
    virtual void setQuestVisible(bool visible) = 0;
    virtual int questLeft() const = 0;
    virtual void setQuestLeft(int left) = 0;
    virtual void setPortLabel(const QString &text) = 0; // LB_1
    virtual bool autoChecked() const = 0;               // chk_Auto
    // Changes chk_Auto and runs its change handler, as a user's click would.
    virtual void setAutoChecked(bool checked) = 0;
    virtual void setSendEnabled(bool enabled) = 0; // btn_Sand
    virtual BuilderFields builderFields() const = 0;
};
