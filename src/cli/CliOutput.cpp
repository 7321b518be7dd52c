#include "cli/CliOutput.h"

#include <QJsonDocument>

CliOutput::CliOutput(bool json, std::FILE *out, std::FILE *err) : m_json(json), m_out(out), m_err(err) {}

void CliOutput::write(std::FILE *f, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f);
    std::fflush(f);
}

void CliOutput::line(const QString &text)
{
    if (!m_json)
        write(m_out, text.toUtf8() + '\n');
}

void CliOutput::note(const QString &text)
{
    write(m_err, text.toUtf8() + '\n');
}

void CliOutput::error(const QString &text)
{
    write(m_err, "yunfanrf-cli: " + text.toUtf8() + '\n');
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
