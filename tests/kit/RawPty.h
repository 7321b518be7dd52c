#pragma once
#include <QString>

// Opens a pseudo-terminal's master (unlocked, ready for the slave to be opened) whose
// slave no lock file names in any of the serial lock folders, so that a stale lock left
// on this machine for that number never decides a test; *path is the slave's. -1 when
// none can be had.
int openUnlockedPty(QString *path);

// A pseudo-terminal whose far end is the test itself, its line set raw: the program
// opens the device by its path, and closing this end is an adapter pulled out.
struct RawPty {
    RawPty();
    ~RawPty();
    RawPty(const RawPty &) = delete;
    RawPty &operator=(const RawPty &) = delete;

    bool ok() const { return master >= 0 && !path.isEmpty(); }
    void pullOut();

    int master = -1;
    QString path;
};

// Where Qt Serial Port puts the lock file of a device: in the first lock folder it may
// write in; empty when there is none.
QString qtLockFilePath(const QString &device);
