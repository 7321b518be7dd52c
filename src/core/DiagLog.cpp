#include "core/DiagLog.h"

#include "core/AppError.h"
#include "core/LogWriter.h"
#include "core/Pub.h"
#include "core/TextFile.h"
#include "platform/FilePlatform.h"

#include <QDir>
#include <QLocale>

#include <algorithm>
#include <limits>

namespace {

// Text waiting in pub_LogList beyond which WriteLog hands it to the writer at once.
constexpr qint64 kPostChars = 64 * 1024;
// Text handed over and not yet taken up beyond which the writer is behind.
constexpr qint64 kBacklogChars = 4 * 1024 * 1024;

// Memory a line of the list takes: its characters plus the string's and the list's share.
qint64 lineCost(const QString &line)
{
    return 2 * qint64(line.size()) + 64;
}

QString droppedMarker(qint64 lines)
{
    return timeStampNow() + QStringLiteral(" ★日志超出内存上限：此处有%1行未能写入日志文件，已丢弃").arg(lines);
}

// Hands the lines not yet handed over to the writer.
void postLog(Pub &pub)
{
    Pub::LogFile &st = pub.logFile;
    if (st.posted > pub.pub_LogList.size()) // the list was emptied from outside
        st.posted = 0;
    if (!st.writer || st.posted >= pub.pub_LogList.size())
        return;
    st.writer->post(pub.pub_LogList.mid(st.posted));
    st.posted = pub.pub_LogList.size();
    st.unpostedChars = 0;
}

// Brings the list back under three quarters of its cap.
void trimLog(Pub &pub)
{
    Pub::LogFile &st = pub.logFile;
    QStringList &list = pub.pub_LogList;
    const qint64 target = st.memoryCap / 4 * 3;

    // With a working file every line goes to the writer; the oldest go from the list.
    if (st.writer) {
        postLog(pub);
        qsizetype n = 0;
        qint64 freed = 0;
        while (n < list.size() - 1 && st.memory - freed > target)
            freed += lineCost(list.at(n++));
        list.erase(list.begin(), list.begin() + n);
        st.posted -= n;
        st.memory -= freed;
        return;
    }

    // Without one the oldest lines are dropped, counted in a marker line where they
    // were; the newest line always stays.
    const bool haveMarker = st.dropped > 0 && !list.isEmpty();
    const qsizetype from = haveMarker ? 1 : 0;
    qsizetype n = 0;
    qint64 freed = 0;
    while (from + n < list.size() - 1 && st.memory - freed > target) {
        freed += lineCost(list.at(from + n));
        ++n;
    }
    if (n == 0)
        return;
    list.erase(list.begin() + from, list.begin() + from + n);
    st.memory -= freed;
    st.dropped += n;
    const QString marker = droppedMarker(st.dropped);
    if (haveMarker) {
        st.memory -= lineCost(list.at(0));
        list[0] = marker;
    } else {
        list.insert(0, marker);
    }
    st.memory += lineCost(marker);
}

} // namespace

namespace {

void appendLine(Pub &pub, QString &&line)
{
    Pub::LogFile &st = pub.logFile;
    const qsizetype chars = line.size();
    st.memory += lineCost(line);
    pub.pub_LogList.append(std::move(line));
    // A long handler (a flood of received bytes) hands its lines over in blocks, not
    // all at the next tick.
    if (st.writer && (st.unpostedChars += chars) >= kPostChars)
        postLog(pub);
    if (st.memory > st.memoryCap)
        trimLog(pub);
}

} // namespace

void WriteLog(Pub &pub, const QString &text)
{
    if (pub.pub_Debug)
        appendLine(pub, QString(timeStampNow() + QLatin1Char(' ') + text));
}

