#include "cli/CliOutput.h"

#include <QJsonDocument>

CliOutput::CliOutput(bool json, std::FILE *out, std::FILE *err, CliLanguage language)
    : m_json(json), m_language(language), m_out(out), m_err(err)
{
}

QString CliOutput::spoken(const QString &text) const
{
    return m_language == CliLanguage::English ? inEnglish(text) : text;
}

void CliOutput::write(std::FILE *f, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fflush(f);
}

void CliOutput::line(const QString &text)
{
    if (!m_json)
        write(m_out, spoken(text).toUtf8() + '\n');
}

void CliOutput::note(const QString &text)
{
    write(m_err, spoken(text).toUtf8() + '\n');
}

void CliOutput::error(const QString &text)
{
    write(m_err, "yunfanrf-cli: " + spoken(text).toUtf8() + '\n');
}

void CliOutput::json(const QJsonObject &object)
{
    if (m_json)
        write(m_out, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
}

void CliOutput::bell()
{
    write(m_err, "\a");
}
