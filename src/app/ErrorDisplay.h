#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// The application's report of an error that no handler caught. While the program
// runs it is a message box titled with the application title showing the error's
// text; once the main window starts closing it is the closing-time message instead.
class ErrorDisplay {
public:
    enum class Icon { Stop, None, Warning };
    // Shows one message box and returns when the user has closed it.
    using Presenter = std::function<void(const QString &caption, const QString &text, Icon icon)>;

    ErrorDisplay();
    explicit ErrorDisplay(Presenter presenter) : m_present(std::move(presenter)) {}

    // The running program's presenter: a message box over the active window.
    static void showMessageBox(const QString &caption, const QString &text, Icon icon);

    void report(const QString &errorText);
    // Advice that is no error (what to do about a port the user may not open): a box
    // with a warning sign and the text as it stands; nothing once closing.
    void advise(const QString &text);
    // From now on every report is the closing-time message.
    void setClosing() { m_closing = true; }
    bool closing() const { return m_closing; }
    // The program ends on a signal (a logout, a kill, Ctrl+C): no box is shown any
    // more, since nobody may be there to close it.
    void endBySignal() { m_closing = m_silent = true; }

    // The text as the running program shows it: a full stop is appended when the
    // text is not empty and its last character has a greater code than '.'.
    static QString withFullStop(const QString &text);

private:
    Presenter m_present;
    bool m_closing = false;
    bool m_silent = false;
    QStringList m_open; // texts of the boxes open right now
};

// Runs f and hands any escaping error to the display, so no exception ever unwinds
// through the event loop.
void guarded(ErrorDisplay &display, const std::function<void()> &f);

// Like guarded, but the error is shown from the event loop once the current handler
// has returned (used by the timer, which must not be held by an open box).
class QObject;
void guardedDeferred(ErrorDisplay &display, QObject *context, const std::function<void()> &f);

inline QString applicationTitle()
{
    return QStringLiteral("云帆无线");
}
