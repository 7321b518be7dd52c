/*
 * Gives the main window settings-file saving and loading, a send with a check after it, and a
 * search for the module's speed and mode, reached from popup menus. The search runs piecemeal:
 * afterTick polls the detector, received feeds it bytes, and its progress callback lands in
 * detectionChanged. When a module is found, that method sets the window's selectors and starts a
 * query; m_detectQuery then makes a later afterTick join the search result with the query's
 * outcome.
 */
#include "app/WindowTools.h"

#include "app/ErrorDisplay.h"
#include "app/Unit1.h"
#include "core/AppError.h"
#include "core/DiagLog.h"
#include "core/Pub.h"
#include "serial/ComPort.h"
#include "session/ModuleSession.h"
#include "session/Preset.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace {

// afterTick compares the window's status message with this text character for character, so a new
// wording for the end of a query, even of its full stop, has to be made here too.
const QString kQueryDone = QStringLiteral("查询完成.");

QString chooseWithDialog(QWidget *parent, bool save, const QString &suggested)
{
    const QString filter = QStringLiteral("参数文件 (*.ini);;所有文件 (*)");
    return save ? QFileDialog::getSaveFileName(parent, QStringLiteral("保存参数"), suggested, filter)
                : QFileDialog::getOpenFileName(parent, QStringLiteral("载入参数"), suggested, filter);
}

} // namespace

WindowTools::WindowTools(TF_QD_47A &window, Pub &pub, ModuleSession &session, ComPort &port, Clock &clock,
                         ErrorDisplay &errors, OpenPort openPort)
    : QObject(&window), m_w(window), m_pub(pub), m_session(session), m_port(port), m_errors(errors),
      m_openPort(std::move(openPort)), m_check(pub, session, window, clock), m_detector(port, clock)
{
    m_chooseFile = [this](bool save, const QString &suggested) { return chooseWithDialog(&m_w, save, suggested); };
    m_detector.setOnProgress([this] { detectionChanged(); });

    // Right-clicks on the setting group (its labels and free space) and on 发送; the
    // fields keep their own edit menus.
    m_w.grp_Setup->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_w.grp_Setup, &QWidget::customContextMenuRequested, this, &WindowTools::showSetupMenu);
    m_w.btn_Sand->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_w.btn_Sand, &QWidget::customContextMenuRequested, this, &WindowTools::showSendMenu);
}

WindowTools::~WindowTools() = default;

// popup() returns while the menu is still open, so the menu cannot live on the stack.
// WA_DeleteOnClose deletes it, with its actions, when it closes, and each right-click builds a new
// one.
QMenu *WindowTools::newMenu(const QString &name)
{
    auto *menu = new QMenu(&m_w);
    menu->setObjectName(name);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(uiFont(14));
    return menu;
}

void WindowTools::showSetupMenu(const QPoint &pos)
{
    QMenu *menu = newMenu(QStringLiteral("setupMenu"));
    QAction *save = menu->addAction(QStringLiteral("保存参数…"));
    save->setObjectName(QStringLiteral("actSavePreset"));
    // savePreset throws AppError when the write fails, and an exception must not leave a slot into
    // Qt's event loop; hence the call through guarded.
    connect(save, &QAction::triggered, this, [this] { guarded(m_errors, [this] { savePreset(); }); });
    QAction *load = menu->addAction(QStringLiteral("载入参数…"));
    load->setObjectName(QStringLiteral("actLoadPreset"));
    connect(load, &QAction::triggered, this, [this] { guarded(m_errors, [this] { loadPreset(); }); });
    // Not exec(): the menu runs in the window's own event loop.
    menu->popup(m_w.grp_Setup->mapToGlobal(pos));
}

void WindowTools::showSendMenu(const QPoint &pos)
{
    QMenu *menu = newMenu(QStringLiteral("sendMenu"));
    QAction *check = menu->addAction(QStringLiteral("发送并核对"));
    check->setObjectName(QStringLiteral("actSendCheck"));
    // Read once, as the menu opens. A search can start or end while the menu is up, so
    // sendAndCheck asks again.
    check->setEnabled(!detecting());
    connect(check, &QAction::triggered, this, [this] { guarded(m_errors, [this] { sendAndCheck(); }); });
    menu->popup(m_w.btn_Sand->mapToGlobal(pos));
}

void WindowTools::addPortMenuActions(QMenu *menu)
{
    QAction *detect = menu->addAction(QStringLiteral("自动识别模块…"));
    detect->setObjectName(QStringLiteral("actDetectModule"));
    detect->setEnabled(!detecting());
    connect(detect, &QAction::triggered, this, [this] { guarded(m_errors, [this] { detectModule(); }); });
}

// ---------------------------------------------------------------- settings files

void WindowTools::savePreset()
{
    QString problem;
    const std::optional<Preset> preset = presetFromFields(m_w.builderFields(), m_pub.pub_ModeType, &problem);
    if (!preset) {
        m_w.setStatusMessage(QStringLiteral("参数未保存：") + problem);
        return;
    }
    // Plain concatenation: pub_AppPath has to end with a separator for the suggested file to lie
    // inside that folder.
    const QString path = m_chooseFile(true, m_pub.pub_AppPath + QStringLiteral("模块参数.ini"));
    if (path.isEmpty())
        return;
    QString error;
    if (!savePresetFile(m_pub, path, *preset, &error))
        throw AppError(error);
    m_w.setStatusMessage(QStringLiteral("参数已保存到：") + path);
    WriteLog(m_pub, QStringLiteral("★参数已保存到：") + path);
}

