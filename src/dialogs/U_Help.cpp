#include "U_Help.h"

#include "Pub.h"

TF_Help::TF_Help(const Pub &pub, QWidget *parent) : QDialog(parent), pub(pub)
{
    setObjectName(QStringLiteral("F_Help"));
    setWindowTitle(QStringLiteral("模块设置接线提示"));
}
