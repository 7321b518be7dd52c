/*
 * Hangs extra actions on controls a window already has and passes the work to the workbench. The
 * constructor sets a dialog-based file chooser and connects the right-click signals of the setting
 * group and the send button; the port entry is added when addPortMenuActions() is called.
 * Triggered actions call the workbench inside guarded(), which is given the error display.
 */
#include "app/WindowTools.h"

#include "app/ErrorDisplay.h"
#include "controls/Widgets.h"
#include "session/Workbench.h"

#include <QFileDialog>
#include <QMenu>
#include <QWidget>

namespace {

// Blocks in a modal dialog until the user decides; a cancelled dialog gives a null QString, which
// counts as the empty answer of a FileChooser.
QString chooseWithDialog(QWidget *parent, bool save, const QString &suggested)
{
    const QString filter = QStringLiteral("参数文件 (*.ini);;所有文件 (*)");
    return save ? QFileDialog::getSaveFileName(parent, QStringLiteral("保存参数"), suggested, filter)
                : QFileDialog::getOpenFileName(parent, QStringLiteral("载入参数"), suggested, filter);
}

} // namespace

WindowTools::WindowTools(QWidget &window, QWidget *setupGroup, QWidget *sendButton, Workbench &bench,
                         ErrorDisplay &errors)
    : QObject(&window), m_w(window), m_setupGroup(setupGroup), m_sendButton(sendButton), m_bench(bench),
      m_errors(errors)
{
    // The lambda holds this, so it must not be called once this object is gone; a later
    // setFileChooser() call passes another chooser to the workbench.
    setFileChooser([this](bool save, const QString &suggested) { return chooseWithDialog(&m_w, save, suggested); });

    // Right-clicks on the setting group (its labels and free space) and on 发送; the
    // fields keep their own edit menus.
    m_setupGroup->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_setupGroup, &QWidget::customContextMenuRequested, this, &WindowTools::showSetupMenu);
    m_sendButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_sendButton, &QWidget::customContextMenuRequested, this, &WindowTools::showSendMenu);
}

WindowTools::~WindowTools() = default;

void WindowTools::setFileChooser(FileChooser chooser)
{
    m_bench.setFileChooser(std::move(chooser));
}

bool WindowTools::detecting() const
{
    return m_bench.detecting();
}

QMenu *WindowTools::newMenu(const QString &name)
{
    auto *menu = new QMenu(&m_w);
    menu->setObjectName(name);
    // Each right-click builds a new menu, whose parent is the window; without this attribute the
    // closed ones would pile up until the window is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(uiFont(14));
    return menu;
}

void WindowTools::showSetupMenu(const QPoint &pos)
{
    QMenu *menu = newMenu(QStringLiteral("setupMenu"));
    QAction *save = menu->addAction(QStringLiteral("保存参数…"));
    save->setObjectName(QStringLiteral("actSavePreset"));
    connect(save, &QAction::triggered, this, [this] { guarded(m_errors, [this] { m_bench.savePreset(); }); });
    QAction *load = menu->addAction(QStringLiteral("载入参数…"));
    load->setObjectName(QStringLiteral("actLoadPreset"));
    connect(load, &QAction::triggered, this, [this] { guarded(m_errors, [this] { m_bench.loadPreset(); }); });
    // Not exec(): the menu runs in the window's own event loop.
    menu->popup(m_setupGroup->mapToGlobal(pos));
}

void WindowTools::showSendMenu(const QPoint &pos)
{
    QMenu *menu = newMenu(QStringLiteral("sendMenu"));
    QAction *check = menu->addAction(QStringLiteral("发送并核对"));
    check->setObjectName(QStringLiteral("actSendCheck"));
    // Read once, while the menu is built: an open menu does not follow a search that starts or
    // ends meanwhile.
    check->setEnabled(!detecting());
    connect(check, &QAction::triggered, this, [this] { guarded(m_errors, [this] { m_bench.sendAndCheck(); }); });
    menu->popup(m_sendButton->mapToGlobal(pos));
}

void WindowTools::addPortMenuActions(QMenu *menu)
{
    QAction *detect = menu->addAction(QStringLiteral("自动识别模块…"));
    detect->setObjectName(QStringLiteral("actDetectModule"));
    // The state is taken at this call, so it is current only for a menu built when it is shown.
    detect->setEnabled(!detecting());
    connect(detect, &QAction::triggered, this, [this] { guarded(m_errors, [this] { m_bench.detectModule(); }); });
}
