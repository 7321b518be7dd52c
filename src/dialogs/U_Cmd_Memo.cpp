#include "dialogs/U_Cmd_Memo.h"

#include "controls/Widgets.h"
#include "core/Pub.h"
#include "dialogs/DialogParts.h"
#include "protocol/CmdExplain.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Tops of the number labels and of the byte fields, rows 1 to 18.
constexpr int kLabelTop[18] = {82, 106, 130, 155, 179, 203, 227, 252, 276, 300, 324, 349, 373, 397, 421, 446, 470, 494};
constexpr int kFieldTop[18] = {77, 101, 126, 150, 174, 198, 223, 247, 271, 296, 320, 344, 369, 393, 417, 441, 466, 490};

enum class Style { Normal, Bold, Grey };

struct Meaning {
    int row;
    int top;
    Style style;
};

// The places of the labels assume 宋体, whose line is as tall as its pixel size. In a
// substitute font with a taller line their text would sit lower than the text of the
// byte fields; such a label is moved up or down so that its baseline is level with
// the text of its field, or midway between the two fields of a pair.
void levelWithFields(AutoLabel *label, const QLineEdit *first, const QLineEdit *last)
{
    const QFontMetrics fm(label->font());
    if (fm.height() <= label->font().pixelSize())
        return;
    const auto baseline = [](const QLineEdit *field) {
        // A line edit centres its line of text; its frame is the same above and below.
        const QFontMetrics f(field->font());
        return field->y() + (field->height() - f.height() + 1) / 2 + f.ascent();
    };
    label->move(label->x(), (baseline(first) + baseline(last)) / 2 - fm.ascent());
}

} // namespace

// A label of this dialog: its text is measured at the dialog's first show step.
AutoLabel *TF_CMD_Memo::label(const QString &name, const QString &text, int x, int y, int w, int h, bool autoSize)
{
    auto *l = new AutoLabel(name, QString(), this, x, y, w, h, autoSize);
    l->setFitDeferred(true);
    l->setText(text);
    m_labels.append(l);
    return l;
}

