/*
 * Carries out the open-port button and the double-click on the port list. A button click takes one
 * of three routes: the configured port, a scan when no list entry is selected, or the selected
 * entry. A scan that finds several ports only fills the list, so the user selects one and clicks
 * again to reach the third route. All routes share one ComPort, whose failures arrive as
 * ComPortError, and report through the panel and the log.
 */
#include "serial/PortOpener.h"

#include "serial/ComPort.h"
#include "core/Config.h"
#include "core/DiagLog.h"
#include "core/Panels.h"
#include "serial/PortNames.h"
#include "core/Pub.h"

#include <exception>

namespace {

// Discovery tries com1 up to and including this number.
constexpr int kDiscoveryPorts = 20;

} // namespace

PortOpener::PortOpener(ComPort &port, Pub &pub, PortPanel &panel, ToolTipFunction toolTip)
    : m_port(port), m_pub(pub), m_panel(panel), m_toolTip(std::move(toolTip))
{
    // An empty function is replaced by the lookup on this machine's device list, so discover can
    // call m_toolTip without a test.
    if (!m_toolTip)
        m_toolTip = [](const QString &name) { return portToolTip(name); };
}

void PortOpener::btn_OpenPortClick()
{
    m_panel.setOpenButtonHint(QStringLiteral("-"));
    m_panel.setStatusMessage(QStringLiteral("."));
    const quint8 speed = BaudNameToCode(QStringLiteral("br") + m_panel.speedItemText());
    const int flowMode = m_panel.flowModeIndex();
    // Set before any route runs, so the open below already uses the chosen mode; every index but 0
    // means hardware flow control.
    m_port.setFlowControl(flowMode == 0 ? FlowControl::fcNone : FlowControl::fcHardware);

    // "-" stands for no configured port. Any other value wins over a selection in the list.
    if (m_pub.pub_CfgPort != QLatin1String("-"))
        openConfigured(speed);
    else if (!m_panel.hasPortListSelection())
        discover(speed);
    else
        openSelected(speed);

    // A configuration file that cannot be written must not leave an open port with
    // disabled controls: enable them first, then report the failure.
    std::exception_ptr writeBackError;
    // Only AppError is held back here; another exception leaves at once and skips the enabling
    // below.
    try {
        adapterModeWriteBack(m_pub, flowMode);
    } catch (const AppError &) {
        writeBackError = std::current_exception();
    }
    // The routes swallow most open failures, so the port itself is asked whether it is open.
    if (m_port.Connected())
        m_panel.enableModuleControls();
    if (writeBackError)
        std::rethrow_exception(writeBackError);
}

void PortOpener::openConfigured(quint8 speed)
{
    const QString cfg = m_pub.pub_CfgPort;
    try {
        // Disconnects before the name and speed change, so the settings apply to the open that
        // follows.
        m_port.setConnected(false);
        m_port.setPort(cfg);
        m_port.setBaudRate(speed);
        m_port.Open();
        m_panel.setStatusMessage(QStringLiteral("配置文件中保存的端口") + cfg + QStringLiteral("已经成功打开"));
        m_panel.setPortPanel(cfg);
        WriteLog(m_pub, QStringLiteral("配置文件中保存的端口打开成功") + m_port.Port());
    } catch (const ComPortError &e) {
        // The configured name stays in pub_CfgPort, so the next click tries the same port again;
        // hence the message tells the user to delete the setting.
        const QString name = m_port.Port();
        m_panel.setStatusMessage(QStringLiteral("配置文件中指定的端口") + name
                                 + QStringLiteral("无法打开，请删除配置文件中端口设置重新打开"));
        WriteLog(m_pub, QStringLiteral("配置文件中保存的端口打开失败") + name + failureDetail(e.text()));
    }
}

