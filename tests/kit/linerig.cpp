// The far ends of two pseudo-terminals, played for a test that cannot reach them
// itself: a Windows test under Wine, which opens the two lines as COM ports mapped to
// the links DIR/line0 and DIR/line1 and asks this program for what a test on Linux
// does with the masters directly.
//
//   yf_linerig DIR
//
// A request is the file DIR/req (written elsewhere and renamed into place), one line;
// the answer goes to DIR/resp the same way, "ok ..." or "error ...". Requests:
//   reset             two new lines behind the links (the old ones are pulled out)
//   sent I COUNT      hex of what reached line I's far end since the last time, after
//                     waiting up to 5 s for COUNT bytes
//   send I HEX        the far end of line I sends the bytes
//   speed I           bits per second the line runs at; rtscts I: 1 with RTS/CTS, else 0
//   disturb I         another program sets line I to 4800 bit/s; answers the speed
//   pull I            line I's adapter is pulled out (the far end closes)
//   quit
// It ends by itself when DIR goes, or when nobody asked anything for 10 minutes.
#include "kit/RawPty.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QThread>

#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

qint32 bitsPerSecond(speed_t s)
{
    static const struct {
        speed_t code;
        qint32 bps;
    } kSpeeds[] = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},   {B9600, 9600},
                   {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}};
    for (const auto &s2 : kSpeeds)
        if (s2.code == s)
            return s2.bps;
    return -1;
}

class Rig {
public:
    explicit Rig(const QString &dir) : m_dir(dir) {}

    QByteArray handle(const QList<QByteArray> &words)
    {
        const QByteArray cmd = words.value(0);
        if (cmd == "reset")
            return reset();
        bool ok = false;
        const int i = words.value(1).toInt(&ok);
        if (!ok || i < 0 || i > 1 || !m_pty[i])
            return "error no such line";
        RawPty &pty = *m_pty[i];
        if (cmd == "sent")
            return "ok " + sent(pty, words.value(2).toInt()).toHex();
        if (cmd == "send") {
            const QByteArray bytes = QByteArray::fromHex(words.value(2));
            return ::write(pty.master, bytes.constData(), size_t(bytes.size())) == bytes.size() ? "ok" : "error write";
        }
        if (cmd == "speed")
            return "ok " + QByteArray::number(bitsPerSecond(::cfgetospeed(&settings(pty))));
        if (cmd == "rtscts")
            return (settings(pty).c_cflag & CRTSCTS) ? "ok 1" : "ok 0";
        if (cmd == "disturb") {
            termios t = settings(pty);
            ::cfsetospeed(&t, B4800);
            ::cfsetispeed(&t, B4800);
            ::tcsetattr(pty.master, TCSANOW, &t);
            return "ok " + QByteArray::number(bitsPerSecond(::cfgetospeed(&settings(pty))));
        }
        if (cmd == "pull") {
            pty.pullOut();
            return "ok";
        }
        return "error unknown request";
    }

private:
    QByteArray reset()
    {
        for (int i = 0; i < 2; ++i) {
            m_pty[i] = std::make_unique<RawPty>();
            if (!m_pty[i]->ok())
                return "error no pseudo-terminal";
            const QString link = m_dir + QStringLiteral("/line%1").arg(i);
            QFile::remove(link);
            if (!QFile::link(m_pty[i]->path, link))
                return "error link";
        }
        return "ok";
    }

    static QByteArray sent(RawPty &pty, int count)
    {
        QByteArray out;
        pollfd p{pty.master, POLLIN, 0};
        while (pty.master >= 0 && ::poll(&p, 1, out.size() < count ? 5000 : 0) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            const ssize_t n = ::read(pty.master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, int(n));
        }
        return out;
    }

    const termios &settings(RawPty &pty)
    {
        m_termios = termios{};
        ::tcgetattr(pty.master, &m_termios);
        return m_termios;
    }

    QString m_dir;
    std::unique_ptr<RawPty> m_pty[2];
    termios m_termios{};
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: yf_linerig DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    Rig rig(dir);
    const QString req = dir + QStringLiteral("/req");
    const QString resp = dir + QStringLiteral("/resp");
    QElapsedTimer idle;
    idle.start();
    while (QDir(dir).exists() && idle.elapsed() < 10 * 60 * 1000) {
        QFile f(req);
        if (!f.open(QIODevice::ReadOnly)) {
            QThread::msleep(2);
            continue;
        }
        const QByteArray line = f.readAll().trimmed();
        f.close();
        QFile::remove(req);
        idle.restart();
        if (line == "quit")
            break;
        const QByteArray answer = rig.handle(line.split(' '));
        QFile out(resp + QStringLiteral(".tmp"));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(answer + '\n');
            out.close();
            QFile::rename(resp + QStringLiteral(".tmp"), resp);
        }
    }
    return 0;
}
