#include "cli/CliOutput.h"

#include "cli/CliOptions.h"

#include <QJsonDocument>

CliOutput::CliOutput(bool json, std::FILE *out, std::FILE *err, CliLanguage language)
    : m_json(json), m_language(language), m_out(out), m_err(err)
{
}

QString CliOutput::spoken(const QString &text) const
{
    return m_language == CliLanguage::English ? inEnglish(text) : text;
}

QString terminalSafe(const QString &text)
{
    // Outside texts (a lock holder's name, a device's description, a version) may hold
    // control characters: on a terminal an escape sequence would retitle or clear it.
    // Each is shown as \xHH; line breaks and tabs stay.
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool control = (u < 0x20 && u != u'\n' && u != u'\t') || (u >= 0x7F && u <= 0x9F);
        if (control)
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Takes the lock itself, and a QMutex is not recursive by default, so write() repeats these two
// calls instead of calling here with the lock held.
void CliOutput::writeBytes(std::FILE *f, const QByteArray &bytes)
{
    const QMutexLocker lock(&m_lock);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fflush(f);
}

void CliOutput::write(std::FILE *f, const QByteArray &prefix, const QString &text)
{
    // The translation too under the lock: its patterns are shared.
    const QMutexLocker lock(&m_lock);
    const QByteArray bytes = prefix + terminalSafe(spoken(text)).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fflush(f);
}

void CliOutput::line(const QString &text)
{
    if (!m_json)
        write(m_out, QByteArray(), text);
}

void CliOutput::note(const QString &text)
{
    write(m_err, QByteArray(), text);
}

void CliOutput::error(const QString &text)
{
    write(m_err, "yunfanrf-cli: ", text);
}

void CliOutput::json(const QJsonObject &object)
{
    if (m_json)
        writeBytes(m_out, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void CliOutput::bell()
{
    writeBytes(m_err, "\a");
}

int finishReport(CliOutput &out, QJsonObject &report, int code, const QString &result, const QString &message)
{
    report.insert(QStringLiteral("result"), result);
    report.insert(QStringLiteral("exit_code"), code);
    if (!message.isEmpty()) {
        report.insert(QStringLiteral("message"), message);
        // With ExitDone the message goes into the JSON object only; without --json such a message
        // is not shown here.
        if (code != ExitDone)
            out.error(message);
    }
    out.json(report);
    return code;
}
