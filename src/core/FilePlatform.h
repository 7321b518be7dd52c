#pragma once
#include <QByteArray>
#include <QString>

// File operations that need the operating system's own calls: a read that a FIFO or a
// device can never hold, and writes that leave a file either complete or as it was,
// also on a full disk. Only this header's implementation file touches the system. On
// POSIX systems it uses the system calls; elsewhere Qt's file classes stand in, with
// the limits noted below.
//
// Every failure comes back as the reason, a short text for the user; an empty text
// means success.
namespace FilePlatform {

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

// Appends data to path, creating the file when missing. A write that fails part-way
// is cut back, so the file never ends in a partial write.
QString append(const QString &path, const QByteArray &data);

// Syncs the file at from to the disk and renames it to to, replacing a file of that
// name in one step.
QString renameReplacing(const QString &from, const QString &to);

// Creates an empty file that did not exist; false when the name is taken or the
// folder takes no new file (reason says which, empty when the name is taken).
bool createNew(const QString &path, QString *reason);

} // namespace FilePlatform
