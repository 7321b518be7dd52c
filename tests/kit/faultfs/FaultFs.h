#pragma once
#include <QString>

// Fault injection at the C library, for tests of full and failing disks that run on
// any Linux machine (no mount needed). Linked into a test program, this library's
// write, pwrite, fsync, fdatasync, rename and posix_fallocate stand in for the C
// library's in the whole process, the program's code and Qt's alike. Unarmed they
// pass every call on; armed, the chosen calls on files inside one folder fail with
// the chosen error number, as a full disk (ENOSPC) or a failing one (EIO) would.
namespace FaultFs {

enum Op : int {
    Write = 0x1,    // write, pwrite
    Sync = 0x2,     // fsync, fdatasync
    Rename = 0x4,   // rename
    Allocate = 0x8, // posix_fallocate
};

void arm(const QString &folder, int ops, int error);
void disarm();

// Calls failed since the last arm().
int failures();

// Whether the stand-ins are in effect in this process (an armed write through Qt fails).
bool inEffect(const QString &scratchFolder);

// Disarms when it goes out of scope.
struct Armed {
    Armed(const QString &folder, int ops, int error) { arm(folder, ops, error); }
    ~Armed() { disarm(); }
    Armed(const Armed &) = delete;
    Armed &operator=(const Armed &) = delete;
};

} // namespace FaultFs
