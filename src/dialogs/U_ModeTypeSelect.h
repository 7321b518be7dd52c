#pragma once
#include <QDialog>

struct Pub;

// The type-selection dialog: the user picks the module type by clicking its picture.
class TF_ModeTypeSelect : public QDialog {
    Q_OBJECT
public:
    explicit TF_ModeTypeSelect(Pub &pub, QWidget *parent = nullptr);

private:
    Pub &pub;
};