TF_CMD_Memo::TF_CMD_Memo(const Pub &shared, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      pub(shared)
{
    setObjectName(QStringLiteral("F_CMD_Memo"));
    setWindowTitle(QStringLiteral("命令字解析"));
    setFont(uiFont(13));
    setFixedWindowSize(this, QSize(541, 547));

    // Every control is made now with its name, caption, hint, font and place; the
    // labels measure their text and are levelled with the fields at the first show
    // step, which is when their fonts are first needed (loading them for a dialog
    // that stays hidden would cost the start of the program).
    SM_7 = label(QStringLiteral("SM_7"), QStringLiteral("当前模块类型："), 32, 16, 0, 0);
    SM_7->setFont(uiFont(16));
    SM_ModeType = label(QStringLiteral("SM_ModeType"), QStringLiteral("SM_ModeType"), 147, 15, 241, 19, false);
    SM_ModeType->setFont(uiFont(19, true));
    setTextColor(SM_ModeType, Qt::red);

    edt_CMD = place(new QLineEdit(this), QStringLiteral("edt_CMD"), 24, 45, 473, 21);
    edt_CMD->setEnabled(false);
    // No caption stands beside the frame: it is named as the dialog's title names it.
    edt_CMD->setAccessibleName(QStringLiteral("命令字"));

    for (int n = 1; n <= 18; ++n) {
        LB.append(label(QStringLiteral("LB_%1").arg(n), QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')), 16,
                        kLabelTop[n - 1], 0, 0));
        auto *field = place(new QLineEdit(this), QStringLiteral("eCmd_%1").arg(n), 40, kFieldTop[n - 1], 57, 21);
        field->setReadOnly(true);
        field->setCursor(Qt::PointingHandCursor);
        setHint(field, QStringLiteral("命令字长度异常"));
        field->installEventFilter(this);
        // The row number is the field's label; assistive tools read the byte it holds.
        LB.last()->setBuddy(field);
        field->setAccessibleName(QStringLiteral("第%1字节").arg(n));
        eCmd.append(field);
    }
    for (int n = 1; n < 18; ++n)
        setTabOrder(eCmd.at(n - 1), eCmd.at(n));

    img1 = new Picture(QStringLiteral("img1"), QStringLiteral("cmd_connector.svg"), this, 96, 77, 33, 431);
    describePicture(img1, QStringLiteral("字节与含义的连线"));

    const Meaning meanings[] = {
        {1, 82, Style::Normal}, {2, 106, Style::Normal}, {3, 138, Style::Bold},    {5, 187, Style::Bold},
        {7, 224, Style::Grey},  {8, 252, Style::Bold},   {9, 276, Style::Grey},    {10, 300, Style::Bold},
        {11, 324, Style::Grey}, {12, 349, Style::Bold},  {13, 376, Style::Grey},   {14, 408, Style::Normal},
        {16, 444, Style::Grey}, {17, 470, Style::Grey},  {18, 494, Style::Normal},
    };
    LC.fill(nullptr, 19);
    for (const Meaning &m : meanings) {
        const QString caption = designMeaningCaption(m.row);
        AutoLabel *meaning = label(QStringLiteral("LC_%1").arg(m.row), caption, 136, m.top, 0, 0);
        if (m.style == Style::Bold)
            meaning->setFont(uiFont(13, true));
        else if (m.style == Style::Grey)
            setTextColor(meaning, Qt::gray);
        // The hint keeps the design caption; only the caption changes per type.
        setHint(meaning, caption);
        LC[m.row] = meaning;
    }

    const QPoint smPlaces[7] = {{413, 101}, {318, 136}, {317, 185}, {317, 250}, {317, 298}, {317, 346}, {317, 405}};
    for (int i = 0; i < 7; ++i) {
        AutoLabel *explanation = label(QStringLiteral("SM_%1").arg(i), QStringLiteral("SM_%1").arg(i), smPlaces[i].x(),
                                       smPlaces[i].y(), 0, 0);
        explanation->setFont(uiFont(16));
        setTextColor(explanation, Qt::blue);
        SM.append(explanation);
    }

    centreOnDesktop(this);
}

void TF_CMD_Memo::fitLabels()
{
    if (m_labelsFitted)
        return;
    m_labelsFitted = true;
    for (AutoLabel *l : std::as_const(m_labels))
        l->setFitDeferred(false);
    for (int n = 1; n <= 18; ++n) {
        levelWithFields(LB.at(n - 1), eCmd.at(n - 1), eCmd.at(n - 1));
        if (AutoLabel *meaning = LC.at(n)) {
            const bool pair = n == 3 || n == 5 || n == 14;
            levelWithFields(meaning, eCmd.at(n - 1), eCmd.at(pair ? n : n - 1));
        }
    }
    // The explanations by the row or pair they explain: SM_0 the command (row 2),
    // SM_1 rows 3-4, SM_2 rows 5-6, SM_3 row 8, SM_4 row 10, SM_5 row 12, SM_6 rows 14-15.
    const int smRows[7][2] = {{2, 2}, {3, 4}, {5, 6}, {8, 8}, {10, 10}, {12, 12}, {14, 15}};
    for (int i = 0; i < 7; ++i)
        levelWithFields(SM.at(i), eCmd.at(smRows[i][0] - 1), eCmd.at(smRows[i][1] - 1));
}

void TF_CMD_Memo::showFor(const QString &text)
{
    edt_CMD->setText(text);
    edt_CMD->setCursorPosition(0);
    exec();
}

void TF_CMD_Memo::showEvent(QShowEvent *e)
{
    FormShow();
    QDialog::showEvent(e);
}

void TF_CMD_Memo::FormShow()
{
    fitLabels();
    const CmdExplanation x = explainCommand(edt_CMD->text(), pub.pub_ModeType, pub);
    setWindowTitle(x.title);
    SM_ModeType->setText(x.typeCaption);
    LC[8]->setText(x.powerCaption);
    LC[10]->setText(x.baudCaption);
    LC[12]->setText(x.channelCaption);
    if (x.hideIdAndUserData) {
        LC[3]->hide();
        SM[1]->hide();
        LC[14]->hide();
        SM[6]->hide();
    }
    for (int n = 0; n < 18; ++n) {
        eCmd[n]->setText(x.byteTexts.at(n));
        setHint(eCmd[n], x.byteHints.at(n));
    }
    for (int i = 0; i < 7; ++i)
        SM[i]->setText(x.explanations.at(i));
}

void TF_CMD_Memo::FormKeyPress(QChar key)
{
    if (key == QChar(13))
        focusNextPrevChild(true);
}

bool TF_CMD_Memo::eventFilter(QObject *watched, QEvent *event)
{
    // The window sees each key before the byte field that has the focus; the field
    // still receives it afterwards.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            FormKeyPress(QChar(13));
        else if (!key->text().isEmpty())
            FormKeyPress(key->text().at(0));
    }
    return QDialog::eventFilter(watched, event);
}
