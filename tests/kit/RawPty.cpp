/*
 * Gives tests a serial-like device made from a pseudo-terminal, and works out where its lock file
 * would lie. The constructor takes a master whose slave has no lock file, switches the line to raw
 * through a short-lived slave handle, and publishes the path last. A failure on the way leaves the
 * path empty, so ok() is false. Without Unix no terminal is ever opened.
 */
#include "kit/RawPty.h"

#include "platform/SerialPlatform.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QtGlobal>

#if defined(Q_OS_UNIX)

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

int openUnlockedPty(QString *path)
{
    // A number whose lock file exists stays held while the next is opened, so the
    // system hands out another.
    QList<int> passed;
    int master = -1;
    for (int attempt = 0; attempt < 64 && master < 0; ++attempt) {
        const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (fd < 0)
            break;
        if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
            ::close(fd);
            break;
        }
        const QString name = QString::fromLocal8Bit(::ptsname(fd));
        if (serialLockFilePath(name).isEmpty()) {
            master = fd;
            *path = name;
        } else {
            // Closed only after the loop: closing it now could bring the same number back on the
            // next attempt.
            passed.append(fd);
        }
    }
    for (const int fd : std::as_const(passed))
        ::close(fd);
    return master;
}

QString qtLockFilePath(const QString &device)
{
    // For example, "/dev/pts/7" becomes "pts/7", then "pts_7", giving "/var/lock/LCK..pts_7" when
    // that folder is usable.
    QString name = device.mid(5); // without "/dev/"
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const QString &folder :
         {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
          QStringLiteral("/var/spool/uucp"), QDir::tempPath()}) {
        const QFileInfo fi(folder);
        if (fi.isDir() && fi.isReadable() && fi.isWritable())
            return folder + QStringLiteral("/LCK..") + name;
    }
    return QString();
}

RawPty::RawPty()
{
    QString name;
    master = openUnlockedPty(&name);
    if (master < 0)
        return;
    const int slave = ::open(name.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (slave < 0)
        return;
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::close(slave);
    path = name;
}

void RawPty::pullOut()
{
    if (master >= 0)
        ::close(master);
    // Makes a second call harmless: the destructor calls this again, and the old number may belong
    // to another file by then.
    master = -1;
}

#else

int openUnlockedPty(QString *)
{
    return -1;
}
RawPty::RawPty() = default;
void RawPty::pullOut() {}

#endif

RawPty::~RawPty()
{
    pullOut();
}
