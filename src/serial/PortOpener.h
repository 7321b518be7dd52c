#pragma once
#include <QString>

#include <functional>

class ComPort;
class PortPanel;
struct Pub;

// The port group's logic: the click on btn_OpenPort and the double-click on lst1.
// It opens the configured port, or discovers the one port that can be opened among
// COM1..COM20, or opens the entry selected in lst1, and reports each outcome in the
// status bar, the port list and the log.
class PortOpener {
public:
    // Gives the tooltip of a lst1 entry; by default the device behind the name.
    using ToolTipFunction = std::function<QString(const QString &name)>;

    PortOpener(ComPort &port, Pub &pub, PortPanel &panel, ToolTipFunction toolTip = {});

    // Errors of the configured and selected ways and of each discovery attempt are
    // handled here. The open of the only port found by discovery is not guarded: its
    // ComPortError ends the click before the write-back. A failing adapter-mode
    // write-back still lets the click enable the controls, then its error is rethrown.
    void btn_OpenPortClick();

    // Closes the port and reopens it under the selected entry; errors propagate.
    // Without a selected entry it only closes.
    void lst1DblClick();

private:
    void openConfigured(quint8 speed);
    void discover(quint8 speed);
    void openSelected(quint8 speed);
    QString failureDetail(const QString &errorText) const;

    ComPort &m_port;
    Pub &m_pub;
    PortPanel &m_panel;
    ToolTipFunction m_toolTip;
};
