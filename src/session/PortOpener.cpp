/*
 * Opens, reopens and closes the serial port for the user and turns each outcome into status texts,
 * hints, log lines and advice. A click on the open button runs through click(), which reads speed
 * and flow mode from the panel, calls one way of opening, then writes the mode back and enables
 * the controls. The guarded ways end in opened() or sayOpenFailed(), while the unguarded ones
 * throw the error enriched by withReason(). A lost port is remembered by portLost() and retried
 * through tryReconnect(), driven by the tick and by hot-plug events. Success passes through
 * opened(), because a later loss relies on the name recorded there.
 */
#include "session/PortOpener.h"

#include "core/Config.h"
#include "core/DiagLog.h"
#include "core/IniFile.h"
#include "core/Pub.h"
#include "serial/ComPort.h"
#include "serial/PortNames.h"
#include "session/Panels.h"

#include <exception>

namespace {

// Inclusive upper end of the search: com1 to com20 are tried. A device that none of these names
// reaches is not found by discovery, though refreshPortList() can still list it.
constexpr int kDiscoveryPorts = 20;

// An empty reason gives an empty text, so callers append the result without testing and no empty
// brackets appear.
QString inBrackets(const QString &reason)
{
    return reason.isEmpty() ? QString() : QStringLiteral("（") + reason + QStringLiteral("）");
}

} // namespace

// The two functions can be replaced by the caller. An empty one gets a default here, since calling
// an empty std::function throws and later code calls both without checking.
PortOpener::PortOpener(ComPort &port, Pub &pub, PortPanel &panel, ToolTipFunction toolTip, DeviceListFunction devices)
    : m_port(port), m_pub(pub), m_panel(panel), m_toolTip(std::move(toolTip)), m_devices(std::move(devices))
{
    if (!m_toolTip)
        m_toolTip = [](const QString &name) { return portToolTip(name); };
    if (!m_devices)
        m_devices = [] { return systemSerialDevices(0); };
}

void PortOpener::btn_OpenPortClick()
{
    // The way is chosen inside the callback, after click() has reset the messages and set the flow
    // control. "-" stands for no configured port; with any other value the list selection is not
    // looked at.
    click([this](quint8 speed) {
        if (m_pub.pub_CfgPort != QLatin1String("-"))
            openConfigured(speed);
        else if (!m_panel.hasPortListSelection())
            discover(speed);
        else
            openSelected(speed);
    });
}

void PortOpener::click(const std::function<void(quint8 speed)> &way)
{
    // A user's open ends any automatic reopening.
    stopReconnecting();
    m_panel.setOpenButtonHint(QStringLiteral("-"));
    m_panel.setStatusMessage(QStringLiteral("."));
    // The panel gives the bare number, so "9600" is looked up as "br9600".
    const quint8 speed = BaudNameToCode(QStringLiteral("br") + m_panel.speedItemText());
    const int flowMode = m_panel.flowModeIndex();
    // Only index 0 switches flow control off; every other index means hardware flow control. It is
    // set before the way runs, so each port opened or tried in this click uses it.
    m_port.setFlowControl(flowMode == 0 ? FlowControl::fcNone : FlowControl::fcHardware);

    way(speed);

    // A configuration file that cannot be written must not leave an open port with
    // disabled controls: enable them first, then report the failure.
    std::exception_ptr writeBackError;
    try {
        // Reached also when the way reported a failure itself, so the selected mode is written
        // back whether or not a port opened. An exception that leaves the way skips this step and
        // the enabling below.
        adapterModeWriteBack(m_pub, flowMode);
    } catch (const AppError &) {
        writeBackError = std::current_exception();
    }
    // The component is asked because most ways handle their own failure and return normally. After
    // a failed open the controls are left as they were.
    if (m_port.Connected())
        m_panel.enableModuleControls();
    if (writeBackError)
        std::rethrow_exception(writeBackError);
}

