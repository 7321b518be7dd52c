#pragma once
#include <QByteArray>
#include <QString>
#include <exception>

// An error with a user-facing text. Every handler is entered through a guard that
// catches these and hands the text to the application's error display.
class AppError : public std::exception {
public:
    explicit AppError(QString text, bool reportedElsewhere = false)
        : m_text(std::move(text)), m_utf8(m_text.toUtf8()), m_reportedElsewhere(reportedElsewhere)
    {
    }
    const QString &text() const noexcept { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    // The user hears of the cause another way (an event raised for it), so the error
    // display shows nothing: the error only ends the handler.
    bool reportedElsewhere() const noexcept { return m_reportedElsewhere; }

private:
    QString m_text;
    QByteArray m_utf8;
    bool m_reportedElsewhere = false;
};
