/*
 * Turns serial devices and stable links into table rows and lets the user pick one or type a port
 * by hand. Data runs from the source callback through portChooserRows into the tree, and from the
 * chosen row into the path field. That field alone holds the result: chosenPort reads it, the open
 * button follows it, and a choice in the list simply overwrites it. The controls must exist before
 * connectControls runs, and refresh needs the list, the note and the field.
 */
#include "dialogs/PortChooser.h"

#include "controls/Widgets.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// "/dev/serial/by-id/usb-X" gives "usb-X"; a path without a slash comes back whole.
QString fileName(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

// A device is appended before its links, so a parent index always points to an earlier row;
// refresh relies on this. With devices A and B in that order, one link to A and one to an absent
// C, the rows are A (0), A's link (1, parent 0), B (2) and C's link (3, parent -1).
QList<PortChooserRow> portChooserRows(const QList<SerialDeviceInfo> &devices, const QList<SerialLink> &links,
                                      PortPlatform platform)
{
    QList<PortChooserRow> rows;
    QList<bool> linkUsed(links.size(), false);
    for (const SerialDeviceInfo &d : orderedSerialDevices(devices, platform)) {
        PortChooserRow r;
        r.port = platform == PortPlatform::Windows ? d.portName : d.systemLocation;
        r.label = r.port;
        QStringList about;
        if (!d.description.isEmpty())
            about << d.description;
        // A maker equal to the description is left out, so the same text does not stand on both
        // sides of the slash.
        if (!d.manufacturer.isEmpty() && d.manufacturer != d.description)
            about << d.manufacturer;
        r.description = about.join(QStringLiteral(" / "));
        r.usb = usbIdText(d);
        r.serial = d.serialNumber;
        // Taken before the append, so it is the index the device row is about to get.
        const int parent = int(rows.size());
        rows << r;
        for (qsizetype i = 0; i < links.size(); ++i) {
            // Matched by the exact text of the system location, whichever name the port column
            // shows. A target written differently counts as unlisted and falls to the last loop.
            if (links.at(i).target != d.systemLocation)
                continue;
            linkUsed[i] = true;
            PortChooserRow l;
            l.port = links.at(i).link;
            l.label = fileName(l.port);
            l.description = QStringLiteral("固定名称，重新插拔后不变");
            l.usb = r.usb;
            l.serial = r.serial;
            l.parent = parent;
            rows << l;
        }
    }
    for (qsizetype i = 0; i < links.size(); ++i) {
        if (linkUsed.at(i))
            continue;
        PortChooserRow l;
        l.port = links.at(i).link;
        l.label = fileName(l.port);
        // No device row stands above this link, so its description names the target instead.
        l.description = QStringLiteral("固定名称 → ") + links.at(i).target;
        rows << l;
    }
    return rows;
}

PortChooser::PortChooser(Source source, const QString &current, QWidget *parent)
    : QDialog(parent), m_source(std::move(source))
{
    setObjectName(QStringLiteral("PortChooser"));
    setWindowTitle(QStringLiteral("选择串口"));
    setFont(uiFont(14));
    resize(720, 340);

    const bool windows = hostPortPlatform() == PortPlatform::Windows;
    m_listLabel = new QLabel(QStringLiteral("本机的串口设备（选中后点击【打开】，或双击）："), this);
    m_listLabel->setObjectName(QStringLiteral("deviceListLabel"));

    makeDeviceList();
    m_empty = new QLabel(
        QStringLiteral("没有找到串口设备。可以在下面直接输入设备路径，或插上USB转串口模块后点击【刷新】。"), this);
    m_empty->setObjectName(QStringLiteral("noDeviceNote"));
    m_empty->setWordWrap(true);

    auto *pathLabel = new QLabel(windows ? QStringLiteral("端口名称（也可以直接输入，例如 COM3）：")
                                         : QStringLiteral("设备路径（也可以直接输入，例如 /dev/ttyUSB0）："),
                                 this);
    pathLabel->setObjectName(QStringLiteral("pathLabel"));
    m_path = new QLineEdit(current, this);
    m_path->setObjectName(QStringLiteral("pathEdit"));
    m_path->setClearButtonEnabled(true);
    pathLabel->setBuddy(m_path);
    // The clear button is a tool button showing its action: the action's text names
    // it for assistive tools and is its tooltip.
    for (auto *clear : m_path->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly))
        if (QAction *action = clear->defaultAction())
            action->setText(QStringLiteral("清除"));

    m_refresh = new QPushButton(QStringLiteral("刷新"), this);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    // With auto-default off here and on the cancel button, neither takes over as default on
    // getting the focus, and Enter in the path field presses the open button.
    m_refresh->setAutoDefault(false);
    m_open = new QPushButton(QStringLiteral("打开"), this);
    m_open->setObjectName(QStringLiteral("openButton"));
    m_open->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_refresh);
    buttons->addStretch(1);
    buttons->addWidget(m_open);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_listLabel);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_empty);
    layout->addWidget(pathLabel);
    layout->addWidget(m_path);
    layout->addLayout(buttons);

    connectControls();

    refresh();
    m_path->setText(current);
    // The field got its text before the signals were connected, and setting the same text again
    // emits no textChanged. Without this call an empty start text would leave the button enabled.
    updateOpenButton();
    // The field first: the list would pick its first row on taking the focus.
    m_path->setFocus();
}

