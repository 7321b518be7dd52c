#pragma once
#include <QDialog>
#include <QTimer>

struct Pub;
class AutoLabel;
class Picture;
class Shape;

// The type-selection dialog: the user picks the module type by clicking its picture.
// Closing it any other way (Escape) leaves the type as it was. The first click
// chooses; the dialog closes once the time of a double-click has passed, so that the
// second click of a double-click still lands on it and not on the window behind.
class TF_ModeTypeSelect : public QDialog {
    Q_OBJECT
public:
    explicit TF_ModeTypeSelect(Pub &pub, QWidget *parent = nullptr);

    // The show step: the window takes the size of the panel shp1.
    void FormShow();
    // QD_47A picture: choose "QD_47A" and close.
    void img2Click();
    void img2DblClick();
    // The other picture: choose "星KV" and close.
    void img1Click();

    // From back to front.
    Picture *img3 = nullptr;
    Shape *shp1 = nullptr;
    AutoLabel *SM_2 = nullptr;
    AutoLabel *SM_1 = nullptr;
    Picture *img2 = nullptr;
    Picture *img1 = nullptr;

protected:
    void showEvent(QShowEvent *e) override;

private:
    void choose(const QString &type);
    Pub &pub;
    QTimer m_close;
};
