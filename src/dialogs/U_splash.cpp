#include "U_splash.h"

#include <QTimer>

TF_splash::TF_splash(QWidget *parent) : QWidget(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("F_splash"));
    setWindowTitle(QStringLiteral("F_splash"));
    resize(375, 86);
    M1 = new QTimer(this);
    M1->setObjectName(QStringLiteral("M1"));
    M1->setInterval(30);
    connect(M1, &QTimer::timeout, this, &TF_splash::M1Timer);
}

void TF_splash::M1Timer()
{
}
