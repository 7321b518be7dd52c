#include "core/TextFile.h"

#include "core/AppError.h"
#include "core/FilePlatform.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

QByteArray toGbk(const QString &text)
{
    QStringEncoder enc("GBK");
    QByteArray out = enc.encode(text);
    if (!enc.isValid()) // no GBK codec on this platform: keep the text readable
        return text.toLocal8Bit();
    return out;
}

QString fromGbk(const QByteArray &bytes)
{
    QStringDecoder dec("GBK");
    QString out = dec.decode(bytes);
    if (!dec.isValid())
        return QString::fromLocal8Bit(bytes);
    return out;
}

void replaceFile(const QString &path, const QByteArray &data, const QString &failureText)
{
    const QString reason = FilePlatform::replace(path, data);
    if (!reason.isEmpty())
        throw AppError(failureText.arg(path, reason));
}

QByteArray gbkLines(const QStringList &lines)
{
    QByteArray data;
    for (const QString &line : lines) {
        data += toGbk(line);
        data += "\r\n";
    }
    return data;
}

void writeGbkLines(const QString &path, const QStringList &lines)
{
    if (QFileInfo(path).isDir())
        throw AppError(QStringLiteral("无法写入文件 %1：这是一个文件夹").arg(path));
    replaceFile(path, gbkLines(lines), QStringLiteral("无法写入文件 %1：%2"));
}
