#include "core/TextFile.h"

#include "core/AppError.h"
#include "platform/FilePlatform.h"
#include "platform/GbkCodec.h"

#include <QFileInfo>
#include <QStringTokenizer>
#include <QThread>

#include <atomic>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// GBK keeps the ASCII range as it is, so a text of ASCII only (hex texts, the
// configuration file as it is normally written) needs no converter.
bool isAscii(QStringView text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

bool appendByTable(QByteArray &out, QStringView line);

} // namespace

bool isAscii(const QByteArray &bytes)
{
    for (const char b : bytes)
        if (uchar(b) >= 0x80)
            return false;
    return true;
}

QByteArray toGbk(const QString &text)
{
    if (isAscii(text))
        return text.toLatin1();
    QByteArray byTable;
    if (appendByTable(byTable, text))
        return byTable;
    std::optional<QByteArray> out = GbkCodec::encode(text);
    if (!out) // no GBK converter on this system: keep the text readable
        return text.toLocal8Bit();
    return *out;
}

QString fromGbk(const QByteArray &bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    std::optional<QString> out = GbkCodec::decode(bytes);
    if (!out)
        return QString::fromLocal8Bit(bytes);
    return *out;
}

void replaceFile(const QString &path, const QByteArray &data, const QString &failureText)
{
    const QString reason = FilePlatform::replace(path, data);
    if (!reason.isEmpty())
        throw AppError(failureText.arg(path, reason));
}

namespace {

// GBK of each character of the basic plane that is no surrogate, as the converter
// gives it for that character alone: up to two bytes and their count, or kComplex
// where that does not hold. GBK has no shift states, so a line converted character
// by character is the line converted as a whole. Filled as characters come; a race
// between threads stores the same value twice.
constexpr quint32 kComplex = 0xFFFFFFFFu;
std::atomic<quint32> g_gbk[0x10000];

quint32 gbkOf(char16_t u)
{
    quint32 e = g_gbk[u].load(std::memory_order_relaxed);
    if (e != 0)
        return e;
    bool lossy = false;
    const std::optional<QByteArray> b = GbkCodec::encode(QStringView(&u, 1), &lossy);
    if (!b || lossy || b->isEmpty() || b->size() > 2)
        e = kComplex;
    else
        e = quint32(b->size()) << 16 | quint32(uchar(b->at(0))) << 8 | (b->size() > 1 ? uchar(b->at(1)) : 0u);
    g_gbk[u].store(e, std::memory_order_relaxed);
    return e;
}

// Copies the ASCII characters at the start of src, at most n, as bytes to dst; how
// many they were. Log and traffic lines are ASCII but for a few characters.
qsizetype copyAscii(const char16_t *src, qsizetype n, char *dst)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128())) != 0xFFFF)
            break;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + i), _mm_packus_epi16(v, v));
    }
#endif
    for (; i < n && src[i] < 0x80; ++i)
        dst[i] = char(src[i]);
    return i;
}

// Appends line in GBK character by character; false, with nothing appended, for a
// line with a surrogate or a character the table cannot give.
bool appendByTable(QByteArray &out, QStringView line)
{
    const qsizetype start = out.size();
    out.resize(start + 2 * line.size()); // at most two bytes a character
    char *d = out.data() + start;
    const char16_t *s = line.utf16();
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype ascii = copyAscii(s + i, n - i, d);
        d += ascii;
        i += ascii;
        if (i == n)
            break;
        const char16_t u = s[i];
        const quint32 e = QChar::isSurrogate(u) ? kComplex : gbkOf(u);
        if (e == kComplex) {
            out.resize(start);
            return false;
        }
        *d++ = char(e >> 8);
        if ((e >> 16) == 2)
            *d++ = char(e);
    }
    out.resize(d - out.constData());
    return true;
}

// Appends line and CR LF in GBK, exactly as toGbk converts the line.
void appendGbkLine(QByteArray &out, QStringView line)
{
    if (!appendByTable(out, line))
        out += toGbk(line.toString());
    out += "\r\n";
}

} // namespace