// Needs m_listLabel, which becomes the list's caption, so the constructor creates that label
// first.
void PortChooser::makeDeviceList()
{
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("deviceList"));
    // Named by its caption, without the instructions in brackets; the caption labels it.
    m_list->setAccessibleName(QStringLiteral("本机的串口设备"));
    m_listLabel->setBuddy(m_list);
    m_list->setHeaderLabels(
        {QStringLiteral("设备"), QStringLiteral("描述"), QStringLiteral("USB"), QStringLiteral("序列号")});
    m_list->setRootIsDecorated(true);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(0, 320);
    m_list->setColumnWidth(1, 180);
    m_list->setColumnWidth(2, 80);
}

void PortChooser::connectControls()
{
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // The current item is null when the list loses its current row; the field then keeps its
        // text.
        if (item)
            m_path->setText(item->data(0, Qt::UserRole).toString());
    });
    connect(m_list, &QTreeWidget::itemActivated, this, [this] { rowChosen(); });
    connect(m_path, &QLineEdit::textChanged, this, [this] { updateOpenButton(); });
    connect(m_refresh, &QPushButton::clicked, this, &PortChooser::refresh);
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (!chosenPort().isEmpty())
            accept();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Surrounding blanks are dropped, so " COM3 " gives "COM3" and a field of blanks counts as empty.
QString PortChooser::chosenPort() const
{
    return m_path->text().trimmed();
}

void PortChooser::refresh()
{
    // A chooser without a source lists nothing and shows the note in place of the list.
    const Listing listing = m_source ? m_source() : Listing();
    m_rows = portChooserRows(listing.devices, listing.links, hostPortPlatform());
    // Saved before the tree is emptied and refilled, because a change of the current row meanwhile
    // would write that row's port into the field.
    const QString typed = m_path->text();
    m_list->clear();
    QList<QTreeWidgetItem *> items;
    for (const PortChooserRow &r : std::as_const(m_rows)) {
        // items runs parallel to m_rows, so a row's parent index finds its tree item.
        QTreeWidgetItem *parent = r.parent >= 0 ? items.value(r.parent) : nullptr;
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_list);
        item->setText(0, r.label);
        item->setText(1, r.description);
        item->setText(2, r.usb);
        item->setText(3, r.serial);
        // The full port travels with the item, since a link's label shows just its last path part.
        item->setData(0, Qt::UserRole, r.port);
        item->setToolTip(0, plainToolTip(r.port));
        item->setToolTip(1, plainToolTip(r.description));
        items << item;
    }
    m_list->expandAll();
    m_list->setVisible(!m_rows.isEmpty());
    m_empty->setVisible(m_rows.isEmpty());
    // Listing again does not overwrite what the user typed.
    m_path->setText(typed);
}

// Writes the port again because the user may have edited the field after selecting the row, and
// activating the same row does not change the current item.
void PortChooser::rowChosen()
{
    if (QTreeWidgetItem *item = m_list->currentItem()) {
        m_path->setText(item->data(0, Qt::UserRole).toString());
        if (!chosenPort().isEmpty())
            accept();
    }
}

void PortChooser::updateOpenButton()
{
    m_open->setEnabled(!chosenPort().isEmpty());
}
