#include "app/ErrorDisplay.h"

#include "core/AppError.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

ErrorDisplay::ErrorDisplay() : m_present(&ErrorDisplay::showMessageBox) {}

void ErrorDisplay::showMessageBox(const QString &caption, const QString &text, Icon icon)
{
    const QMessageBox::Icon shown = icon == Icon::Stop ? QMessageBox::Critical
        : icon == Icon::Warning                        ? QMessageBox::Warning
                                                       : QMessageBox::NoIcon;
    QMessageBox box(shown, caption, QString(), QMessageBox::Ok, QApplication::activeWindow());
    // Paths, device and program names in the text are shown as they stand, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.exec();
}

QString ErrorDisplay::withFullStop(const QString &text)
{
    if (!text.isEmpty() && text.back().unicode() > u'.')
        return text + QLatin1Char('.');
    return text;
}

void ErrorDisplay::report(const QString &errorText)
{
    const QString caption = m_closing ? QStringLiteral("错误") : applicationTitle();
    const QString text = m_closing ? QStringLiteral("系统硬件错误，关闭退出") : withFullStop(errorText);
    // The timer keeps running behind an open box; the same error raised again
    // meanwhile is not stacked as a second box on top of the first.
    if (m_silent || m_open.contains(text))
        return;
    m_open.append(text);
    m_present(caption, text, m_closing ? Icon::None : Icon::Stop);
    m_open.removeOne(text);
}

void ErrorDisplay::advise(const QString &text)
{
    if (m_closing || m_open.contains(text))
        return;
    m_open.append(text);
    m_present(applicationTitle(), text, Icon::Warning);
    m_open.removeOne(text);
}

namespace {

// Runs f; returns the text of an escaping error, or a null string.
QString run(const std::function<void()> &f)
{
    try {
        f();
        return QString();
    } catch (const AppError &e) {
        return e.reportedElsewhere() ? QString() : e.text();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("未知错误");
    }
}

} // namespace

void guarded(ErrorDisplay &display, const std::function<void()> &f)
{
    const QString text = run(f);
    if (!text.isNull())
        display.report(text);
}

void guardedDeferred(ErrorDisplay &display, QObject *context, const std::function<void()> &f)
{
    const QString text = run(f);
    if (!text.isNull())
        QMetaObject::invokeMethod(
            context, [&display, text] { display.report(text); }, Qt::QueuedConnection);
}