void WriteLog(Pub &pub, std::initializer_list<QStringView> parts)
{
    if (!pub.pub_Debug)
        return;
    const QString stamp = timeStampNow();
    qsizetype size = stamp.size() + 1;
    for (const QStringView p : parts)
        size += p.size();
    QString line(size, Qt::Uninitialized);
    QChar *d = line.data();
    auto put = [&d](QStringView v) {
        std::copy(v.begin(), v.end(), d);
        d += v.size();
    };
    put(stamp);
    *d++ = QLatin1Char(' ');
    for (const QStringView p : parts)
        put(p);
    appendLine(pub, std::move(line));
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
    Pub::LogFile &st = pub.logFile;
    if (!pub.pub_Debug || st.writer)
        return;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const QString path = pub.pub_AppPath + logWorkFileName(start, attempt);
        FilePlatform::HeldFile file;
        QString reason;
        if (file.createNew(path, &reason)) {
            file.keepReserve(LogWriter::kReserveBytes);
            st.workPath = path;
            st.failure.clear();
            st.writer = std::make_shared<LogWriter>(std::move(file));
            postLog(pub);
            return;
        }
        if (!reason.isEmpty()) { // the folder takes no file: the lines wait in memory
            st.failure = reason;
            return;
        }
    }
}

bool flushLog(Pub &pub)
{
    Pub::LogFile &st = pub.logFile;
    if (!st.writer)
        return true;
    postLog(pub);
    return st.writer->sync();
}

void logTick(Pub &pub)
{
    postLog(pub);
}

bool logBacklogged(const Pub &pub)
{
    return pub.logFile.writer && pub.logFile.writer->backlog() > kBacklogChars;
}

void writeLogFile(Pub &pub, const QDateTime &when)
{
    if (!pub.pub_Debug)
        return;
    Pub::LogFile &st = pub.logFile;
    const QString path = pub.pub_AppPath + logFileName(when);
    if (!st.writer) {
        writeGbkLines(path, pub.pub_LogList);
        return;
    }
    postLog(pub);
    const std::shared_ptr<LogWriter> writer = std::move(st.writer);
    st.posted = 0;
    const LogWriter::Ending end = writer->finish();
    FilePlatform::HeldFile &file = writer->file();
    QString renameFailure;
    if (end.lastLineWritten) {
        renameFailure = file.rename(path, true);
        if (renameFailure.isEmpty())
            st.workPath.clear();
    }
    file.close();
    if (!renameFailure.isEmpty())
        throw AppError(QStringLiteral("无法写入日志文件 %1：%2").arg(path, renameFailure));
    if (!end.complete)
        throw AppError(
            QStringLiteral("无法写入日志文件 %1：%2").arg(st.workPath.isEmpty() ? path : st.workPath, end.failure));
}

namespace {

// Log<yyyymmdd-hhnnss>.running.log or Log<yyyymmdd-hhnnss>.running-<n>.log.
bool isWorkFileName(QStringView name)
{
    auto digits = [](QStringView v) {
        return !v.isEmpty() && std::all_of(v.begin(), v.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    const QStringView head = u"Log", running = u".running", tail = u".log";
    if (name.size() < 3 + 15 + running.size() + tail.size() || !name.startsWith(head) || !name.endsWith(tail))
        return false;
    const QStringView stamp = name.mid(3, 15);
    if (!digits(stamp.left(8)) || stamp.at(8) != u'-' || !digits(stamp.mid(9)))
        return false;
    const QStringView rest = name.mid(18, name.size() - 18 - tail.size());
    return rest == running
        || (rest.startsWith(running) && rest.size() > running.size() + 1 && rest.at(running.size()) == u'-'
            && digits(rest.mid(running.size() + 1)));
}

} // namespace

QStringList recoverRunningLogs(const QString &folder)
{
    QStringList given;
    const QDir dir(folder);
    QStringList names = dir.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Unsorted);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString &n) { return !isWorkFileName(n); }),
                names.end());
    names.sort();
    for (const QString &name : std::as_const(names)) {
        FilePlatform::HeldFile file;
        bool held = false;
        if (!file.lockIfUnused(dir.filePath(name), &held))
            continue;
        const QDateTime written = file.lastModified();
        // The name of its last write, or the first later second that is free.
        for (int s = 0; s < 3600 && written.isValid(); ++s) {
            const QString to = logFileName(written.addSecs(s));
            bool taken = false;
            if (!file.rename(dir.filePath(to), false, &taken).isEmpty())
                break;
            if (!taken) {
                given.append(to);
                break;
            }
        }
        file.close(true);
    }
    return given;
}
