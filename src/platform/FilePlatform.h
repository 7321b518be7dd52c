#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

// File operations that need the operating system's own calls: a read that a FIFO or a
// device can never hold, and writes that leave a file either complete or as it was,
// also on a full disk. Only this header's implementation file touches the system. On
// POSIX systems it uses the system calls; elsewhere Qt's file classes stand in, with
// the limits noted below.
//
// Every failure comes back as the reason, a short text for the user; an empty text
// means success.
namespace FilePlatform {

// The reasons every system gives for a path that is not a regular file and for a file
// over the limit.
QString notRegularText();
QString tooLargeText(qint64 maxBytes);

struct ReadResult {
    enum class Outcome {
        Missing,    // nothing at the path (a dangling symbolic link included)
        Read,       // a regular file, read completely
        NotRegular, // a FIFO, a device, a folder, a socket (symbolic links followed)
        TooLarge,   // a regular file larger than the limit
        Failed,     // a regular file that could not be opened or read
    };
    Outcome outcome = Outcome::Missing;
    QByteArray data;
    QString reason; // why it was not read (for every outcome but Missing and Read)
};

// Reads a regular file of at most maxBytes. Anything else is never opened (a FIFO
// would block the open, a device such as /dev/zero would never end), and the file
// itself is opened without blocking and checked again once open.
ReadResult readRegular(const QString &path, qint64 maxBytes);

// Replaces the content of path with data. The data is written to a new file in the
// same folder, synced to the disk and renamed over the old one, so the file is either
// fully replaced or left exactly as it was; a symbolic link is kept and its target
// replaced. Where the folder takes no new file (read-only or immutable) but the file
// itself is writable, the file is rewritten in place, but only after the space for
// the new content has been reserved; the old content is put back if the rewrite still
// fails. *inPlace tells which way was taken. A path that holds anything but a regular
// file is not touched. (Without POSIX calls only the replace is done, never in place.)
QString replace(const QString &path, const QByteArray &data, bool *inPlace = nullptr);

// Appends what data gives for the file's size before the append (0: a new or empty
// file), creating the file when missing. A write that fails part-way is cut back, so
// the file never ends in a partial write. The file is locked for the
// size check and the write (an advisory lock: flock on POSIX systems, LockFileEx on
// Windows; it waits for another holder), so that several processes appending to one
// file each add their piece whole, and only the first one to find it empty a header.
// Only a regular file is written.
QString appendLocked(const QString &path, const std::function<QByteArray(qint64 size)> &data);

// Syncs the file at from to the disk and renames it to to, replacing a file of that
// name in one step.
QString renameReplacing(const QString &from, const QString &to);

// Creates an empty file that did not exist; false when the name is taken or the
// folder takes no new file (reason says which, empty when the name is taken).
bool createNew(const QString &path, QString *reason);

// A file the program keeps open, and locked, for as long as it writes it, so that
// another instance can tell that it is in use (lockIfUnused). The lock goes with the
// handle, also when the process dies. On POSIX systems it is an advisory lock (flock);
// elsewhere the open handle stands in: Windows lets no other program rename a file
// that Qt holds open.
//
// A held file can keep a reserve: space claimed past its end where the file system
// allows (Linux), which ordinary appends leave free, so that last lines still fit
// once the disk has filled up.
class HeldFile {
public:
    HeldFile();
    HeldFile(HeldFile &&other) noexcept;
    HeldFile &operator=(HeldFile &&other) noexcept;
    ~HeldFile(); // closes, as close() does

    bool isOpen() const;
    QString path() const;

    // Creates path, which must not exist yet; the file is locked before it appears
    // under that name. False when the name is taken (*reason empty) or the folder
    // takes no new file (*reason says why).
    bool createNew(const QString &path, QString *reason);

    // Opens and locks an existing regular file unless another program holds its lock
    // (*held is then true). A symbolic link, a FIFO or a device is not opened.
    bool lockIfUnused(const QString &path, bool *held);

    // From the next append on keeps bytes of reserve past the end (claimed with the
    // lines); without effect where the file system claims no space ahead.
    void keepReserve(qint64 bytes);

    struct Appended {
        qsizetype lines = 0; // whole lines written
        QString reason;      // why not all of them; empty when all were written
        bool full = false;   // the reason is a full disk
    };
    // Appends the lines of data; line i ends at ends[i] (ascending, the last one at
    // data.size()). As many whole lines as the disk takes are written, never a part of
    // one, and the reserve stays free. lastLines writes into the reserve, all of the
    // lines or none.
    Appended appendLines(const QByteArray &data, const QList<qsizetype> &ends, bool lastLines = false);

    // The time of the last write, local time.
    QDateTime lastModified() const;

    // Syncs the file to the disk and gives it the name to, in the same folder:
    // replacing a file of that name, or only while the name is free (*taken tells
    // when it was not).
    QString rename(const QString &to, bool replace, bool *taken = nullptr);

    // Gives back the reserve and closes; keepTime leaves the time of the last write
    // as it was.
    void close(bool keepTime = false);

private:
    // What a held file is on this system; made and deleted where that is known.
    struct Data;
    struct DataDeleter {
        void operator()(Data *data) const;
    };
    static std::unique_ptr<Data, DataDeleter> newData();
    std::unique_ptr<Data, DataDeleter> d;
};

} // namespace FilePlatform
