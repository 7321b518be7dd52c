#include "core/IniFile.h"

#include "core/AppError.h"
#include "core/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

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
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\''))
        && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

} // namespace

IniFile::Parsed IniFile::load(bool *exists) const
{
    Parsed p;
    QFile f(m_path);
    *exists = f.exists();
    if (!f.open(QIODevice::ReadOnly))
        return p;
    QByteArray data = f.readAll();
    if (data.startsWith(kUtf8Bom)) {
        p.utf8 = true;
        p.bom = kUtf8Bom;
        data.remove(0, kUtf8Bom.size());
    }
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype nl = data.indexOf('\n', start);
        Line line;
        if (nl < 0) {
            line.raw = data.mid(start);
            start = data.size();
        } else {
            line.raw = data.mid(start, nl - start);
            line.eol = "\n";
            if (line.raw.endsWith('\r')) {
                line.raw.chop(1);
                line.eol = "\r\n";
            }
            start = nl + 1;
        }
        p.lines.append(line);
    }
    return p;
}

QString IniFile::decode(const Parsed &p, const QByteArray &raw) const
{
    return p.utf8 ? QString::fromUtf8(raw) : fromGbk(raw);
}

QByteArray IniFile::encode(const Parsed &p, const QString &text) const
{
    return p.utf8 ? text.toUtf8() : toGbk(text);
}

int IniFile::findSection(const Parsed &p, const QString &section) const
{
    for (int i = 0; i < p.lines.size(); ++i) {
        const std::optional<QString> name = sectionName(decode(p, p.lines.at(i).raw));
        if (name && sameName(*name, section))
            return i;
    }
    return -1;
}

int IniFile::findKey(const Parsed &p, int sectionLine, const QString &key, int *lastLine, QString *value) const
{
    *lastLine = sectionLine;
    for (int i = sectionLine + 1; i < p.lines.size(); ++i) {
        const QString text = decode(p, p.lines.at(i).raw);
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

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    bool exists = false;
    const Parsed p = load(&exists);
    const int s = findSection(p, section);
    if (s < 0)
        return defaultValue;
    int last = 0;
    QString value;
    if (findKey(p, s, key, &last, &value) < 0)
        return defaultValue;
    return value;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    bool exists = false;
    Parsed p = load(&exists);
    const QByteArray crlf("\r\n");
    const int s = findSection(p, section);
    if (s < 0) {
        if (!p.lines.isEmpty() && p.lines.last().eol.isEmpty() && !p.lines.last().raw.isEmpty())
            p.lines.last().eol = crlf;
        else if (!p.lines.isEmpty() && p.lines.last().raw.isEmpty() && p.lines.last().eol.isEmpty())
            p.lines.removeLast(); // nothing after the last line break
        p.lines.append({encode(p, QLatin1Char('[') + section + QLatin1Char(']')), crlf});
        p.lines.append({encode(p, key + QLatin1Char('=') + value), crlf});
    } else {
        int last = s;
        const int k = findKey(p, s, key, &last, nullptr);
        if (k >= 0) {
            Line &line = p.lines[k];
            const int eq = line.raw.indexOf('=');
            line.raw = line.raw.left(eq + 1) + encode(p, value);
        } else {
            if (p.lines.at(last).eol.isEmpty())
                p.lines[last].eol = crlf;
            p.lines.insert(last + 1, {encode(p, key + QLatin1Char('=') + value), crlf});
        }
    }

    QByteArray out = p.bom;
    for (const Line &line : std::as_const(p.lines))
        out += line.raw + line.eol;

    if (QFileInfo(m_path).isDir())
        throw AppError(QStringLiteral("无法写入配置文件 %1：同名的文件夹已存在").arg(m_path));
    QSaveFile f(m_path);
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        throw AppError(QStringLiteral("无法写入配置文件 %1：%2").arg(m_path, f.errorString()));
}
