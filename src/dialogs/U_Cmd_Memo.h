#pragma once
#include <QDialog>
#include <QVector>

struct Pub;
class AutoLabel;
class Picture;
class QLineEdit;

// The command analysis dialog: explains one frame byte by byte.
class TF_CMD_Memo : public QDialog {
    Q_OBJECT
public:
    explicit TF_CMD_Memo(const Pub &pub, QWidget *parent = nullptr);
    // Puts the text into the dialog's command field and shows the dialog modally.
    void showFor(const QString &text);

    // The show step: fills every row and explanation from edt_CMD, the module type
    // and the display tables.
    void FormShow();
    // Enter (carriage return) moves the focus to the next byte field, from the last
    // one back to the first; every other key is left alone.
    void FormKeyPress(QChar key);

    AutoLabel *SM_7 = nullptr;
    AutoLabel *SM_ModeType = nullptr;
    QLineEdit *edt_CMD = nullptr;
    Picture *img1 = nullptr;
    // Index 0 is row 1.
    QVector<AutoLabel *> LB;
    QVector<QLineEdit *> eCmd;
    // Meaning labels by row number (index 0 unused; rows without a label of their
    // own are null).
    QVector<AutoLabel *> LC;
    // SM_0 to SM_6.
    QVector<AutoLabel *> SM;

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AutoLabel *label(const QString &name, const QString &text, int x, int y, int w, int h, bool autoSize = true);
    // Measures every label and levels it with its fields, once.
    void fitLabels();
    const Pub &pub;
    QVector<AutoLabel *> m_labels;
    bool m_labelsFitted = false;
};