void PortOpener::openConfigured(quint8 speed)
{
    const QString cfg = m_pub.pub_CfgPort;
    try {
        openAt(cfg, speed);
        m_panel.setStatusMessage(QStringLiteral("配置文件中保存的端口") + cfg + QStringLiteral("已经成功打开"));
        m_panel.setPortPanel(cfg);
        WriteLog(m_pub, QStringLiteral("配置文件中保存的端口打开成功") + m_port.Port());
        // Comes after the port is open and clears the lost state. The label hint it sets describes
        // the device, whereas the failure branch puts the reason there.
        opened(cfg);
    } catch (const ComPortError &e) {
        const QString name = m_port.Port();
        sayOpenFailed(name, failureOf(e), e.text(),
                      QStringLiteral("配置文件中指定的端口") + name
                          + QStringLiteral("无法打开，请删除配置文件中端口设置重新打开"),
                      QStringLiteral("配置文件中保存的端口打开失败"));
    }
}

// What trying COM1..COM20 found: the ports that opened, and the devices that exist
// but refused, by the name users know, each with its reason.
struct PortOpener::Discovery {
    QStringList found;
    // Runs parallel to refused: entry i of both lists describes the same device, so they must be
    // appended to together.
    QStringList refusedNames;
    QList<OpenFailure> refused;
};

namespace {

// The devices that refused, one line each with its reason.
QStringList refusalLines(const QStringList &names, const QList<OpenFailure> &refused)
{
    QStringList lines;
    for (qsizetype i = 0; i < refused.size(); ++i)
        lines << names.at(i) + QStringLiteral("：") + openFailureReason(refused.at(i));
    return lines;
}

} // namespace

void PortOpener::discover(quint8 speed)
{
    m_panel.clearPortList();
    const Discovery d = tryPorts(speed);
    m_panel.clearPortList();
    // Three outcomes: with no port the reasons are told, with several nothing is opened and the
    // user chooses, and with exactly one it is opened again, since the search closed it.
    if (d.found.isEmpty())
        reportNoPort(d);
    else if (d.found.size() > 1)
        offerPorts(d);
    else
        openOnlyPort(d.found.first(), speed);
}

PortOpener::Discovery PortOpener::tryPorts(quint8 speed)
{
    Discovery d;
    // The name discovery gives the n-th port: the device's own where there is one.
    auto foundName = [this](const QString &tried, int n) {
        // For n = 3 the port tried is "com3". If the component knows it as ttyUSB0 that name is
        // used, otherwise "COM3".
        const QString known = m_port.knownName(tried);
        return known.isEmpty() ? QStringLiteral("COM") + QString::number(n) : known;
    };
    for (int n = 1; n <= kDiscoveryPorts; ++n) {
        const QString tried = QStringLiteral("com") + QString::number(n);
        // Separates a refused open from an error after it. If Open() succeeds and setBaudRate()
        // throws, the device is listed neither as found nor as refused.
        bool wasOpened = false;
        try {
            m_port.setPort(tried);
            m_port.Open();
            wasOpened = true;
            m_port.setBaudRate(speed);
            if (m_port.Connected()) {
                d.found.append(foundName(tried, n));
                // A found port is closed again at once, so the search holds no port that the user
                // has not chosen yet.
                m_port.Close();
                WriteLog(m_pub, QStringLiteral("端口测试打开成功com") + QString::number(n));
            }
        } catch (const ComPortError &) {
            // This port cannot be used; try the next one. A device that exists but
            // refused is remembered with its reason.
            const OpenFailure f = m_port.lastOpenFailure();
            // Numbers without a device are expected in a search of twenty names and are passed
            // over silently; only a device that exists but refuses is worth telling.
            if (!wasOpened && f.kind != OpenFailureKind::None && f.kind != OpenFailureKind::NotFound) {
                d.refusedNames << foundName(tried, n);
                d.refused << f;
            }
        }
    }
    return d;
}

