#include "dialogs/U_Help.h"

#include "controls/Widgets.h"
#include "core/Pub.h"
#include "dialogs/DialogParts.h"
#include "profiles/ModuleTypes.h"
#include "serial/PortNames.h"

#include <QLabel>

TF_Help::TF_Help(const Pub &shared, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      pub(shared)
{
    setObjectName(QStringLiteral("F_Help"));
    setWindowTitle(QStringLiteral("模块设置接线提示"));
    setFont(uiFont(16));

    // Drawn at their own sizes from the top-left corner, never stretched.
    img1 = new Picture(QStringLiteral("img1"), QStringLiteral("help_wiring.svg"), this, 0, 0, 519, 474, false);
    img2 = new Picture(QStringLiteral("img2"), QStringLiteral("help_QD_47A.svg"), this, 0, 0, 519, 474, false);
    img3 = new Picture(QStringLiteral("img3"), QStringLiteral("help_KVL.svg"), this, 0, 0, 519, 414, false);
    img4 = new Picture(QStringLiteral("img4"), QStringLiteral("help_KV.svg"), this, 0, 0, 519, 414, false);
    describePicture(img1, QStringLiteral("模块接线示意图"));
    describePicture(img2, QStringLiteral("QD_47A模块的指示灯和引脚"));
    describePicture(img3, QStringLiteral("星KVL模块的指示灯和引脚"));
    describePicture(img4, QStringLiteral("星KV模块的指示灯和引脚"));
    connect(img1, &Picture::clicked, this, &TF_Help::img1Click);
    connect(img2, &Picture::clicked, this, &TF_Help::img2Click);
    connect(img3, &Picture::clicked, this, &TF_Help::img3Click);
    connect(img4, &Picture::clicked, this, &TF_Help::img4Click);

    FormCreate();
}

void TF_Help::FormCreate()
{
    // A picture sizes itself to its drawing; the element's design size stands in
    // should a drawing be missing.
    const auto ownSize = [](Picture *p) {
        const QSize s = p->pictureSize();
        return s.isValid() && !s.isEmpty() ? s : p->size();
    };
    img1->setGeometry(QRect(QPoint(0, 0), ownSize(img1)));

    // The window's client area is exactly the diagram; the frame and the title bar
    // are the platform's and come on top of it. On Windows the driver's hint can stand
    // under the diagram (setDriverHintShown): without the driver there is no COM port
    // to wire.
    const QSize client = img1->size();
    if (hostPortPlatform() == PortPlatform::Windows) {
        m_driverHint = new QLabel(adapterDriverHint(), this);
        m_driverHint->setObjectName(QStringLiteral("lblDriverHint"));
        m_driverHint->setFont(uiFont(12));
        m_driverHint->setWordWrap(true);
        m_driverHint->setContentsMargins(8, 4, 8, 6);
        m_driverHint->setFixedWidth(client.width());
        m_driverHint->setGeometry(0, client.height(), client.width(), m_driverHint->heightForWidth(client.width()));
        m_driverHint->hide();
    }
    setFixedWindowSize(this, client);

    img2->setGeometry(0, 0, img1->width(), img1->height());
    img3->setGeometry(QRect(QPoint(0, 0), ownSize(img3)));
    img4->setGeometry(QRect(QPoint(0, 0), ownSize(img4)));

    img1->show();
    img2->hide();
    img3->hide();
    img4->hide();

    centreOnDesktop(this);
}

void TF_Help::setDriverHintShown(bool shown)
{
    if (!m_driverHint)
        return;
    m_driverHint->setVisible(shown);
    img1->setToolTip(shown ? adapterDriverHint() : QString());
    setFixedSize(img1->width(), img1->height() + (shown ? m_driverHint->height() : 0));
}

void TF_Help::img1Click()
{
    if (pub.pub_ModeType == ModeType::QD_47A) {
        img2->show();
        img1->hide();
    }
    if (pub.pub_ModeType == ModeType::KVL) {
        img3->show();
        img1->hide();
    }
    if (pub.pub_ModeType == ModeType::KV) {
        img4->show();
        img1->hide();
    }
}

void TF_Help::img2Click()
{
    img1->show();
    img2->hide();
}

void TF_Help::img3Click()
{
    img1->show();
    img3->hide();
}

void TF_Help::img4Click()
{
    img1->show();
    img4->hide();
}
