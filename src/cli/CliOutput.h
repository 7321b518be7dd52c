#pragma once
#include "cli/CliLanguage.h"

#include <QJsonObject>
#include <QMutex>
#include <QString>

#include <cstdio>

// Where yunfanrf-cli writes: results on standard output (readable lines, or one JSON
// object per line with --json), notices and errors on standard error. Every line is
// flushed at once, so a script or a terminal sees it when it happens. Lines are in the
// user's language (CliLanguage.h); the JSON objects are the same in every language.
// Control characters in a line are shown escaped (terminalSafe).
// It may be used on several threads at once: each line, object and bell is written
// whole, never mixed with another.
class CliOutput {
public:
    explicit CliOutput(bool json, std::FILE *out = stdout, std::FILE *err = stderr,
                       CliLanguage language = cliLanguage());

    bool isJson() const { return m_json; }
    CliLanguage language() const { return m_language; }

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
    // Writes prefix and the text in the user's language, under the lock.
    void write(std::FILE *f, const QByteArray &prefix, const QString &text);
    void writeBytes(std::FILE *f, const QByteArray &bytes);
    QString spoken(const QString &text) const;

    QMutex m_lock;

    bool m_json;
    CliLanguage m_language;
    std::FILE *m_out;
    std::FILE *m_err;
};

// Ends a command's report: its result, exit code and message (the message also said as
// an error when the command did not succeed), written with --json. Returns code.
int finishReport(CliOutput &out, QJsonObject &report, int code, const QString &result, const QString &message);

// The text with every control character but line breaks and tabs shown as \xHH (C0,
// DEL and C1), so that no outside text can act on the terminal it is printed to.
QString terminalSafe(const QString &text);