// A lack of rights takes precedence in the status message. With two devices denied and one held by
// another program, the status speaks of 2 ports and the group to join, while the label hint still
// lists all three with their reasons.
void PortOpener::reportNoPort(const Discovery &d)
{
    const QStringList refusedLines = refusalLines(d.refusedNames, d.refused);
    int withoutRights = 0;
    QString group; // of the first device that names one
    for (const OpenFailure &f : d.refused) {
        if (f.kind == OpenFailureKind::PermissionDenied) {
            ++withoutRights;
            if (group.isEmpty())
                group = f.group;
        }
    }
    if (withoutRights > 0) {
        m_panel.setStatusMessage(QStringLiteral("发现%1个串口但没有权限打开，").arg(withoutRights)
                                 + (group.isEmpty() ? QStringLiteral("请将当前用户加入串口设备所属的用户组后重新登录")
                                                    : QStringLiteral("请将当前用户加入%1组后重新登录").arg(group)));
    } else {
        // Without refused devices the joined text is empty and the brackets vanish, leaving the
        // plain message.
        m_panel.setStatusMessage(QStringLiteral("当前机器无端口可用.")
                                 + inBrackets(refusedLines.join(QStringLiteral("；"))));
    }
    QString none = QStringLiteral("本机没有可以打开的串口设备，请检查USB转串口模块是否插好");
    // On Windows the first hurdle is the adapter's driver: without it no COM port.
    if (hostPortPlatform() == PortPlatform::Windows)
        none += QLatin1Char('\n') + adapterDriverHint();
    // The advice to check the plug, and on Windows the driver, is shown only when no device
    // refused. A device that refused is evidently present, so its reason is shown instead.
    m_panel.setPortLabelHint(refusedLines.isEmpty()
                                 ? none
                                 : QStringLiteral("没有可以打开的端口：\n") + refusedLines.join(QLatin1Char('\n')));
    advise(d.refused);
}

// Opens nothing. Once the user selects an entry, the next click takes openSelected(); without a
// selection it searches again.
void PortOpener::offerPorts(const Discovery &d)
{
    const QStringList &found = d.found;
    const QStringList refusedLines = refusalLines(d.refusedNames, d.refused);
    m_panel.setStatusMessage(QStringLiteral("当前机器上有多个可用的COM口，请选择需要打开的端口后重新【打开端口】"));
    m_panel.setOpenButtonHint(QStringLiteral("已找到多个COM口，请先进行COM口选择然后再次【打开端口】"));
    m_panel.setOpenButtonBold(true);
    for (const QString &name : found)
        m_panel.addPortListEntry(name, m_toolTip(name));
    QString hint = QStringLiteral("可以打开的端口：") + found.join(QStringLiteral("、"));
    if (!refusedLines.isEmpty())
        hint += QStringLiteral("\n无法打开：\n") + refusedLines.join(QLatin1Char('\n'));
    m_panel.setPortLabelHint(hint);
}

void PortOpener::openOnlyPort(const QString &name, quint8 speed)
{
    m_panel.addPortListEntry(name, m_toolTip(name));
    m_port.setConnected(false);
    m_port.setPort(name);
    m_port.setBaudRate(speed);
    // Not guarded: a failure here reaches the general error display, with its reason.
    try {
        // Only the open itself is wrapped. An error from setting the port or the speed leaves with
        // its own text.
        m_port.Open();
    } catch (const ComPortError &e) {
        throw withReason(e, name);
    }
    m_panel.setStatusMessage(QStringLiteral("当前机器只有一个端口") + name + QStringLiteral("可用，已经成功打开端口"));
    m_panel.setPortPanel(name);
    WriteLog(m_pub, QStringLiteral("只有一个端口，打开成功") + m_port.Port());
    opened(name);
}

void PortOpener::openSelected(quint8 speed)
{
    const QString entry = m_panel.selectedPortListEntry();
    try {
        openAt(entry, speed);
        const QString name = m_port.Port();
        m_panel.setStatusMessage(QStringLiteral("选中的端口") + name + QStringLiteral("已经成功打开"));
        m_panel.setPortPanel(name);
        // Undoes the emphasis from offerPorts(). After a failure the button stays bold, as the
        // user still has to choose.
        m_panel.setOpenButtonBold(false);
        WriteLog(m_pub, QStringLiteral("选中的端口打开成功") + name);
        opened(name);
    } catch (const ComPortError &e) {
        const QString name = m_port.Port();
        sayOpenFailed(name, failureOf(e), e.text(),
                      QStringLiteral("选中的端口") + name + QStringLiteral("无法打开，请重新选择"),
                      QStringLiteral("选中的端口打开失败"));
    }
}

