#include "core/TextFile.h"

#include "core/AppError.h"
#include "core/FilePlatform.h"

#include <QFileInfo>
#include <QStringTokenizer>
#include <QThread>
#include <QStringDecoder>
#include <QStringEncoder>

#include <functional>
#include <thread>
#include <vector>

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
    QStringEncoder enc("GBK");
    QByteArray out = enc.encode(text);
    if (!enc.isValid()) // no GBK codec on this platform: keep the text readable
        return text.toLocal8Bit();
    return out;
}

QString fromGbk(const QByteArray &bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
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

namespace {

// The two marks of the traffic list's reply lines, as GBK has them.
constexpr char16_t kFullBlock = 0x2588;   // A8 80
constexpr char16_t kWhiteSquare = 0x25A1; // A1 F5

// Appends line in GBK when it holds only ASCII and the two marks, which are copied
// byte for byte (GBK keeps ASCII as it is); false, with nothing appended, otherwise.
bool appendPlainGbk(QByteArray &out, QStringView line)
{
    const qsizetype start = out.size();
    out.resize(start + 2 * line.size()); // at most two bytes a character
    char *d = out.data() + start;
    for (const QChar c : line) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            *d++ = char(u);
        } else if (u == kFullBlock) {
            *d++ = char(0xA8);
            *d++ = char(0x80);
        } else if (u == kWhiteSquare) {
            *d++ = char(0xA1);
            *d++ = char(0xF5);
        } else {
            out.resize(start);
            return false;
        }
    }
    out.resize(d - out.constData());
    return true;
}

// True where this platform's GBK gives the two marks the bytes copied above.
bool marksAsExpected()
{
    static const bool same = toGbk(QString(QChar(kFullBlock)) + QChar(kWhiteSquare)) == QByteArray("\xA8\x80\xA1\xF5");
    return same;
}

// Appends line and CR LF in GBK: copied where appendPlainGbk can, else converted on
// its own, exactly as toGbk converts one line.
void appendGbkLine(QByteArray &out, QStringView line, bool copy)
{
    if (!copy || !appendPlainGbk(out, line))
        out += toGbk(line.toString());
    out += "\r\n";
}

} // namespace

QByteArray gbkLines(const QStringList &lines)
{
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    QByteArray data;
    data.reserve(size + size / 16 + 8192);
    const bool copy = marksAsExpected();
    for (const QString &line : lines)
        appendGbkLine(data, line, copy);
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
QByteArray gbkPart(QStringView text, bool copy)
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
        appendGbkLine(data, line, copy);
    return data;
}

} // namespace

QByteArray gbkTextLines(const QString &text)
{
    if (text.isEmpty())
        return QByteArray();
    const bool copy = marksAsExpected();
    // A long text is cut at line ends into parts converted side by side; each line is
    // converted on its own anyway, so the parts joined are the whole.
    constexpr qsizetype kPartChars = 1 << 20;
    const int parts = int(qBound(qsizetype(1), text.size() / kPartChars, qsizetype(qMax(1, QThread::idealThreadCount()))));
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
    std::vector<std::thread> workers;
    for (qsizetype i = 1; i < views.size(); ++i)
        workers.emplace_back([&, i] { out[i] = gbkPart(views.at(i), copy); });
    out[0] = gbkPart(views.at(0), copy);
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
