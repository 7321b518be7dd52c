/*
 * Reads, replaces, appends to, creates and renames files through Qt, with direct Win32 calls for
 * the lock taken during an append. The free functions that return a QString give an empty one on
 * success and otherwise the reason for the failure. HeldFile keeps one QFile across calls:
 * createNew or lockIfUnused opens it, appendLines writes to it, and rename or close ends that.
 * Both openers first drop the file held before, even if the new one then cannot be opened.
 */
#include "platform/FilePlatform.h"

#include <QFile>
#include <QFileInfo>

#include <QSaveFile>

#include <algorithm>

#include <io.h>
#include <windows.h>

namespace FilePlatform {

ReadResult readRegular(const QString &path, qint64 maxBytes)
{
    ReadResult r;
    const QFileInfo info(path);
    if (!info.exists())
        return r;
    if (!info.isFile()) {
        r.outcome = ReadResult::Outcome::NotRegular;
        r.reason = notRegularText();
        return r;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        r.outcome = ReadResult::Outcome::Failed;
        r.reason = f.errorString();
        return r;
    }
    // Asks for one byte more than allowed, so the size alone shows an oversized file: with
    // maxBytes 10, a file of 500 bytes yields 11 and becomes TooLarge, while one of exactly 10 is
    // accepted.
    r.data = f.read(maxBytes + 1);
    if (f.error() != QFileDevice::NoError) {
        r.outcome = ReadResult::Outcome::Failed;
        r.reason = f.errorString();
        r.data.clear();
    } else if (r.data.size() > maxBytes) {
        r.outcome = ReadResult::Outcome::TooLarge;
        r.reason = tooLargeText(maxBytes);
        r.data.clear();
    } else {
        r.outcome = ReadResult::Outcome::Read;
    }
    return r;
}

QString replace(const QString &path, const QByteArray &data, bool *inPlace)
{
    if (inPlace)
        *inPlace = false;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return notRegularText();
    // Unbuffered: a buffered save file can report a commit as done although its
    // buffer could not be written.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return f.errorString();
    // Nothing reaches the target before commit(), so giving up here leaves its old content in
    // place.
    if (f.write(data) != data.size() || f.error() != QFileDevice::NoError) {
        const QString reason = f.errorString();
        f.cancelWriting();
        return reason;
    }
    if (!f.commit())
        return f.errorString();
    return QString();
}

QString appendLocked(const QString &path, const std::function<QByteArray(qint64 size)> &data)
{
    if (QFileInfo info(path); info.exists() && !info.isFile())
        return notRegularText();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return f.errorString();
    // One byte far past any real end stands for the whole file: a lock on it blocks
    // no reader of the content.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(f.handle()));
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    const bool locked =
        handle != INVALID_HANDLE_VALUE && LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
    // The end as it is now that the lock is held: another process may have appended
    // since the open.
    const qint64 before = f.size();
    f.seek(before);
    // The callback is called this late so that it learns the current end, and can for instance
    // return different bytes for an empty file.
    const QByteArray bytes = data(before);
    QString reason;
    if (f.write(bytes) != bytes.size()) {
        reason = f.errorString();
        // Takes back a partial write, so the file ends where it did before; the error text is read
        // first because resizing can change it.
        f.resize(before);
    }
    if (locked)
        UnlockFileEx(handle, 0, 1, 0, &at);
    return reason;
}

QString renameReplacing(const QString &from, const QString &to)
{
    // QFile::rename refuses an existing target, so that has to go first.
    if (QFileInfo::exists(to) && !QFile::remove(to))
        return QStringLiteral("无法替换 %1").arg(to);
    if (!QFile::rename(from, to))
        return QStringLiteral("无法改名为 %1").arg(to);
    return QString();
}

bool createNew(const QString &path, QString *reason)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return true;
    // An empty reason with a false result means that the path already exists.
    if (reason)
        *reason = QFileInfo::exists(path) ? QString() : f.errorString();
    return false;
}

struct HeldFile::Data {
    std::unique_ptr<QFile> file;
};

bool HeldFile::isOpen() const
{
    // After rename() the QFile can still be here but closed, so a non-null pointer is not enough.
    return d->file && d->file->isOpen();
}

QString HeldFile::path() const
{
    return d->file ? d->file->fileName() : QString();
}

bool HeldFile::createNew(const QString &path, QString *reason)
{
    close();
    reason->clear();
    auto f = std::make_unique<QFile>(path);
    if (!f->open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        if (!QFileInfo::exists(path))
            *reason = f->errorString();
        return false;
    }
    d->file = std::move(f);
    return true;
}

bool HeldFile::lockIfUnused(const QString &path, bool *held)
{
    close();
    *held = false;
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return false;
    auto f = std::make_unique<QFile>(path);
    // Any failure to open counts as held, while a link, a folder or a missing path has already
    // returned false with *held false.
    if (!f->open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        *held = true;
        return false;
    }
    d->file = std::move(f);
    return true;
}

void HeldFile::keepReserve(qint64 bytes)
{
    Q_UNUSED(bytes);
}

HeldFile::Appended HeldFile::appendLines(const QByteArray &data, const QList<qsizetype> &ends, bool lastLines)
{
    Appended r;
    if (!isOpen()) {
        r.reason = QStringLiteral("文件未打开");
        return r;
    }
    QFile &f = *d->file;
    const qint64 before = f.size();
    f.seek(before);
    const qint64 n = f.write(data);
    if (n == data.size()) {
        r.lines = ends.size();
        return r;
    }
    r.reason = f.errorString();
    qsizetype whole = 0;
    // The search needs ends as ascending offsets just past each line. With ends 10, 20, 30 and n =
    // 25 it stops at 30, so whole is 2 and the file is cut to 20 bytes past its old end. With
    // lastLines set, nothing of a partial write stays.
    if (!lastLines && n > 0)
        whole = qsizetype(std::upper_bound(ends.begin(), ends.end(), qsizetype(n)) - ends.begin());
    f.resize(before + (whole == 0 ? 0 : ends.at(whole - 1)));
    r.lines = whole;
    return r;
}

QDateTime HeldFile::lastModified() const
{
    return isOpen() ? d->file->fileTime(QFileDevice::FileModificationTime) : QDateTime();
}

QString HeldFile::rename(const QString &to, bool replace, bool *taken)
{
    if (taken)
        *taken = false;
    if (!isOpen())
        return QStringLiteral("文件未打开");
    if (QFileInfo::exists(to)) {
        if (!replace) {
            // The text returned here is empty as on success, so only *taken tells the caller that
            // nothing was renamed.
            if (taken)
                *taken = true;
            return QString();
        }
        if (!QFile::remove(to))
            return QStringLiteral("无法替换 %1").arg(to);
    }
    // QFile closes the file before it renames it.
    if (!d->file->rename(to))
        return d->file->errorString();
    return QString();
}

void HeldFile::close(bool keepTime)
{
    Q_UNUSED(keepTime);
    if (d->file)
        d->file->close();
    d->file.reset();
}

std::unique_ptr<HeldFile::Data, HeldFile::DataDeleter> HeldFile::newData()
{
    return std::unique_ptr<Data, DataDeleter>(new Data);
}
// Data is defined in this file, and deleting it needs the complete type.
void HeldFile::DataDeleter::operator()(Data *data) const
{
    delete data;
}

} // namespace FilePlatform