// Does not go through click(): speed and flow control stay as the component has them, no mode is
// written back and the controls are not enabled.
void PortOpener::lst1DblClick()
{
    stopReconnecting();
    m_port.Close();
    if (!m_panel.hasPortListSelection())
        return;
    const QString entry = m_panel.selectedPortListEntry();
    m_port.setPort(entry);
    try {
        m_port.Open();
    } catch (const ComPortError &e) {
        throw withReason(e, entry);
    }
    opened(entry);
}

void PortOpener::openChosen(const QString &name)
{
    WriteLog(m_pub, QStringLiteral("选择串口") + name);
    // Holds the write error until click() has finished. Thrown inside the callback, it would skip
    // the mode write-back and leave an open port with its controls not enabled.
    std::exception_ptr storeError;
    click([&](quint8 speed) {
        if (!openChosenPort(name, speed))
            return; // nothing is stored: the configuration stays as it was
        // Opened: from now on it is the configured port, in this run and the next.
        m_pub.pub_CfgPort = name;
        try {
            IniFile(m_pub.pub_AppPath + configFileName())
                .writeString(QStringLiteral("POPSetup"), QStringLiteral("Port"), name);
            // Replaced by the wording below when the write fails, because the text says that the
            // port is saved in the configuration file.
            m_panel.setStatusMessage(QStringLiteral("配置文件中保存的端口") + name + QStringLiteral("已经成功打开"));
        } catch (const AppError &) {
            m_panel.setStatusMessage(QStringLiteral("选择的端口") + name + QStringLiteral("已经成功打开"));
            storeError = std::current_exception();
        }
    });
    if (storeError)
        std::rethrow_exception(storeError);
}

// Reports a failure itself and returns false, which lets openChosen() store the name only after a
// real open. The success message is left to the caller, since it depends on the storing.
bool PortOpener::openChosenPort(const QString &name, quint8 speed)
{
    try {
        openAt(name, speed);
    } catch (const ComPortError &e) {
        sayOpenFailed(name, failureOf(e), e.text(),
                      QStringLiteral("选择的端口") + name + QStringLiteral("无法打开，未保存到配置文件，请重新选择"),
                      QStringLiteral("选择的端口打开失败"));
        return false;
    }
    m_panel.setPortPanel(name);
    WriteLog(m_pub, QStringLiteral("选择的端口打开成功") + name);
    opened(name);
    return true;
}

void PortOpener::closePort()
{
    // While it is trying, the port counts as the user's open port: closing ends that.
    const bool wasTrying = reconnecting();
    stopReconnecting();
    if (!m_port.Connected() && !wasTrying)
        return;
    const QString name = m_port.Port();
    m_port.Close();
    // A port the user closed is not a lost one. If its device is plugged in again, deviceAdded()
    // announces a new device and not a reconnected one.
    m_lost = false;
    m_panel.setPortPanel(QStringLiteral("端口未打开"));
    m_panel.setStatusMessage(QStringLiteral("端口") + name + QStringLiteral("已关闭"));
    WriteLog(m_pub, QStringLiteral("关闭端口") + name);
}

void PortOpener::refreshPortList()
{
    fillPortList(true);
}

void PortOpener::fillPortList(bool announce)
{
    // Clearing the list drops the selection, so its name is kept and selected again afterwards if
    // the device is still listed.
    const QString selected = m_panel.hasPortListSelection() ? m_panel.selectedPortListEntry() : QString();
    const PortPlatform platform = hostPortPlatform();
    const QList<SerialDeviceInfo> devices = orderedSerialDevices(m_devices(), platform);
    m_panel.clearPortList();
    for (const SerialDeviceInfo &d : devices) {
        const QString name = platform == PortPlatform::Windows ? d.portName : deviceShortName(d.systemLocation);
        m_panel.addPortListEntry(name, m_toolTip(name));
    }
    if (!selected.isEmpty())
        m_panel.selectPortListEntry(selected);
    // Hot-plug handlers pass false: their own message about the device is already in the status
    // bar and would be overwritten.
    if (announce) {
        m_panel.setStatusMessage(devices.isEmpty()
                                     ? QStringLiteral("串口列表已刷新：没有找到串口设备")
                                     : QStringLiteral("串口列表已刷新：找到%1个串口设备").arg(devices.size()));
    }
}

