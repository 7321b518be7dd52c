#pragma once
#include "platform/SerialPlatform.h"
#include "serial/PortNames.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// One line of the chooser: a serial device, or a stable link to one (shown below
// its device).
struct PortChooserRow {
    QString port;        // what is stored and opened: "/dev/ttyUSB0", a by-id path, "COM3"
    QString label;       // first column
    QString description; // description and maker, or what a link is
    QString usb;         // "1a86:7523"
    QString serial;      // serial number
    int parent = -1;     // index of the device row a link belongs to
};

// The rows for the platform's devices (in the order COMn counts them) and the
// stable links: each link below the device it points to, links to unlisted devices
// at the end.
QList<PortChooserRow> portChooserRows(const QList<SerialDeviceInfo> &devices, const QList<SerialLink> &links,
                                      PortPlatform platform);

// A small dialog that lists every serial device with its description, USB
// vendor:product and serial number, plus the /dev/serial/by-id/ names that survive
// re-plugging, and takes any path typed into its field. Accepted, chosenPort() is
// the name to store and open.
class PortChooser : public QDialog {
    Q_OBJECT
public:
    struct Listing {
        QList<SerialDeviceInfo> devices;
        QList<SerialLink> links;
    };
    using Source = std::function<Listing()>;

    PortChooser(Source source, const QString &current, QWidget *parent = nullptr);

    QString chosenPort() const;
    // Lists the devices again.
    void refresh();

private:
    // The device list with its columns.
    void makeDeviceList();
    // The list's choice to the path field, the field to the open button, the buttons.
    void connectControls();
    void rowChosen();
    void updateOpenButton();

    Source m_source;
    QList<PortChooserRow> m_rows;
    QLabel *m_listLabel = nullptr;
    QTreeWidget *m_list = nullptr;
    QLabel *m_empty = nullptr;
    QLineEdit *m_path = nullptr;
    QPushButton *m_refresh = nullptr;
    QPushButton *m_open = nullptr;
    QPushButton *m_cancel = nullptr;
};
