/*
 * Converts text to GBK and back with a fresh Qt converter per call, so no state passes from one
 * call to the next.
 */
#include "platform/GbkCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace GbkCodec {

std::optional<QByteArray> encode(QStringView text, bool *lossy)
{
    QStringEncoder enc("GBK");
    if (!enc.isValid())
        return std::nullopt;
    QByteArray out = enc.encode(text);
    // Left unset when there is no converter.
    if (lossy)
        *lossy = enc.hasError();
    return out;
}

std::optional<QString> decode(QByteArrayView bytes)
{
    QStringDecoder dec("GBK");
    if (!dec.isValid())
        return std::nullopt;
    QString out = dec.decode(bytes);
    return out;
}

} // namespace GbkCodec