void PortOpener::deviceAdded(const QString &device)
{
    WriteLog(m_pub, QStringLiteral("检测到串口设备") + device);
    const QString name = deviceShortName(device);
    QString label;
    // The description is optional. When the device is not in the list, or has no label, the
    // message shows the short name alone.
    for (const SerialDeviceInfo &d : m_devices()) {
        if (d.systemLocation == device) {
            label = adapterLabel(d);
            break;
        }
    }
    const QString shown = label.isEmpty() ? name : name + QStringLiteral(" (") + label + QLatin1Char(')');
    // The device that went away comes back under its name, or under the name its
    // port name (a /dev/serial/by-id/ link, COMn) now stands for.
    const bool back = m_lost && !m_port.Connected() && (name == m_lostName || m_port.knownName(m_lostPort) == name);
    if (back) {
        m_lost = false;
        m_panel.setStatusMessage(QStringLiteral("串口设备 ") + shown + QStringLiteral(" 已重新连接，点击【打开端口】"));
    } else {
        m_panel.setStatusMessage(QStringLiteral("检测到新的串口设备 ") + shown + QStringLiteral("，点击【打开端口】"));
    }
    // An empty list stays empty; only one that already shows entries is brought up to date.
    if (m_panel.portListCount() > 0)
        fillPortList(false);
    // Tries at once instead of waiting for the next due tick. It comes last so that the outcome of
    // the try replaces the request to click the open button.
    if (reconnecting())
        tryReconnect();
}

// Leaves the lost state alone: that is set in portLost(), which concerns the open port, while this
// runs for any device.
void PortOpener::deviceRemoved(const QString &device)
{
    WriteLog(m_pub, QStringLiteral("串口设备已移除") + device);
    if (m_panel.portListCount() > 0)
        fillPortList(false);
}

void PortOpener::portLost()
{
    m_lost = true;
    m_lostPort = m_port.Port();
    // The name recorded at opening is preferred, because looking it up now would ask about a
    // device that has gone. The lookup serves only when none was recorded.
    m_lostName = m_openName.isEmpty() ? shownName(m_lostPort) : m_openName;
    // Taken even with the automatic reconnection off, so that switching it on later still finds
    // what to open.
    m_reopen = ReopenTarget::of(m_port);
    if (m_autoReconnect)
        m_reconnect.start();
}

// Switching off stops the trying but keeps the target, so switching on again resumes it. After
// closePort() or a click on the open button the target is empty, and switching on starts nothing
// until the next loss.
void PortOpener::setAutoReconnect(bool on)
{
    m_autoReconnect = on;
    if (!on)
        m_reconnect.stop();
    else if (!m_reconnect.active() && !m_reopen.port.isEmpty() && !m_port.Connected())
        m_reconnect.start();
}

void PortOpener::reconnectTick(quint32 now)
{
    if (!m_reconnect.active())
        return;
    if (m_port.Connected()) {
        m_reconnect.stop(); // opened some other way
        return;
    }
    if (m_reconnect.takeDue(now))
        tryReconnect();
}

void PortOpener::stopReconnecting()
{
    m_reconnect.stop();
    // Clearing the target as well keeps setAutoReconnect(true) from reviving a loss that the user
    // has already dealt with.
    m_reopen = ReopenTarget();
}

void PortOpener::tryReconnect()
{
    const ReopenAttempt a = reopenPort(m_port, m_reopen);
    // A copy, since the target is reset in the success branch before the name is used in the
    // messages.
    const QString name = m_reopen.port;
    switch (m_reconnect.judge(a)) {
    case ReopenVerdict::Quiet:
        break;
    case ReopenVerdict::Opened:
        m_reopen = ReopenTarget();
        m_panel.setStatusMessage(QStringLiteral("端口") + name + QStringLiteral("已重新连接并打开"));
        m_panel.setPortPanel(name);
        WriteLog(m_pub, QStringLiteral("端口已重新连接并打开") + name);
        opened(name);
        // This open does not run inside click(), so the controls have to be enabled here.
        m_panel.enableModuleControls();
        break;
    case ReopenVerdict::Report:
        // Said as a click on 打开端口 says it, once; the trying goes on.
        sayOpenFailed(name, a.failure, a.failure.systemText,
                      QStringLiteral("端口") + name + QStringLiteral("无法重新打开"),
                      QStringLiteral("端口重新连接后无法打开"), QStringLiteral("，将继续尝试"));
        break;
    }
}

