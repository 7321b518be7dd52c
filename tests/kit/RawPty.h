#pragma once
#include <QString>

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
