#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// GBK by the system's own converter: Qt's (ICU) on Linux and macOS, code page 936 of
// Windows there (Qt built without ICU has no GBK). Both give GBK as Windows has it:
// 0x80 is the euro sign, U+2588 is A8 80.
namespace GbkCodec {

// The text in GBK; a character GBK lacks becomes '?' and sets *lossy. Nothing when
// there is no converter on this system.
std::optional<QByteArray> encode(QStringView text, bool *lossy = nullptr);
// The GBK bytes as text; a byte sequence that is no GBK becomes U+FFFD or the
// character the system maps it to. Nothing when there is no converter.
std::optional<QString> decode(QByteArrayView bytes);

} // namespace GbkCodec
