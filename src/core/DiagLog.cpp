#include "core/DiagLog.h"

#include "core/AppError.h"
#include "core/FilePlatform.h"
#include "core/Pub.h"
#include "core/TextFile.h"

#include <QLocale>

namespace {

// Text waiting for the working file beyond which WriteLog writes it at once.
constexpr qint64 kFlushBytes = 1024 * 1024;

// Memory a line of the list takes: its characters plus the string's and the list's share.
qint64 lineCost(const QString &line)
{
    return 2 * qint64(line.size()) + 64;
}

QString droppedMarker(qint64 lines)
{
    return timeStampNow()
        + QStringLiteral(" ★日志超出内存上限：此处有%1行未能写入日志文件，已丢弃").arg(lines);
}

// Brings the list back under three quarters of its cap.
void trimLog(Pub &pub)
{
    Pub::LogFile &st = pub.logFile;
    QStringList &list = pub.pub_LogList;
    const qint64 target = st.memoryCap / 4 * 3;

    // Lines already in the file go first.
    qsizetype n = 0;
    qint64 freed = 0;
    while (n < st.written && st.memory - freed > target)
        freed += lineCost(list.at(n++));
    if (n > 0) {
        list.erase(list.begin(), list.begin() + n);
        st.written -= n;
        st.memory -= freed;
    }
    if (st.memory <= target)
        return;

    // Then the oldest unwritten ones, counted in a marker line where they were; the
    // newest line always stays.
    const qsizetype at = st.written;
    const bool haveMarker = st.dropped > 0 && at < list.size();
    const qsizetype from = at + (haveMarker ? 1 : 0);
    n = 0;
    freed = 0;
    while (from + n < list.size() - 1 && st.memory - freed > target) {
        freed += lineCost(list.at(from + n));
        st.unwrittenBytes -= 2 * list.at(from + n).size();
        ++n;
    }
    if (n == 0)
        return;
    list.erase(list.begin() + from, list.begin() + from + n);
    st.memory -= freed;
    st.dropped += n;
    const QString marker = droppedMarker(st.dropped);
    if (haveMarker) {
        st.memory -= lineCost(list.at(at));
        st.unwrittenBytes -= 2 * list.at(at).size();
        list[at] = marker;
    } else {
        list.insert(at, marker);
    }
    st.memory += lineCost(marker);
    st.unwrittenBytes += 2 * marker.size();
}

} // namespace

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
    return timeStamp(QTime::currentTime());
}

void WriteLog(Pub &pub, const QString &text)
{
    if (!pub.pub_Debug)
        return;
    Pub::LogFile &st = pub.logFile;
    const QString line = timeStampNow() + QLatin1Char(' ') + text;
    pub.pub_LogList.append(line);
    st.memory += lineCost(line);
    st.unwrittenBytes += 2 * line.size();
    // A long handler (a flood of received bytes) must not pile up lines until the next
    // tick; a file that failed a moment ago is left to the tick.
    if (st.unwrittenBytes >= kFlushBytes && st.failure.isEmpty())
        flushLog(pub);
    if (st.memory > st.memoryCap)
        trimLog(pub);
}

QString logFileName(const QDateTime &when)
{
    return QStringLiteral("Log") + when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".log");
}

QString logWorkFileName(const QDateTime &start, int attempt)
{
    return QStringLiteral("Log") + start.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".running")
        + (attempt > 1 ? QStringLiteral("-%1").arg(attempt) : QString()) + QStringLiteral(".log");
}

void startLogFile(Pub &pub, const QDateTime &start)
{
    if (!pub.pub_Debug || !pub.logFile.workPath.isEmpty())
        return;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString path = pub.pub_AppPath + logWorkFileName(start, attempt);
        QString reason;
        if (FilePlatform::createNew(path, &reason)) {
            pub.logFile.workPath = path;
            pub.logFile.failure.clear();
            flushLog(pub);
            return;
        }
        if (!reason.isEmpty()) { // the folder takes no file: the lines wait in memory
            pub.logFile.failure = reason;
            return;
        }
    }
}

bool flushLog(Pub &pub)
{
    Pub::LogFile &st = pub.logFile;
    if (st.workPath.isEmpty())
        return true;
    if (st.written >= pub.pub_LogList.size())
        return true;
    const QString reason =
        FilePlatform::append(st.workPath, gbkLines(pub.pub_LogList.mid(st.written)));
    st.failure = reason;
    if (!reason.isEmpty())
        return false;
    st.written = pub.pub_LogList.size();
    st.unwrittenBytes = 0;
    st.dropped = 0;
    return true;
}

void logTick(Pub &pub)
{
    Pub::LogFile &st = pub.logFile;
    if (!st.failure.isEmpty() && ++st.ticksSinceFailure < 10)
        return;
    st.ticksSinceFailure = 0;
    flushLog(pub);
}

void writeLogFile(Pub &pub, const QDateTime &when)
{
    if (!pub.pub_Debug)
        return;
    Pub::LogFile &st = pub.logFile;
    const QString path = pub.pub_AppPath + logFileName(when);
    if (st.workPath.isEmpty()) {
        writeGbkLines(path, pub.pub_LogList);
        return;
    }
    if (!flushLog(pub))
        throw AppError(QStringLiteral("无法写入日志文件 %1：%2").arg(st.workPath, st.failure));
    const QString reason = FilePlatform::renameReplacing(st.workPath, path);
    if (!reason.isEmpty())
        throw AppError(QStringLiteral("无法写入日志文件 %1：%2").arg(path, reason));
    st.workPath.clear();
}
