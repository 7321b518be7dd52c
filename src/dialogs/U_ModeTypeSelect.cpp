#include "dialogs/U_ModeTypeSelect.h"

#include "controls/Widgets.h"
#include "core/Pub.h"
#include "dialogs/DialogParts.h"
#include "profiles/ModuleTypes.h"

#include <QGuiApplication>
#include <QStyleHints>

namespace {

AutoLabel *typeCaption(const QString &name, const QString &text, QWidget *parent, int x, int y, int w, int h)
{
    auto *label = new AutoLabel(name, text, parent, x, y, w, h, false);
    QFont f = uiFont(16, true);
    f.setFamily(QStringLiteral("新宋体"));
    label->setFont(f);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(p);
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

TF_ModeTypeSelect::TF_ModeTypeSelect(Pub &shared, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), pub(shared)
{
    setObjectName(QStringLiteral("F_ModeTypeSelect"));
    setWindowTitle(QStringLiteral("模块类型选择"));
    setFont(uiFont(16));
    // The button-face colour is see-through: the window itself paints nothing, so
    // only the white panel with its outline is seen.
    setAttribute(Qt::WA_TranslucentBackground);

    img3 = new Picture(QStringLiteral("img3"), QStringLiteral("type_panel.svg"), this, 0, 0, 457, 305);
    img3->setEnabled(false);
    setHint(img3, QStringLiteral("先选择模块类型"));
    shp1 = new Shape(QStringLiteral("shp1"), this, 0, 0, 425, 185, Qt::black, Qt::white);
    SM_2 = typeCaption(QStringLiteral("SM_2"), QStringLiteral("QD_47A"), this, 80, 16, 54, 16);
    SM_1 = typeCaption(QStringLiteral("SM_1"), QStringLiteral("星KV"), this, 304, 16, 89, 16);

    img2 = new Picture(QStringLiteral("img2"), QStringLiteral("module_QD_47A.svg"), this, 72, 38, 81, 124);
    img2->setCursor(Qt::PointingHandCursor);
    setHint(img2, QStringLiteral("点击选择（QD_47A）模块"));
    describePicture(img2, QStringLiteral("QD_47A模块图片"));
    connect(img2, &Picture::clicked, this, &TF_ModeTypeSelect::img2Click);
    connect(img2, &Picture::doubleClicked, this, &TF_ModeTypeSelect::img2DblClick);

    img1 = new Picture(QStringLiteral("img1"), QStringLiteral("module_KVL.svg"), this, 288, 38, 81, 124);
    img1->setCursor(Qt::PointingHandCursor);
    setHint(img1, QStringLiteral("点击选择（星KV）模块"));
    describePicture(img1, QStringLiteral("星KV模块图片"));
    connect(img1, &Picture::clicked, this, &TF_ModeTypeSelect::img1Click);

    m_close.setSingleShot(true);
    connect(&m_close, &QTimer::timeout, this, [this] {
        if (isVisible())
            accept();
    });
    setFixedWindowSize(this, shp1->size());
}

void TF_ModeTypeSelect::showEvent(QShowEvent *e)
{
    FormShow();
    QDialog::showEvent(e);
}

void TF_ModeTypeSelect::FormShow()
{
    shp1->move(0, 0);
    setFixedWindowSize(this, shp1->size());
    centreOnDesktop(this);
    m_close.stop();
}

void TF_ModeTypeSelect::choose(const QString &type)
{
    // The rest of a double-click, or a click meanwhile, changes nothing: the first
    // click has chosen.
    if (m_close.isActive())
        return;
    pub.pub_ModeType = type;
    // The second press of a double-click comes within this time after the first
    // press, so it lands here; its release goes to the window that got the press.
    m_close.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void TF_ModeTypeSelect::img2Click()
{
    choose(ModeType::QD_47A);
}

void TF_ModeTypeSelect::img2DblClick()
{
    choose(ModeType::QD_47A);
}

void TF_ModeTypeSelect::img1Click()
{
    choose(ModeType::KV);
}
