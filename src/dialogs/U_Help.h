#pragma once
#include <QDialog>

struct Pub;

// The wiring help dialog opened from the red question mark.
class TF_Help : public QDialog {
    Q_OBJECT
public:
    explicit TF_Help(const Pub &pub, QWidget *parent = nullptr);

private:
    const Pub &pub;
};
