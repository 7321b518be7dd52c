#pragma once
#include "serial/OpenFailure.h"
#include "serial/PortNames.h"
#include "session/Reconnect.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class ComPort;
class ComPortError;
class PortPanel;
struct Pub;

// The port group's logic: the click on btn_OpenPort and the double-click on lst1.
// It opens the configured port, or discovers the one port that can be opened among
// COM1..COM20, or opens the entry selected in lst1, and reports each outcome in the
// status bar, the port list and the log. A failed open says why (permission, held
// by another program, gone, ...) after the message, in the port label's hint and in
// the log; a lack of rights is explained once per device in a message box, and a
// port held by another program at each click, naming the holder.
//
// Discovery lists what it found by the name users know (ttyUSB0 on Linux), so the
// status texts, panel 1 and LB_1 show that name too.
class PortOpener {
public:
    // Gives the tooltip of a lst1 entry; by default the device behind the name.
    using ToolTipFunction = std::function<QString(const QString &name)>;
    // The machine's serial devices now; by default the platform's list.
    using DeviceListFunction = std::function<QList<SerialDeviceInfo>()>;

    PortOpener(ComPort &port, Pub &pub, PortPanel &panel, ToolTipFunction toolTip = {},
               DeviceListFunction devices = {});

    // Errors of the configured and selected ways and of each discovery attempt are
    // handled here. The open of the only port found by discovery is not guarded: its
    // ComPortError ends the click before the write-back. A failing adapter-mode
    // write-back still lets the click enable the controls, then its error is rethrown.
    void btn_OpenPortClick();

    // Closes the port and reopens it under the selected entry; errors propagate.
    // Without a selected entry it only closes.
    void lst1DblClick();

    // The device chooser's choice, opened by a click like a configured port. Only a
    // port that opened becomes the configured port and is stored as "Port" in the
    // configuration file; one that did not leaves the configuration as it was. A file
    // that cannot be written does not undo the open; its error is rethrown afterwards.
    void openChosen(const QString &name);
    // Closes the open port at the user's request; the controls stay as they are.
    void closePort();
    // Lists the machine's serial devices in lst1 by the names discovery gives them,
    // without opening any.
    void refreshPortList();

    // A serial device appeared or went away (hot-plug); nothing is opened, but for
    // the lost port while the automatic reconnection tries.
    void deviceAdded(const QString &device);
    void deviceRemoved(const QString &device);
    // The open port's device went away (the port is closed already). With the
    // automatic reconnection on, trying to open it again begins.
    void portLost();

    // The automatic reconnection of the port menu ("断开后自动重新连接"): after a loss
    // the same name is opened again, with the same speed and mode, about once a
    // second (reconnectTick) and at every hot-plug event, without a word per try.
    // Switched on after a loss that nothing has followed yet, it begins at once.
    void setAutoReconnect(bool on);
    bool autoReconnect() const { return m_autoReconnect; }
    // Trying now: the port is lost and has not been opened again.
    bool reconnecting() const { return m_reconnect.active(); }
    // The window's tick: a try when one is due.
    void reconnectTick(quint32 now);
    // Ends the trying (the window closes). A click on 打开端口, a double-click on
    // lst1 and closePort() end it too.
    void stopReconnecting();

    // The name users know for a port name: the device's own name where the platform
    // has one, else the name itself.
    QString shownName(const QString &name) const;

private:
    // One click: the speed and adapter mode, the way of opening, the write-back and
    // the controls.
    void click(const std::function<void(quint8 speed)> &way);
    void openConfigured(quint8 speed);
    bool openChosenPort(const QString &name, quint8 speed);
    struct Discovery;
    // Discovery: every port tried, then the one opened, the choice offered, or why none.
    void discover(quint8 speed);
    Discovery tryPorts(quint8 speed);
    void reportNoPort(const Discovery &d);
    void offerPorts(const Discovery &d);
    void openOnlyPort(const QString &name, quint8 speed);
    void openSelected(quint8 speed);
    void fillPortList(bool announce);
    void opened(const QString &name);
    // Opens name at speed; the component is told first that it is closed.
    void openAt(const QString &name, quint8 speed);
    // Says why name did not open: status with the reason in brackets (then statusEnd),
    // the log line logText, the name, the reason and the system's detail, the port
    // label's hint and the advice.
    void sayOpenFailed(const QString &name, const OpenFailure &f, const QString &errorText, const QString &status,
                       const QString &logText, const QString &statusEnd = QString());
    OpenFailure failureOf(const ComPortError &e) const;
    // One message box for the failures of a click: what to do about a lack of rights
    // (once per device) and, when held is set, about ports other programs hold.
    void advise(const QList<OpenFailure> &failures, bool held = true);
    ComPortError withReason(const ComPortError &e, const QString &name);
    QString failureDetail(const QString &errorText, const QString &reason) const;
    void tryReconnect();

    ComPort &m_port;
    Pub &m_pub;
    PortPanel &m_panel;
    ToolTipFunction m_toolTip;
    DeviceListFunction m_devices;

    QSet<QString> m_advised; // devices whose lack of rights the user has been told about
    QString m_openName;      // the name users know for the device last opened
    bool m_lost = false;     // that device went away and has not come back
    QString m_lostPort;
    QString m_lostName;

    bool m_autoReconnect = false;
    ReconnectPolicy m_reconnect;
    ReopenTarget m_reopen; // what a loss left to open again; no port when nothing is left
};
