#include "platform/GbkCodec.h"

#include <windows.h>

namespace GbkCodec {

namespace {

constexpr UINT kGbk = 936;
// Converted in parts of this many characters or bytes, as the calls count in int.
constexpr qsizetype kPart = 1 << 24;

} // namespace

std::optional<QByteArray> encode(QStringView text, bool *lossy)
{
    if (lossy)
        *lossy = false;
    QByteArray out;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype n = qMin(kPart, text.size() - at);
        // A surrogate pair stays in one part.
        if (at + n < text.size() && QChar::isHighSurrogate(text.at(at + n - 1).unicode()))
            --n;
        const auto *src = reinterpret_cast<const wchar_t *>(text.utf16() + at);
        // No best fit: a character GBK lacks becomes the default '?' rather than a
        // look-alike, as Qt's converter does it.
        BOOL usedDefault = FALSE;
        const int bytes = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, src, int(n), nullptr, 0, nullptr, nullptr);
        if (bytes <= 0)
            return std::nullopt; // code page 936 not installed
        const qsizetype start = out.size();
        out.resize(start + bytes);
        WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, src, int(n), out.data() + start, bytes, nullptr, &usedDefault);
        if (usedDefault && lossy)
            *lossy = true;
        at += n;
    }
    if (text.isEmpty() && !IsValidCodePage(kGbk))
        return std::nullopt;
    return out;
}

std::optional<QString> decode(QByteArrayView bytes)
{
    QString out;
    qsizetype at = 0;
    while (at < bytes.size()) {
        qsizetype n = qMin(kPart, bytes.size() - at);
        // A part ends after a whole character: back up over a lead byte that would be
        // parted from its trail byte.
        if (at + n < bytes.size()) {
            qsizetype lead = 0;
            for (qsizetype i = at; i < at + n; ++i) {
                if (IsDBCSLeadByteEx(kGbk, BYTE(bytes.at(i))) && i + 1 < at + n)
                    ++i;
                else if (IsDBCSLeadByteEx(kGbk, BYTE(bytes.at(i))))
                    lead = 1;
            }
            n -= lead;
        }
        const char *src = bytes.data() + at;
        const int chars = MultiByteToWideChar(kGbk, 0, src, int(n), nullptr, 0);
        if (chars <= 0)
            return std::nullopt;
        const qsizetype start = out.size();
        out.resize(start + chars);
        MultiByteToWideChar(kGbk, 0, src, int(n), reinterpret_cast<wchar_t *>(out.data() + start), chars);
        at += n;
    }
    if (bytes.isEmpty() && !IsValidCodePage(kGbk))
        return std::nullopt;
    return out;
}

} // namespace GbkCodec
