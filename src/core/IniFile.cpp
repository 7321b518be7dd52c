#include "core/IniFile.h"

#include "core/AppError.h"
#include "core/TextFile.h"
#include "platform/FilePlatform.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <optional>

namespace {

enum class Encoding { Gbk, Utf8, Utf16LE, Utf16BE };

struct Line {
    QByteArray raw; // the line's bytes without its terminator
    QByteArray eol; // the terminator's bytes, empty for a last line without one
    QString text;   // raw decoded, as the file was read
};

struct Parsed {
    Encoding encoding = Encoding::Gbk;
    QByteArray bom;
    QVector<Line> lines;
    QByteArray eol;  // the line end new lines get, in the file's encoding
    QByteArray tail; // an odd last byte of a UTF-16 file: kept at the very end
};

int unitSize(Encoding e)
{
    return e == Encoding::Utf16LE || e == Encoding::Utf16BE ? 2 : 1;
}

// Decodes every line with one decoder: setting one up costs far more than a line.
void decodeLines(Encoding e, QVector<Line> &lines)
{
    // GBK keeps ASCII as it is: a file of ASCII only, as the program writes it, needs
    // no converter at all.
    if (e == Encoding::Gbk
        && std::all_of(lines.cbegin(), lines.cend(), [](const Line &line) { return isAscii(line.raw); })) {
        for (Line &line : lines)
            line.text = QString::fromLatin1(line.raw);
        return;
    }
    QStringDecoder dec = e == Encoding::Gbk ? QStringDecoder("GBK")
        : e == Encoding::Utf8               ? QStringDecoder(QStringConverter::Utf8)
        : e == Encoding::Utf16LE            ? QStringDecoder(QStringConverter::Utf16LE)
                                            : QStringDecoder(QStringConverter::Utf16BE);
    for (Line &line : lines) {
        if (dec.isValid()) {
            dec.resetState();
            line.text = dec.decode(line.raw);
        } else { // no GBK codec on this platform
            line.text = fromGbk(line.raw);
        }
    }
}

QByteArray encode(Encoding e, const QString &text)
{
    switch (e) {
    case Encoding::Gbk:
        return toGbk(text);
    case Encoding::Utf8:
        return text.toUtf8();
    case Encoding::Utf16LE:
        return QStringEncoder(QStringConverter::Utf16LE).encode(text);
    case Encoding::Utf16BE:
        return QStringEncoder(QStringConverter::Utf16BE).encode(text);
    }
    return QByteArray();
}

Parsed parse(const QByteArray &content)
{
    Parsed p;
    QByteArray data = content;
    struct Mark {
        const char *bytes;
        Encoding encoding;
    };
    for (const Mark &m : {Mark{"\xEF\xBB\xBF", Encoding::Utf8}, Mark{"\xFF\xFE", Encoding::Utf16LE},
                          Mark{"\xFE\xFF", Encoding::Utf16BE}}) {
        if (data.startsWith(m.bytes)) {
            p.encoding = m.encoding;
            p.bom = QByteArray(m.bytes);
            data.remove(0, p.bom.size());
            break;
        }
    }

    // Lines are cut at code units, so the bytes of a UTF-16 character never split a line.
    const int u = unitSize(p.encoding);
    const qsizetype units = data.size() / u;
    p.tail = data.mid(units * u);
    data.truncate(units * u);
    auto unit = [&](qsizetype i) -> char16_t {
        const auto *b = reinterpret_cast<const uchar *>(data.constData()) + i * u;
        if (u == 1)
            return b[0];
        return p.encoding == Encoding::Utf16LE ? char16_t(b[0] | (b[1] << 8)) : char16_t((b[0] << 8) | b[1]);
    };
    bool hasLf = false;
    for (qsizetype i = 0; i < units && !hasLf; ++i)
        hasLf = unit(i) == u'\n';
    const char16_t cut = hasLf ? u'\n' : u'\r';

    qsizetype crlf = 0, lf = 0, cr = 0;
    int first = 0; // 1 CR LF, 2 LF, 3 CR: the first line end, for a tie
    qsizetype start = 0;
    for (qsizetype i = 0; i < units; ++i) {
        if (unit(i) != cut)
            continue;
        qsizetype end = i;
        int kind = 3;
        if (hasLf) {
            kind = 2;
            if (end > start && unit(end - 1) == u'\r') {
                --end;
                kind = 1;
            }
        }
        (kind == 1 ? crlf : kind == 2 ? lf : cr)++;
        if (first == 0)
            first = kind;
        p.lines.append({data.mid(start * u, (end - start) * u), data.mid(end * u, (i + 1 - end) * u), QString()});
        start = i + 1;
    }
    if (start * u < data.size())
        p.lines.append({data.mid(start * u), QByteArray(), QString()});
    decodeLines(p.encoding, p.lines);

    const qsizetype most = qMax(crlf, qMax(lf, cr));
    int kind = 1;
    if (most > 0) {
        const qsizetype counts[] = {0, crlf, lf, cr};
        kind = counts[first] == most ? first : crlf == most ? 1 : lf == most ? 2 : 3;
    }
    p.eol = encode(p.encoding,
                   kind == 1       ? QStringLiteral("\r\n")
                       : kind == 2 ? QStringLiteral("\n")
                                   : QStringLiteral("\r"));
    return p;
}

bool sameName(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Section name of a line such as "[POPSetup]"; nothing for other lines.
std::optional<QString> sectionName(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return std::nullopt;
    const int close = t.indexOf(QLatin1Char(']'));
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

bool isBlankOrComment(const QString &line)
{
    const QString t = line.trimmed();
    return t.isEmpty() || t.startsWith(QLatin1Char(';'));
}

QString unquote(const QString &v)
{
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\'')) && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

// Index of the section line, or -1.
int findSection(const Parsed &p, const QString &section)
{
    for (int i = 0; i < p.lines.size(); ++i) {
        const std::optional<QString> name = sectionName(p.lines.at(i).text);
        if (name && sameName(*name, section))
            return i;
    }
    return -1;
}

// Index of the key line within the section starting after sectionLine, or -1;
// lastLine receives the last non-blank line of the section.
int findKey(const Parsed &p, int sectionLine, const QString &key, int *lastLine, QString *value)
{
    *lastLine = sectionLine;
    for (int i = sectionLine + 1; i < p.lines.size(); ++i) {
        const QString &text = p.lines.at(i).text;
        if (sectionName(text))
            break;
        if (isBlankOrComment(text))
            continue;
        *lastLine = i;
        const int eq = text.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (sameName(text.left(eq), key)) {
            if (value)
                *value = unquote(text.mid(eq + 1).trimmed());
            return i;
        }
    }
    return -1;
}

// Byte offset of the first '=' of a line, found by code units: in GBK and UTF-8 no
// byte of another character is 0x3D, in UTF-16 no unit of another character is 0x003D.
qsizetype equalsAt(const Parsed &p, const QByteArray &raw)
{
    if (unitSize(p.encoding) == 1)
        return raw.indexOf('=');
    const char hi = 0, lo = '=';
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
        const char a = raw.at(i), b = raw.at(i + 1);
        if (p.encoding == Encoding::Utf16LE ? (a == lo && b == hi) : (a == hi && b == lo))
            return i;
    }
    return -1;
}

QString writeFailure()
{
    return QStringLiteral("无法写入配置文件 %1：%2");
}

} // namespace

