#pragma once
#include <QDialog>

struct Pub;
class Picture;
class QLabel;

// The wiring help dialog opened from the red question mark: the general wiring
// diagram, and on a click the module of the current type.
class TF_Help : public QDialog {
    Q_OBJECT
public:
    explicit TF_Help(const Pub &pub, QWidget *parent = nullptr);

    // Lays out the four pictures and sizes the window to the diagram. Runs once.
    void FormCreate();
    // On Windows: the adapter driver's hint under the diagram, and the window grown to
    // hold it, for a machine with no COM port at all. Elsewhere it does nothing.
    void setDriverHintShown(bool shown);
    // Diagram clicked: the picture of the current module type replaces it.
    void img1Click();
    // A module picture clicked: back to the diagram.
    void img2Click();
    void img3Click();
    void img4Click();

    Picture *img1 = nullptr; // wiring diagram
    Picture *img2 = nullptr; // QD_47A
    Picture *img3 = nullptr; // 星KVL
    Picture *img4 = nullptr; // 星KV

private:
    const Pub &pub;
    QLabel *m_driverHint = nullptr;
};
