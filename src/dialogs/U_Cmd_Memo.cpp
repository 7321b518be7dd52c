#include "U_Cmd_Memo.h"

#include "Pub.h"

TF_CMD_Memo::TF_CMD_Memo(const Pub &pub, QWidget *parent) : QDialog(parent), pub(pub)
{
    setObjectName(QStringLiteral("F_CMD_Memo"));
    setWindowTitle(QStringLiteral("命令字解析"));
}

void TF_CMD_Memo::showFor(const QString &)
{
    exec();
}