void appendGbkLines(QByteArray &out, const QStringList &lines, qsizetype from, qsizetype to, QList<qsizetype> *ends)
{
    for (qsizetype i = from; i < to; ++i) {
        appendGbkLine(out, lines.at(i));
        if (ends)
            ends->append(out.size());
    }
}

QByteArray gbkLines(const QStringList &lines)
{
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    QByteArray data;
    data.reserve(size + size / 16 + 8192);
    appendGbkLines(data, lines, 0, lines.size());
    return data;
}

namespace {

// The characters that end a line in a text document's own text, besides '\n': the
// paragraph and line separators and the frame marks.
bool endsLine(char16_t u)
{
    return u == u'\n' || u == QChar::ParagraphSeparator || u == QChar::LineSeparator || u == 0xFDD0 || u == 0xFDD1;
}

// The lines of text, each in GBK and ended by CR LF, taken as a text document's plain
// text gives them: every separator ends a line, a no-break space is a space.
QByteArray gbkPart(QStringView text)
{
    QString plain = text.toString();
    for (QChar &c : plain) {
        if (endsLine(c.unicode()))
            c = QLatin1Char('\n');
        else if (c == QChar::Nbsp)
            c = QLatin1Char(' ');
    }
    QByteArray data;
    data.reserve(plain.size() + plain.size() / 16 + 8192);
    for (const QStringView line : QStringTokenizer(plain, u'\n'))
        appendGbkLine(data, line);
    return data;
}

} // namespace

QByteArray gbkTextLines(const QString &text, int maxParts)
{
    if (text.isEmpty())
        return QByteArray();
    // A long text is cut at line ends into parts converted side by side; each line is
    // converted on its own anyway, so the parts joined are the whole.
    constexpr qsizetype kPartChars = 1 << 20;
    const int cores = maxParts > 0 ? maxParts : qMax(1, QThread::idealThreadCount());
    const int parts = int(qBound(qsizetype(1), text.size() / kPartChars, qsizetype(cores)));
    QList<QStringView> views;
    qsizetype from = 0;
    for (int i = 1; i < parts; ++i) {
        qsizetype end = qMax(from, text.size() * i / parts);
        while (end < text.size() && !endsLine(text.at(end).unicode()))
            ++end;
        if (end >= text.size())
            break;
        views.append(QStringView(text).mid(from, end - from)); // its lines, without the last end
        from = end + 1;
    }
    views.append(QStringView(text).mid(from));
    QList<QByteArray> out(views.size());
    // A part whose thread cannot start is converted here, after the first.
    std::vector<std::thread> workers;
    QList<qsizetype> here{0};
    for (qsizetype i = 1; i < views.size(); ++i) {
        try {
            workers.emplace_back([&, i] { out[i] = gbkPart(views.at(i)); });
        } catch (const std::system_error &) {
            here.append(i);
        }
    }
    for (const qsizetype i : std::as_const(here))
        out[i] = gbkPart(views.at(i));
    for (std::thread &w : workers)
        w.join();
    if (out.size() == 1)
        return out.first();
    qsizetype size = 0;
    for (const QByteArray &b : out)
        size += b.size();
    QByteArray data;
    data.reserve(size);
    for (const QByteArray &b : out)
        data += b;
    return data;
}

namespace {

void writeGbk(const QString &path, const std::function<QByteArray()> &data)
{
    if (QFileInfo(path).isDir())
        throw AppError(QStringLiteral("无法写入文件 %1：这是一个文件夹").arg(path));
    replaceFile(path, data(), QStringLiteral("无法写入文件 %1：%2"));
}

} // namespace

void writeGbkLines(const QString &path, const QStringList &lines)
{
    writeGbk(path, [&] { return gbkLines(lines); });
}

void writeGbkTextLines(const QString &path, const QString &text)
{
    writeGbk(path, [&] { return gbkTextLines(text); });
}
