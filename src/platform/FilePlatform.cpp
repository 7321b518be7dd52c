/*
 * Builds the shared refusal texts and moves held files between objects, leaving both usable.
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

// ---------------------------------------------------------------- a held file

HeldFile::HeldFile() : d(newData()) {}
HeldFile::HeldFile(HeldFile &&other) noexcept : d(std::move(other.d))
{
    // close() and isOpen() read d unchecked, so the moved-from object gets fresh, closed data.
    other.d = newData();
}
HeldFile &HeldFile::operator=(HeldFile &&other) noexcept
{
    if (this != &other) {
        // On POSIX, deleting the old Data alone would leave its descriptor open.
        close();
        d = std::move(other.d);
        other.d = newData();
    }
    return *this;
}
HeldFile::~HeldFile()
{
    if (d)
        close();
}

} // namespace FilePlatform
