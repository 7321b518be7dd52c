/*
 * Supplies refusal texts without touching the system; the size limit appears in bytes.
 */
#include "platform/FilePlatform.h"

namespace FilePlatform {

QString notRegularText()
{
    return QStringLiteral("这不是普通文件（可能是文件夹、管道或设备）");
}

QString tooLargeText(qint64 maxBytes)
{
    return QStringLiteral("文件过大（超过%1字节）").arg(maxBytes);
}

} // namespace FilePlatform
