/*
 * Opens the master end and makes the line raw through a short-lived open of the slave; off Unix
 * nothing is opened and ok() stays false.
 */
#include "kit/RawPty.h"

#include <QtGlobal>

#if defined(Q_OS_UNIX)

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

RawPty::RawPty()
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return;
    const QString name = QString::fromLocal8Bit(::ptsname(master));
    const int slave = ::open(name.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (slave < 0)
        return;
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::close(slave);
    // Set last, so any early return leaves ok() false.
    path = name;
}

void RawPty::pullOut()
{
    if (master >= 0)
        ::close(master);
    // Makes a second call, such as the destructor's, harmless.
    master = -1;
}

#else

RawPty::RawPty() = default;
void RawPty::pullOut() {}

#endif

RawPty::~RawPty()
{
    pullOut();
}
