#pragma once
#include <QDialog>

struct Pub;

// The command analysis dialog: explains one frame byte by byte.
class TF_CMD_Memo : public QDialog {
    Q_OBJECT
public:
    explicit TF_CMD_Memo(const Pub &pub, QWidget *parent = nullptr);
    // Puts the text into the dialog's command field and shows the dialog modally.
    void showFor(const QString &text);

private:
    const Pub &pub;
};