void WindowTools::loadPreset()
{
    const QString path = m_chooseFile(false, m_pub.pub_AppPath);
    if (path.isEmpty())
        return;
    QString error;
    const std::optional<Preset> p = loadPresetFile(m_pub, path, m_pub.pub_ModeType, &error);
    if (!p) {
        // The fields stay as they were; the box keeps the line to look at.
        m_w.setStatusMessage(QStringLiteral("参数未载入"));
        throw AppError(error);
    }
    if (!p->nodeId.isEmpty())
        m_w.edt_NodeID->setText(p->nodeId);
    if (!p->netId.isEmpty())
        m_w.edt_NetID->setText(p->netId);
    // With 4 items in the list, 0 to 3 are taken, while -1 or 4 keeps the present choice; passing
    // 4 to setCurrentIndex would clear the selection.
    if (p->powerIndex >= 0 && p->powerIndex < m_w.cbb_Power->count())
        m_w.cbb_Power->setCurrentIndex(p->powerIndex);
    if (p->baudIndex >= 0 && p->baudIndex < m_w.cbb_BaudRate->count())
        m_w.cbb_BaudRate->setCurrentIndex(p->baudIndex);
    if (!p->channel.isEmpty())
        m_w.edt_XD->setText(p->channel);
    if (!p->userDef.isEmpty())
        m_w.edt_UserDef->setText(p->userDef);
    m_w.setStatusMessage(QStringLiteral("参数已载入：") + path + QStringLiteral("，请点击【生成命令字】后【发送】"));
    WriteLog(m_pub, QStringLiteral("★参数已载入：") + path);
}

// ---------------------------------------------------------------- send and check

void WindowTools::sendAndCheck()
{
    if (detecting())
        return;
    m_check.start();
}

// ---------------------------------------------------------------- the search

void WindowTools::detectModule()
{
    if (detecting())
        return;
    // A check under way would compete with the search for the port, and an m_detectQuery left from
    // an earlier search would let afterTick write the old result over the new progress messages.
    m_check.cancel();
    m_detectQuery = false;
    if (!m_port.Connected()) {
        // Opened as a click on 打开端口 would; where that opens nothing, its message says why.
        m_openPort();
        if (!m_port.Connected())
            return;
    }
    WriteLog(m_pub, QStringLiteral("★自动识别模块"));
    // Item 1 of rg_FlowMode stands for mode B, the same mapping detectionChanged uses to write the
    // result back.
    m_detector.start(m_pub.pub_ModeType, m_w.rg_FlowMode->itemIndex() == 1);
}

void WindowTools::cancelDetection()
{
    m_detector.cancel();
    m_detectQuery = false;
    m_check.cancel();
}

void WindowTools::received(const QByteArray &bytes)
{
    m_detector.received(bytes);
}

// Handles both progress and the end of a search. The end is logged whatever the outcome; after
// that a cancelled search leaves the window as it is, another failure shows its text, and a find
// goes on to set the selectors and query.
void WindowTools::detectionChanged()
{
    const QString text = m_detector.progressText();
    if (m_detector.running()) {
        m_w.setStatusMessage(text);
        return;
    }
    WriteLog(m_pub, QStringLiteral("★") + text);
    const ModuleDetector::Result &r = m_detector.result();
    if (r.outcome != ModuleDetector::Outcome::Found) {
        if (r.outcome != ModuleDetector::Outcome::Cancelled)
            m_w.setStatusMessage(text);
        return;
    }
    // The speed and mode found become the window's; the port is at them already.
    for (int i = 0; i < m_w.rg_Port->count(); ++i) {
        // Matched by text: 9600 selects the item that reads "9600". If no item reads so, the
        // selection stays as it is.
        if (m_w.rg_Port->itemText(i) == QString::number(r.setting.baud))
            m_w.rg_Port->setItemIndex(i);
    }
    m_w.rg_FlowMode->setItemIndex(r.setting.modeB ? 1 : 0);
    m_detectText = text;
    if (!r.type.candidates.contains(m_pub.pub_ModeType))
        m_detectText += QStringLiteral("（本窗口按%1设置）").arg(m_pub.pub_ModeType);
    // Shown before btn2Click runs, so that a message the click sets itself is not overwritten.
    m_w.setStatusMessage(m_detectText + QStringLiteral("，正在查询…"));
    m_session.btn2Click();
    m_detectQuery = true;
}

// poll comes first because it may end the search and start the query; the flag test below then
// sees that within the same tick. An empty pub_Pending is taken as the sign that the query is
// over.
void WindowTools::afterTick()
{
    m_detector.poll();
    m_check.afterTick();
    if (m_detectQuery && m_pub.pub_Pending.isEmpty()) {
        // The query after the search has ended: the search's result with its outcome.
        m_detectQuery = false;
        // Read before it is overwritten. The status 查询完成. is joined on with ，, while another one,
        // such as 查询失败, is set off with ；.
        const QString status = m_w.statusMessage();
        m_w.setStatusMessage(m_detectText + (status == kQueryDone ? QStringLiteral("，") : QStringLiteral("；"))
                             + status);
    }
}
