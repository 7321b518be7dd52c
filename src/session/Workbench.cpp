#include "session/Workbench.h"

#include "core/AppError.h"
#include "core/Clock.h"
#include "core/Config.h"
#include "core/DiagLog.h"
#include "core/Pub.h"
#include "serial/ComPort.h"
#include "session/ModuleSession.h"
#include "session/Preset.h"
#include "session/ReceivePath.h"

#include <utility>

namespace {

const QString kQueryDone = QStringLiteral("查询完成.");

} // namespace

Workbench::Workbench(Pub &pub, ComPort &port, Clock &clock, PortPanel &portPanel, ModulePanel &modulePanel,
                     WorkbenchPanel &panel, PortOpener::DeviceListFunction devices, QObject *parent)
    : QObject(parent), m_pub(pub), m_port(port), m_clock(clock), m_portPanel(portPanel), m_module(modulePanel),
      m_panel(panel), m_session(std::make_unique<ModuleSession>(pub, port, clock, modulePanel)),
      m_receive(std::make_unique<ReceivePath>(pub, port, *m_session, modulePanel)),
      m_opener(std::make_unique<PortOpener>(port, pub, portPanel, PortOpener::ToolTipFunction(), std::move(devices))),
      m_check(pub, *m_session, modulePanel, clock), m_detector(port, clock)
{
    m_detector.setOnProgress([this] { detectionChanged(); });
}

Workbench::~Workbench() = default;

void Workbench::endTools()
{
    m_detector.cancel();
    // The search found the module and its query is cut short: its result stays listed.
    if (std::exchange(m_detectQuery, false))
        m_module.addNoteLine(m_detectText);
    m_check.cancel();
}

// ---------------------------------------------------------------- the port group

void Workbench::btn_OpenPortClick()
{
    endTools();
    m_opener->btn_OpenPortClick();
}

void Workbench::lst1DblClick()
{
    endTools();
    m_opener->lst1DblClick();
}

void Workbench::openChosen(const QString &port)
{
    endTools();
    m_opener->openChosen(port);
}

void Workbench::closePort()
{
    endTools();
    m_opener->closePort();
}

bool Workbench::portCanClose() const
{
    return m_port.Connected() || m_opener->reconnecting();
}

void Workbench::refreshPortList()
{
    m_opener->refreshPortList();
}

void Workbench::deviceAdded(const QString &device)
{
    m_opener->deviceAdded(device);
}

void Workbench::deviceRemoved(const QString &device)
{
    m_opener->deviceRemoved(device);
}

void Workbench::applyAutoReconnect(bool on)
{
    m_opener->setAutoReconnect(on);
}

void Workbench::setAutoReconnect(bool on)
{
    m_opener->setAutoReconnect(on);
    WriteLog(m_pub, on ? QStringLiteral("断开后自动重新连接：开") : QStringLiteral("断开后自动重新连接：关"));
    storeAutoReconnect(m_pub, on);
}

bool Workbench::autoReconnect() const
{
    return m_opener->autoReconnect();
}

void Workbench::windowClosing()
{
    m_opener->stopReconnecting();
}

// ---------------------------------------------------------------- the module operations

void Workbench::btn2Click()
{
    endTools();
    m_session->btn2Click();
}

void Workbench::btn3Click()
{
    endTools();
    m_session->btn3Click();
}

void Workbench::btn6Click()
{
    endTools();
    m_session->btn6Click();
}

void Workbench::btn_ResetClick()
{
    endTools();
    m_session->btn_ResetClick();
}

void Workbench::btn_SandClick()
{
    endTools();
    m_session->btn_SandClick();
}

void Workbench::chk_AutoClick(bool checked)
{
    m_session->chk_AutoClick(checked);
}

void Workbench::btn5Click()
{
    m_session->btn5Click();
}

void Workbench::btn4Click()
{
    m_session->btn4Click();
}

void Workbench::btn7Click()
{
    m_session->btn7Click();
}

void Workbench::edt_NodeIDExit()
{
    m_session->edt_NodeIDExit();
}

void Workbench::edt_NetIDClick()
{
    m_session->edt_NetIDClick();
}

void Workbench::edt_XDExit()
{
    m_session->edt_XDExit();
}

void Workbench::edt_UserDefExit()
{
    m_session->edt_UserDefExit();
}

// ---------------------------------------------------------------- settings files

void Workbench::savePreset()
{
    QString problem;
    const std::optional<Preset> preset = presetFromFields(m_module.builderFields(), m_pub.pub_ModeType, &problem);
    if (!preset) {
        m_module.setStatusMessage(QStringLiteral("参数未保存：") + problem);
        return;
    }
    const QString path =
        m_chooseFile ? m_chooseFile(true, m_pub.pub_AppPath + QStringLiteral("模块参数.ini")) : QString();
    if (path.isEmpty())
        return;
    QString error;
    if (!savePresetFile(m_pub, path, *preset, &error))
        throw AppError(error);
    m_module.setStatusMessage(QStringLiteral("参数已保存到：") + path);
    WriteLog(m_pub, QStringLiteral("★参数已保存到：") + path);
}