QString IniFile::valueIn(const QByteArray &content, const QString &section, const QString &key,
                         const QString &defaultValue)
{
    const Parsed p = parse(content);
    const int s = findSection(p, section);
    if (s < 0)
        return defaultValue;
    int last = 0;
    QString value;
    if (findKey(p, s, key, &last, &value) < 0)
        return defaultValue;
    return value;
}

QStringList IniFile::keysOutsideSections(const QByteArray &content)
{
    const Parsed p = parse(content);
    QStringList keys;
    for (const Line &line : p.lines) {
        if (sectionName(line.text))
            break;
        if (isBlankOrComment(line.text))
            continue;
        const qsizetype eq = line.text.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.text.left(eq).trimmed();
        if (!std::any_of(keys.cbegin(), keys.cend(), [&](const QString &k) { return sameName(k, key); }))
            keys.append(key);
    }
    return keys;
}

QByteArray IniFile::withValue(const QByteArray &content, const QString &section, const QString &key,
                              const QString &value)
{
    Parsed p = parse(content);
    const int s = findSection(p, section);
    if (s < 0) {
        if (!p.lines.isEmpty() && p.lines.last().eol.isEmpty())
            p.lines.last().eol = p.eol;
        p.lines.append({encode(p.encoding, QLatin1Char('[') + section + QLatin1Char(']')), p.eol, QString()});
        p.lines.append({encode(p.encoding, key + QLatin1Char('=') + value), p.eol, QString()});
    } else {
        int last = s;
        const int k = findKey(p, s, key, &last, nullptr);
        if (k >= 0) {
            Line &line = p.lines[k];
            const qsizetype eq = equalsAt(p, line.raw);
            line.raw = line.raw.left(eq) + encode(p.encoding, QStringLiteral("=") + value);
        } else {
            if (p.lines.at(last).eol.isEmpty())
                p.lines[last].eol = p.eol;
            p.lines.insert(last + 1, {encode(p.encoding, key + QLatin1Char('=') + value), p.eol, QString()});
        }
    }

    QByteArray out = p.bom;
    for (const Line &line : std::as_const(p.lines))
        out += line.raw + line.eol;
    return out + p.tail;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const FilePlatform::ReadResult r = FilePlatform::readRegular(m_path, kMaxFileBytes);
    if (r.outcome != FilePlatform::ReadResult::Outcome::Read)
        return defaultValue; // missing, or unreadable: the defaults stand
    return valueIn(r.data, section, key, defaultValue);
}

QStringList IniFile::keysOutsideSections() const
{
    const FilePlatform::ReadResult r = FilePlatform::readRegular(m_path, kMaxFileBytes);
    if (r.outcome != FilePlatform::ReadResult::Outcome::Read)
        return {};
    return keysOutsideSections(r.data);
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    writeStrings(section, {{key, value}});
}

void IniFile::writeStrings(const QString &section, const QVector<QPair<QString, QString>> &values)
{
    if (values.isEmpty())
        return;
    if (QFileInfo(m_path).isDir())
        throw AppError(QStringLiteral("无法写入配置文件 %1：同名的文件夹已存在").arg(m_path));
    using Outcome = FilePlatform::ReadResult::Outcome;
    const FilePlatform::ReadResult r = FilePlatform::readRegular(m_path, kMaxFileBytes);
    // A file that could not be read is never overwritten: its content would be lost.
    if (r.outcome != Outcome::Read && r.outcome != Outcome::Missing)
        throw AppError(writeFailure().arg(m_path, r.reason));
    QByteArray content = r.data;
    for (const auto &[key, value] : values)
        content = withValue(content, section, key, value);
    // A file that already holds these bytes is left as it is: no temporary file, no
    // sync, no rename (tens of milliseconds on a USB stick) at every start.
    if (r.outcome == Outcome::Read && content == r.data)
        return;
    replaceFile(m_path, content, writeFailure());
}