void PortOpener::discover(quint8 speed)
{
    m_panel.clearPortList();
    QStringList found;
    for (int n = 1; n <= kDiscoveryPorts; ++n) {
        try {
            m_port.setPort(QStringLiteral("com") + QString::number(n));
            m_port.Open();
            m_port.setBaudRate(speed);
            if (m_port.Connected()) {
                found.append(QStringLiteral("COM") + QString::number(n));
                // Closed straight after the test, so that the port can be opened again below or by
                // the user's next click.
                m_port.Close();
                WriteLog(m_pub, QStringLiteral("端口测试打开成功com") + QString::number(n));
            }
        } catch (const ComPortError &) {
            // This port cannot be used; try the next one.
        }
    }
    m_panel.clearPortList();

    if (found.isEmpty()) {
        // The three outcomes differ in what stays open: with none or several found, no port is
        // opened here; a single find is opened for use.
        m_panel.setStatusMessage(QStringLiteral("当前机器无端口可用."));
    } else if (found.size() > 1) {
        m_panel.setStatusMessage(
            QStringLiteral("当前机器上有多个可用的COM口，请选择需要打开的端口后重新【打开端口】"));
        m_panel.setOpenButtonHint(QStringLiteral("已找到多个COM口，请先进行COM口选择然后再次【打开端口】"));
        m_panel.setOpenButtonBold(true);
        for (const QString &name : std::as_const(found))
            m_panel.addPortListEntry(name, m_toolTip(name));
    } else {
        const QString name = found.first();
        m_panel.addPortListEntry(name, m_toolTip(name));
        // The scan closed this port and went on to later names, so name and speed are set afresh.
        m_port.setConnected(false);
        m_port.setPort(name);
        m_port.setBaudRate(speed);
        m_port.Open(); // not guarded: a failure here reaches the general error display
        m_panel.setStatusMessage(QStringLiteral("当前机器只有一个端口") + name + QStringLiteral("可用，已经成功打开端口"));
        m_panel.setPortPanel(name);
        WriteLog(m_pub, QStringLiteral("只有一个端口，打开成功") + m_port.Port());
    }
}

void PortOpener::openSelected(quint8 speed)
{
    const QString entry = m_panel.selectedPortListEntry();
    try {
        m_port.setConnected(false);
        m_port.setPort(entry);
        m_port.setBaudRate(speed);
        m_port.Open();
        const QString name = m_port.Port();
        m_panel.setStatusMessage(QStringLiteral("选中的端口") + name + QStringLiteral("已经成功打开"));
        m_panel.setPortPanel(name);
        // Undoes the bold that discover set on finding several ports; after a failed open it
        // stays, as a selection is still needed.
        m_panel.setOpenButtonBold(false);
        WriteLog(m_pub, QStringLiteral("选中的端口打开成功") + name);
    } catch (const ComPortError &e) {
        const QString name = m_port.Port();
        m_panel.setStatusMessage(QStringLiteral("选中的端口") + name + QStringLiteral("无法打开，请重新选择"));
        WriteLog(m_pub, QStringLiteral("选中的端口打开失败") + name + failureDetail(e.text()));
    }
}

// Reopens on the selected entry with the speed and flow control the port already has. There is no
// handler here, so a failed open passes to the caller.
void PortOpener::lst1DblClick()
{
    // Comes before the selection test, so a double-click with nothing selected still closes the
    // port.
    m_port.Close();
    if (!m_panel.hasPortListSelection())
        return;
    m_port.setPort(m_panel.selectedPortListEntry());
    m_port.Open();
}

QString PortOpener::failureDetail(const QString &errorText) const
{
    // The system's reason (e.g. "Permission denied") makes a lack of rights visible.
    const QString reason = m_port.lastErrorReason();
    // The exception's own text is the fallback when the port has no reason stored. The leading
    // space lets callers append the result directly to a port name, as in "COM3 (Permission
    // denied)".
    return QStringLiteral(" (") + (reason.isEmpty() ? errorText : reason) + QLatin1Char(')');
}