void Workbench::loadPreset()
{
    const QString path = m_chooseFile ? m_chooseFile(false, m_pub.pub_AppPath) : QString();
    if (path.isEmpty())
        return;
    QString error;
    const std::optional<Preset> p = loadPresetFile(m_pub, path, m_pub.pub_ModeType, &error);
    if (!p) {
        // The fields stay as they were; the box keeps the line to look at.
        m_module.setStatusMessage(QStringLiteral("参数未载入"));
        throw AppError(error);
    }
    BuilderFields f;
    f.nodeId = p->nodeId;
    f.netId = p->netId;
    f.powerIndex = p->powerIndex;
    f.baudIndex = p->baudIndex;
    f.channel = p->channel;
    f.userDef = p->userDef;
    m_panel.fillBuilderFields(f);
    m_module.setStatusMessage(QStringLiteral("参数已载入：") + path
                              + QStringLiteral("，请点击【生成命令字】后【发送】"));
    WriteLog(m_pub, QStringLiteral("★参数已载入：") + path);
}

// ---------------------------------------------------------------- send and check, the search

void Workbench::sendAndCheck()
{
    if (detecting())
        return;
    // A search's query still under way ends here, as with any other operation.
    endTools();
    m_check.start();
}

void Workbench::detectModule()
{
    if (detecting())
        return;
    endTools();
    if (!m_port.Connected()) {
        // Opened as a click on 打开端口 would; where that opens nothing, its message says why.
        m_opener->btn_OpenPortClick();
        if (!m_port.Connected())
            return;
    }
    WriteLog(m_pub, QStringLiteral("★自动识别模块"));
    m_detector.start(m_pub.pub_ModeType, m_portPanel.flowModeIndex() == 1);
}

void Workbench::detectionChanged()
{
    const QString text = m_detector.progressText();
    if (m_detector.running()) {
        m_module.setStatusMessage(text);
        return;
    }
    WriteLog(m_pub, QStringLiteral("★") + text);
    const ModuleDetector::Result &r = m_detector.result();
    if (r.outcome != ModuleDetector::Outcome::Found) {
        if (r.outcome != ModuleDetector::Outcome::Cancelled) {
            m_module.setStatusMessage(text);
            m_module.addNoteLine(text);
        }
        return;
    }
    // The speed and mode found become the window's; the port is at them already.
    m_panel.selectSpeedItem(QString::number(r.setting.baud));
    m_panel.setFlowModeIndex(r.setting.modeB ? 1 : 0);
    m_detectText = text;
    if (!r.type.candidates.contains(m_pub.pub_ModeType))
        m_detectText += QStringLiteral("（本窗口按%1设置）").arg(m_pub.pub_ModeType);
    m_module.setStatusMessage(m_detectText + QStringLiteral("，正在查询…"));
    m_session->btn2Click();
    m_detectQuery = true;
}

// ---------------------------------------------------------------- the serial component's events

void Workbench::cmPort1RxChar(int count)
{
    // While the search for the module's line settings runs, what comes is its own.
    if (detecting()) {
        m_detector.received(m_port.ReadStr(count));
        return;
    }
    m_receive->cmPort1RxChar(count);
}

void Workbench::cmPort1Ring()
{
    m_receive->cmPort1Ring();
}

void Workbench::cmPort1Error(int errors)
{
    m_receive->cmPort1Error(errors);
}

void Workbench::cmPort1AfterClose()
{
    m_receive->cmPort1AfterClose();
}

void Workbench::cmPort1DeviceLost(const QString &reason)
{
    // The port is closed already. Said once; a later click on 打开端口 opens it again,
    // and its return is noticed.
    m_opener->portLost();
    const QString name = m_port.Port();
    WriteLog(m_pub, QStringLiteral("端口已断开") + name + QStringLiteral(" (") + reason + QLatin1Char(')'));
    if (m_opener->reconnecting()) {
        // It opens again by itself: no box to click away. The automatic repeat stops
        // now, so that it does not resume on the port opened again.
        if (m_module.autoChecked())
            m_module.setAutoChecked(false);
        m_module.setStatusMessage(QStringLiteral("端口") + name + QStringLiteral("已断开，等待重新连接"));
        m_portPanel.setPortLabelHint(QStringLiteral("端口") + name + QStringLiteral("已断开（") + reason
                                     + QStringLiteral("），插回后自动重新打开"));
        return;
    }
    m_module.setStatusMessage(QStringLiteral("端口") + name + QStringLiteral("已断开"));
    throw AppError(QStringLiteral("端口") + name + QStringLiteral("已断开，请检查USB转串口模块后重新【打开端口】\n")
                   + reason);
}

// ---------------------------------------------------------------- the tick

void Workbench::M1Timer(const StepRunner &run)
{
    // A lost port opened again first, so that it shows as open in this same tick; then
    // the module session's tick, and the tools that follow its replies.
    run([this] { m_opener->reconnectTick(m_clock.tickCount()); });
    run([this] {
        m_session->M1Timer();
        afterTick();
    });
}

void Workbench::afterTick()
{
    m_detector.poll();
    m_check.afterTick();
    if (m_detectQuery && m_pub.pub_Pending.isEmpty()) {
        // The query after the search has ended: the search's result with its outcome.
        m_detectQuery = false;
        const QString status = m_module.statusMessage();
        const QString verdict =
            m_detectText + (status == kQueryDone ? QStringLiteral("，") : QStringLiteral("；")) + status;
        m_module.setStatusMessage(verdict);
        m_module.addNoteLine(verdict);
    }
}