QString PortOpener::shownName(const QString &name) const
{
    const QString known = m_port.knownName(name);
    return known.isEmpty() ? name : known;
}

// The common end of each successful open. The name is resolved now, while the device is present,
// for portLost() to use later.
void PortOpener::opened(const QString &name)
{
    m_openName = shownName(name);
    m_lost = false;
    m_panel.setPortLabelHint(m_toolTip(name));
}

// The old connection is ended before port and speed change, so the settings apply to the new open.
// Errors go to the caller, which decides how they are told.
void PortOpener::openAt(const QString &name, quint8 speed)
{
    m_port.setConnected(false);
    m_port.setPort(name);
    m_port.setBaudRate(speed);
    m_port.Open();
}

void PortOpener::sayOpenFailed(const QString &name, const OpenFailure &f, const QString &errorText,
                               const QString &status, const QString &logText, const QString &statusEnd)
{
    // One reason text serves status and log. With the ending used by the reconnection, the status
    // reads: message, reason in brackets, then "，将继续尝试".
    const QString reason = openFailureReason(f);
    m_panel.setStatusMessage(status + inBrackets(reason) + statusEnd);
    WriteLog(m_pub, logText + name + inBrackets(reason) + failureDetail(errorText, reason));
    m_panel.setPortLabelHint(openFailureHint(name, f));
    advise({f});
}

OpenFailure PortOpener::failureOf(const ComPortError &e) const
{
    return openFailureOf(m_port, e);
}

// Failures are sorted into two groups and told in one box, with a blank line between them. An
// empty list, or one with nothing new to tell, shows no box.
void PortOpener::advise(const QList<OpenFailure> &failures, bool held)
{
    QList<OpenFailure> untold;
    QList<OpenFailure> heldPorts;
    for (OpenFailure f : failures) {
        // The device is the key for telling only once, so a failure that names none takes the
        // component's current port name.
        if (f.device.isEmpty())
            f.device = m_port.Port();
        if (heldByOtherProgram(f))
            heldPorts << f;
        if (f.kind != OpenFailureKind::PermissionDenied)
            continue;
        if (m_advised.contains(f.device))
            continue;
        // Inserted during the loop, so a device that occurs twice in the same list is also told
        // once. The set lasts as long as this object.
        m_advised.insert(f.device);
        untold << f;
    }
    // A lack of rights is told once per device; a port another program holds at every
    // click that meets it (the holder may be another one by then), in the same box.
    QStringList texts;
    if (!untold.isEmpty())
        texts << permissionAdvice(untold);
    if (held && !heldPorts.isEmpty())
        texts << heldAdvice(heldPorts);
    if (!texts.isEmpty())
        m_panel.showPortAdvice(texts.join(QStringLiteral("\n\n")));
}

// Builds the error for the caller to throw and does not throw itself. The text gains a line "原因："
// with the reason and, for a port held by another program, a further line with what to do.
ComPortError PortOpener::withReason(const ComPortError &e, const QString &name)
{
    const OpenFailure f = failureOf(e);
    m_panel.setPortLabelHint(openFailureHint(name, f));
    // This error is the click's box: what to do about a holder is said in it.
    advise({f}, false);
    QString text = e.text() + QStringLiteral("\n原因：") + openFailureReason(f);
    const QString action = heldAction({f});
    if (!action.isEmpty())
        text += QLatin1Char('\n') + action;
    return ComPortError(text);
}

QString PortOpener::failureDetail(const QString &errorText, const QString &reason) const
{
    // The system's reason (e.g. "Permission denied") makes a lack of rights visible.
    const QString system = m_port.lastErrorReason().isEmpty() ? errorText : m_port.lastErrorReason();
    // Avoids saying the same thing twice in the log: when the reason already quotes the system's
    // text, nothing is added. An empty system text counts as contained too, so no empty brackets
    // are written.
    if (reason.contains(system))
        return QString();
    return QStringLiteral(" (") + system + QLatin1Char(')');
}
