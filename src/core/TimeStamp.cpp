#include "core/TimeStamp.h"

#include <QDateTime>
#include <QLocale>

#include <limits>

QString timeStamp(const QTime &t)
{
    // Two digits each, joined by the system's time separator. Asking the locale costs
    // more than the rest of a log line, so the format is made once.
    static const QString format = [] {
        QString sep = QStringLiteral(":");
        const QString fmt = QLocale::system().timeFormat(QLocale::LongFormat);
        for (const QChar c : fmt) {
            if (!QStringLiteral("hHmsaApPt '").contains(c) && !c.isLetterOrNumber()) {
                sep = c;
                break;
            }
        }
        return QStringLiteral("hh%1mm%1ss").arg(sep);
    }();
    return t.toString(format);
}

QString timeStampNow()
{
    // Asking for the local time reads the time zone file every time; the text of one
    // second is made once (a change of the offset falls on a whole second).
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QString text;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (now != second) {
        second = now;
        text = timeStamp(QDateTime::fromMSecsSinceEpoch(now * 1000).time());
    }
    return text;
}
