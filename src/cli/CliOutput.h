#pragma once
#include <QJsonObject>
#include <QString>

#include <cstdio>

// Where yunfanrf-cli writes: results on standard output (readable lines, or one JSON
// object per line with --json), notices and errors on standard error. Every line is
// flushed at once, so a script or a terminal sees it when it happens.
class CliOutput {
public:
    explicit CliOutput(bool json, std::FILE *out = stdout, std::FILE *err = stderr);

    bool isJson() const { return m_json; }

    // A result line; written only without --json.
    void line(const QString &text);
    // A notice for the person at the terminal (waiting, adapter lost); always written.
    void note(const QString &text);
    // "yunfanrf-cli: " + text; always written.
    void error(const QString &text);
    // One JSON object on one line; written only with --json.
    void json(const QJsonObject &object);
    // The terminal bell, on standard error so that the results stay plain lines.
    void bell();

private:
    static void write(std::FILE *f, const QByteArray &bytes);

    bool m_json;
    std::FILE *m_out;
    std::FILE *m_err;
};
