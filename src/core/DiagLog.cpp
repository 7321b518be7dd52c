#include "core/DiagLog.h"

#include "core/Pub.h"
#include "core/TextFile.h"

#include <QLocale>

QString timeStamp(const QTime &t)
{
    // Two digits each, joined by the system's time separator.
    QString sep = QStringLiteral(":");
    const QString fmt = QLocale::system().timeFormat(QLocale::LongFormat);
    for (const QChar c : fmt) {
        if (!QStringLiteral("hHmsaApPt '").contains(c) && !c.isLetterOrNumber()) {
            sep = c;
            break;
        }
    }
    return t.toString(QStringLiteral("hh%1mm%1ss").arg(sep));
}

QString timeStampNow()
{
    return timeStamp(QTime::currentTime());
}

void WriteLog(Pub &pub, const QString &text)
{
    if (!pub.pub_Debug)
        return;
    pub.pub_LogList.append(timeStampNow() + QLatin1Char(' ') + text);
}

QString logFileName(const QDateTime &when)
{
    return QStringLiteral("Log") + when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".log");
}

void writeLogFile(const Pub &pub, const QDateTime &when)
{
    if (!pub.pub_Debug)
        return;
    writeGbkLines(pub.pub_AppPath + logFileName(when), pub.pub_LogList);
}
