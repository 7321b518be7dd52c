#include "U_ModeTypeSelect.h"

#include "Pub.h"

TF_ModeTypeSelect::TF_ModeTypeSelect(Pub &pub, QWidget *parent) : QDialog(parent), pub(pub)
{
    setObjectName(QStringLiteral("F_ModeTypeSelect"));
    setWindowTitle(QStringLiteral("模块类型选择"));
}
