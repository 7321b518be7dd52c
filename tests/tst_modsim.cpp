// The module simulator over a real pseudo-terminal: the test holds the tool's
// end of the line with plain POSIX calls and reads the simulator's stdout log.

#include "kit/ModSim.h"
#include "kit/RawPty.h"
#include "kit/TestSupport.h"

#include "BuildInfo.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Shares the time limit of the ModSim helper, so the waits on the line and on directly started
// processes are as long as the helper's own. The reads below end as soon as their bytes are there,
// so a passing test does not sit the limit out.
constexpr int kWait = ModSim::kWait;

QByteArray hex(const char *text)
{
    // fromHex skips characters that are not hex digits, which is why the frames can be written
    // with spaces between their bytes.
    return QByteArray::fromHex(text);
}

// The 17 bytes given plus their checksum (low byte of the sum).
QByteArray withChecksum(const QByteArray &first17)
{
    // Example: the first 17 bytes of kDefaultsKv add up to 0x14E, so the byte appended is 4E. The
    // length of first17 is not checked here; a caller that passes 16 bytes gets a 17-byte result,
    // which is no longer a whole frame.
    unsigned sum = 0;
    for (char c : first17)
        sum += quint8(c);
    return first17 + char(sum & 0xFF);
}

// Fixed frames the tool sends.
const char kQueryQd[] = "AA 5C 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00 18";
// Bytes 2 to 5 hold 33 44 55 66 and the later ones look like settings, but a query changes
// nothing: the reply carries the module's own values, as kDefaultsKv with its zero id and net
// shows.
const char kQueryKv[] = "AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80";
// Unlike the other fixed frames, this one has 00 in byte 15. AA + 5D is 0x107, hence the checksum
// 07.
const char kVersionQd[] = "AA 5D 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 07";
const char kVersionKv[] = "AA 59 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 7D";
// The reset is answered with an 18-byte 5B frame, the restart below with the banner text. A test
// has to read the right number of bytes after each, or the next reply is read out of step.
const char kResetKv[] = "AA 57 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 7B";
const char kRestartKv[] = "AA 56 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 7A";

// Query replies with the factory settings.
const char kDefaultsQd[] = "AA 5C 00 00 00 00 00 00 00 04 00 64 00 00 00 12 00 80";
// Settings in a frame, as the STATE log lines bear out: id in bytes 2-3, net in 4-5, power in 7,
// baud in 9, channel in 11, user data in 13-14, checksum in 17. Here 1E is power 30, 04 is baud 4
// and 14 is channel 20; kDefaultsQd has power 0 and channel 100 (0x64).
const char kDefaultsKv[] = "AA 5C 00 00 00 00 00 1E 00 04 00 14 00 00 00 12 00 4E";

// The tool's end of the pseudo-terminal.
class Line {
public:
    // With raw false the terminal settings are left as they are found, which lets a test see
    // whether the simulator itself keeps the line raw. A failed open leaves fd negative, so
    // callers check isOpen() before they use the line.
    explicit Line(const QString &path, bool raw = true)
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
        // O_NONBLOCK makes read() return at once when nothing is there; the waiting is done by
        // poll() instead.
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0 && raw) {
            termios tio{};
            tcgetattr(fd, &tio);
            // Raw mode turns off echo, line buffering and the translation of CR and LF. Without it
            // the simulator's bytes could be echoed back to it, and a frame with no line end in it
            // would not be handed over to read().
            cfmakeraw(&tio);
            tcsetattr(fd, TCSANOW, &tio);
        }
    }
    ~Line() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        // Resetting fd makes a second close() do nothing, so the destructor may follow an explicit
        // call.
        fd = -1;
    }
    bool isOpen() const { return fd >= 0; }

    // True only if one call took the whole buffer. An error (-1) and a partial write both give
    // false; nothing is retried.
    bool write(const QByteArray &bytes) { return ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size(); }

    // Waits for data and returns what one read gives; empty on time-out or hangup.
    QByteArray readSome(int timeoutMs = kWait)
    {
        pollfd p{fd, POLLIN, 0};
        // A hangup without data sets POLLHUP but not POLLIN, so it ends here with an empty result.
        // Data that is still waiting when the other side goes away sets POLLIN as well and is read
        // first.
        if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
            return {};
        char buf[4096];
        // Takes whatever has arrived, up to the buffer size, so the result may be part of a reply
        // or more than one. The tests on split and slow replies rely on this to see the pieces;
        // where a known length is expected, read() is the one to use.
        const ssize_t n = ::read(fd, buf, sizeof buf);
        return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
    }

    // Waits for exactly n bytes; fewer on time-out or hangup.
    QByteArray read(int n, int timeoutMs = kWait)
    {
        // What has arrived before a time-out or hangup is returned as it is, so a comparison that
        // fails shows how far the reply came.
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < n && t.elapsed() < timeoutMs) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(timeoutMs - t.elapsed())) <= 0 || !(p.revents & POLLIN))
                break;
            char buf[4096];
            // Asks for no more than is still missing. Bytes beyond n stay in the terminal for the
            // next call, which is what lets a test read a version text and then the query reply
            // that follows it.
            const ssize_t r = ::read(fd, buf, size_t(std::min<qsizetype>(n - got.size(), sizeof buf)));
            if (r <= 0)
                break;
            got.append(buf, int(r));
        }
        return got;
    }

    // Waits until the other side has gone away; bytes that still come are put in *extra.
    bool waitHangup(QByteArray *extra, int timeoutMs = kWait)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            pollfd p{fd, POLLIN, 0};
            // A time-out and a poll error both mean that no hangup was seen. The caller gets
            // false, with the bytes gathered so far in *extra.
            if (::poll(&p, 1, int(timeoutMs - t.elapsed())) <= 0)
                return false;
            // Data is looked at before the hangup flags, because both can be reported together.
            // Testing POLLHUP first would lose bytes that were written just before the other side
            // closed.
            if (p.revents & POLLIN) {
                char buf[4096];
                const ssize_t r = ::read(fd, buf, sizeof buf);
                if (r > 0) {
                    extra->append(buf, int(r));
                    continue;
                }
                // Once the other end is closed and the buffer is empty, a read on the terminal
                // gives either end of file or EIO; both count as the hangup.
                if (r == 0 || errno == EIO)
                    return true;
                // On the non-blocking descriptor this only says that nothing can be read at the
                // moment, so the wait goes on.
                if (errno == EAGAIN)
                    continue;
                return false;
            }
            if (p.revents & (POLLHUP | POLLERR))
                return true;
        }
        return false;
    }

    // Public so that a test can change the terminal settings of the open line, as
    // answersOnlyAtItsLineSettings() does.
    int fd = -1;
};

// Writes a query that nothing answers: a marker the simulator sends after it arrives first.
bool queryUnanswered(ModSim &sim, Line &line, const char *query)
{
    // The wait for the RX line makes sure the simulator has taken the query in before the marker
    // is asked for. Otherwise the marker could overtake a query that is still on its way, and the
    // check would prove nothing.
    if (!line.write(hex(query)) || sim.waitLine("RX AA 5C").isEmpty())
        return false;
    // Needs a simulator started with --stdin-control. If the query had been answered, the first
    // byte on the line would be AA and not 55. This shows silence without sitting out a time-out.
    sim.proc.write("send 55\n");
    return sim.proc.waitForBytesWritten(kWait) && line.read(1) == hex("55");
}

} // namespace

class tst_modsim : public QObject {
    Q_OBJECT
private slots:
    void queryReply_data();
    void queryReply();
    void framing_data();
    void framing();
    void settingFrame_data();
    void settingFrame();
    void keptSettingsResetAndRestart();
    void keepSettingsAcknowledgesOnly();
    void removedAndReplacedModule();
    void swappedModule();
    void insertedVersion_data();
    void insertedVersion();
    void lateConfirmationOnly();
    void queryAnsweredAsConfirmation();
    void versionReply_data();
    void versionReply();
    void typeNames_data();
    void typeNames();
    void programVersion();
    void foreignCommandIgnored_data();
    void foreignCommandIgnored();
    void badChecksumIgnored_data();
    void badChecksumIgnored();
    void lineStaysRawAcrossReopen();
    void splitReplyComesInTwoBursts();
    void slowReplyIsPaced();
    void silentNeverAnswers();
    void garbageReplyIsWhatWasLogged();
    void floodThenStillAnswers();
    void exitAfterClosesLine();
    void staleLockFileIsPassedBy();
    void stopsCleanly_data();
    void stopsCleanly();
    void badOptionsRefused_data();
    void badOptionsRefused();
    void answersOnlyAtItsLineSettings_data();
    void answersOnlyAtItsLineSettings();
};

void tst_modsim::queryReply_data()
{
    // The query column is needed because the families are asked with different frames: kQueryQd
    // for QD_47A and 星KVL, kQueryKv for 星KV.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("QD_47A") << QStringList{"--type", "QD_47A"} << hex(kQueryQd) << hex(kDefaultsQd);
    QTest::newRow("星KVL") << QStringList{"--type", QStringLiteral("星KVL")} << hex(kQueryQd) << hex(kDefaultsQd);
    QTest::newRow("星KV") << QStringList{"--type", QStringLiteral("星KV")} << hex(kQueryKv) << hex(kDefaultsKv);
    QTest::newRow("KV by default") << QStringList{} << hex(kQueryKv) << hex(kDefaultsKv);
    // Shows where each start value lands: --id 1234 becomes 12 34, --channel 10 is decimal and
    // becomes 0A, and --user 0D0A is two hex bytes. The sum of the 17 bytes is 0x2FF, so the
    // checksum is FF.
    QTest::newRow("start values") << QStringList{"--type", "QD_47A", "--id", "1234",      "--net", "ABCD",   "--power",
                                                 "5",      "--baud", "3",    "--channel", "10",    "--user", "0D0A"}
                                  << hex(kQueryQd) << hex("AA 5C 12 34 AB CD 00 05 00 03 00 0A 00 0D 0A 12 00 FF");
    // The 0x prefix makes the channel hexadecimal: 0x28 goes out as 28, where a plain 28 would be
    // 1C.
    QTest::newRow("hex channel") << QStringList{"--type", "KVL", "--channel", "0x28"} << hex(kQueryQd)
                                 << hex("AA 5C 00 00 00 00 00 00 00 04 00 28 00 00 00 12 00 44");
}

void tst_modsim::queryReply()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);

    ModSim sim;
    // start() has to succeed before sim.pty is used, as that is the path of the simulator's end of
    // the line offered to the tool.
    QVERIFY(sim.start(args));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    QVERIFY(line.write(query));
    // Both sides are turned into spaced hex so that a failure prints readable bytes. The log has
    // the same form in capitals, hence toUpper() in the two checks below.
    QCOMPARE(line.read(18).toHex(' '), reply.toHex(' '));
    QCOMPARE(sim.waitLine("RX "), "RX " + QString::fromLatin1(query.toHex(' ').toUpper()));
    QCOMPARE(sim.waitLine("TX "), "TX " + QString::fromLatin1(reply.toHex(' ').toUpper()));
}

void tst_modsim::framing_data()
{
    // The three columns are independent: an empty before means nothing is sent ahead and no DROP
    // line is awaited, and splitAt 0 means the query goes out whole.
    QTest::addColumn<QByteArray>("before"); // written ahead of the query
    QTest::addColumn<QString>("dropped");   // log line to wait for before the query goes out
    QTest::addColumn<int>("splitAt");       // the query in two writes at this byte (0: one write)

    // Seven bytes, then the other eleven: the simulator has to keep the first part and join the
    // second to it.
    QTest::newRow("frame in two writes") << QByteArray() << QString() << 7;
    QTest::newRow("junk before the flag") << hex("01 02 03") << "DROP 01 02 03" << 0;
    // Without the discard, AA 5E 12 would start a setting frame with the query's bytes.
    QTest::newRow("stale partial frame") << hex("AA 5E 12") << "DROP AA 5E 12" << 0;
}

void tst_modsim::framing()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, dropped);
    QFETCH(int, splitAt);

    ModSim sim;
    QVERIFY(sim.start({}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    if (!before.isEmpty()) {
        QVERIFY(line.write(before));
        // The query must not be sent until the drop has been logged. Sent earlier, its bytes would
        // follow the stale ones directly: AA 5E 12 and the first 15 bytes of the query make 18, a
        // frame with a wrong checksum.
        QCOMPARE(sim.waitLine("DROP "), dropped);
    }
    const QByteArray query = hex(kQueryKv);
    if (splitAt) {
        QVERIFY(line.write(query.left(splitAt)));
        QVERIFY(line.write(query.mid(splitAt)));
    } else {
        QVERIFY(line.write(query));
    }
    QCOMPARE(line.read(18).toHex(' '), hex(kDefaultsKv).toHex(' '));
    QCOMPARE(sim.waitLine("RX "), "RX " + QString::fromLatin1(query.toHex(' ').toUpper()));
}

void tst_modsim::settingFrame_data()
{
    // The same settings are sent with 5E or 5A, depending on the row. The confirmation is a 5B
    // frame in either case.
    QTest::addColumn<QString>("type");
    QTest::addColumn<char>("command");
    QTest::addColumn<QByteArray>("query");

    QTest::newRow("QD_47A 5E") << "QD_47A" << char(0x5E) << hex(kQueryQd);
    QTest::newRow("星KVL 5A") << QStringLiteral("星KVL") << char(0x5A) << hex(kQueryQd);
    QTest::newRow("星KV 5A") << QStringLiteral("星KV") << char(0x5A) << hex(kQueryKv);
}

void tst_modsim::settingFrame()
{
    QFETCH(QString, type);
    QFETCH(char, command);
    QFETCH(QByteArray, query);

    ModSim sim;
    QVERIFY(sim.start({"--type", type}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());

    // User data 0D 0A: a line that is not raw would change these bytes.
    const QByteArray setting =
        withChecksum(QByteArray(1, char(0xAA)) + command + hex("12 34 AB CD 00 05 00 03 00 0A 00 0D 0A 12 00"));
    // The confirmation repeats the settings with 5B as the command. Its checksum FE is one less
    // than the FF of the query reply below, as 5B is one less than 5C and the other bytes are
    // equal.
    QVERIFY(line.write(setting));
    QCOMPARE(line.read(18).toHex(' '), hex("AA 5B 12 34 AB CD 00 05 00 03 00 0A 00 0D 0A 12 00 FE").toHex(' '));
    QCOMPARE(sim.waitLine("STATE id=1234"),
             QStringLiteral("STATE id=1234 net=ABCD power=5 baud=3 channel=10 user=0D0A"));

    // A confirmation alone does not prove that the values were taken, since a simulator started
    // with --keep-settings confirms as well. The query reads them back.
    QVERIFY(line.write(query));
    QCOMPARE(line.read(18).toHex(' '), hex("AA 5C 12 34 AB CD 00 05 00 03 00 0A 00 0D 0A 12 00 FF").toHex(' '));
}

// 5A is kept over a restart, 5E is not; the factory reset also replaces the kept copy.
void tst_modsim::keptSettingsResetAndRestart()
{
    ModSim sim;
    QVERIFY(sim.start({"--type", QStringLiteral("星KV")}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    const QByteArray banner = QByteArrayLiteral("V1.0\r\n");

    // The two sets differ in every setting, so a reply tells which one is in force: id 1111, net
    // 2222, power 10, baud 2, channel 5 here, and id 3333, net 4444, power 20, baud 6, channel 40
    // in the next.
    const QByteArray kept = withChecksum(hex("AA 5A 11 11 22 22 00 0A 00 02 00 05 00 00 00 12 00"));
    const QByteArray volatileSet = withChecksum(hex("AA 5E 33 33 44 44 00 14 00 06 00 28 00 00 00 12 00"));
    const QByteArray keptQuery = withChecksum(hex("AA 5C 11 11 22 22 00 0A 00 02 00 05 00 00 00 12 00"));
    const QByteArray volatileQuery = withChecksum(hex("AA 5C 33 33 44 44 00 14 00 06 00 28 00 00 00 12 00"));

    QVERIFY(line.write(kept));
    // All 18 bytes are read although only two are compared; the rest would otherwise stand in
    // front of the next reply.
    QCOMPARE(line.read(18).mid(0, 2), hex("AA 5B"));
    QVERIFY(line.write(volatileSet));
    QCOMPARE(line.read(18).mid(0, 2), hex("AA 5B"));
    QVERIFY(line.write(hex(kQueryKv)));
    // The later 5E frame wins while the module keeps running, although the 5A values are still
    // held for the restart.
    QCOMPARE(line.read(18).toHex(' '), volatileQuery.toHex(' '));

    // Restart: back to the kept settings, then the banner.
    QVERIFY(line.write(hex(kRestartKv)));
    // The banner also serves as the sign that the restart is over; the query goes out only after
    // it.
    QCOMPARE(line.read(int(banner.size())), banner);
    QVERIFY(line.write(hex(kQueryKv)));
    QCOMPARE(line.read(18).toHex(' '), keptQuery.toHex(' '));

    QVERIFY(line.write(hex(kResetKv)));
    // The reset is confirmed with the factory values: power 30, baud 4, channel 20. The restart
    // that follows is the real check, because ids of 1111 would come back if the kept copy had
    // survived the reset.
    QCOMPARE(line.read(18).toHex(' '), hex("AA 5B 00 00 00 00 00 1E 00 04 00 14 00 00 00 12 00 4D").toHex(' '));
    QVERIFY(line.write(hex(kRestartKv)));
    QCOMPARE(line.read(int(banner.size())), banner);
    QVERIFY(line.write(hex(kQueryKv)));
    QCOMPARE(line.read(18).toHex(' '), hex(kDefaultsKv).toHex(' '));
}

// A module that confirms a setting frame as if taken, but keeps its values.
void tst_modsim::keepSettingsAcknowledgesOnly()
{
    ModSim sim;
    QVERIFY(sim.start({"--type", "QD_47A", "--keep-settings"}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    const QByteArray setting = withChecksum(hex("AA 5A 12 34 AB CD 00 05 00 03 00 0A 00 0D 0A 12 00"));
    QVERIFY(line.write(setting));
    QCOMPARE(line.read(18).toHex(' '), hex("AA 5B 12 34 AB CD 00 05 00 03 00 0A 00 0D 0A 12 00 FE").toHex(' '));
    // KEPT stands in the log where a module that takes the settings logs STATE, and it shows the
    // old values: still channel 100 and not the 10 that was sent.
    QCOMPARE(sim.waitLine("KEPT "), QStringLiteral("KEPT id=0000 net=0000 power=0 baud=4 channel=100 user=0000"));
    QVERIFY(line.write(hex(kQueryQd)));
    QCOMPARE(line.read(18).toHex(' '), hex(kDefaultsQd).toHex(' '));
}

// remove: the module is taken off the adapter (the line stays, nothing answers);
// insert: another one is plugged in with its own values.
void tst_modsim::removedAndReplacedModule()
{
    ModSim sim;
    QVERIFY(sim.start({"--type", "QD_47A", "--stdin-control"}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    sim.proc.write("remove\n");
    // Waiting for REMOVED keeps the query from reaching the module while it is still plugged in.
    QVERIFY(!sim.waitLine("REMOVED").isEmpty());
    QVERIFY(queryUnanswered(sim, line, kQueryQd));

    sim.proc.write("insert net=ABCD power=3 baud=2 channel=0x10 version=020100 bogus\n");
    // One unknown item makes the simulator answer with an error that names it, even though the
    // items before it are good.
    QCOMPARE(sim.waitLine("ERROR"), QStringLiteral("ERROR bad insert item: bogus"));
    sim.proc.write("insert net=ABCD power=3 baud=2 channel=0x10 version=020100 keep=1\n");
    QVERIFY(!sim.waitLine("INSERTED").isEmpty());
    // Items that are not given take the factory values of the type, here id 0000 and user 0000.
    // The channel is given as 0x10 and logged in decimal as 16.
    QCOMPARE(sim.waitLine("STATE"), QStringLiteral("STATE id=0000 net=ABCD power=3 baud=2 channel=16 user=0000"));
    QVERIFY(line.write(hex(kQueryQd)));
    QCOMPARE(line.read(18).toHex(' '),
             withChecksum(hex("AA 5C 00 00 AB CD 00 03 00 02 00 10 00 00 00 12 00")).toHex(' '));
    QVERIFY(line.write(hex(kVersionQd)));
    QCOMPARE(line.read(3).toHex(' '), hex("02 01 00").toHex(' '));
    // keep=1: this module only acknowledges settings.
    QVERIFY(line.write(withChecksum(hex("AA 5A 00 00 11 11 00 01 00 04 00 01 00 00 00 12 00"))));
    // The log line tells that the frame was confirmed without being taken; the 5B below looks the
    // same to the tool as a real change.
    QVERIFY(!sim.waitLine("KEPT ").isEmpty());
    QCOMPARE(line.read(18).mid(0, 2), hex("AA 5B"));
}

// swap: the module is taken off now and another plugged in after the pause.
void tst_modsim::swappedModule()
{
    ModSim sim;
    QVERIFY(sim.start({"--stdin-control"}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    sim.proc.write("swap soon\n");
    // The pause comes first and must be a number. The bad insert item in the next command is
    // likewise reported at once, not when the pause is over.
    QCOMPARE(sim.waitLine("ERROR"), QStringLiteral("ERROR swap needs a pause in ms: swap soon"));
    sim.proc.write("swap 1000 net=0001 bogus\n");
    QCOMPARE(sim.waitLine("ERROR"), QStringLiteral("ERROR bad insert item: bogus"));

    sim.proc.write("swap 1000 net=0001\n");
    QVERIFY(!sim.waitLine("REMOVED").isEmpty());
    // The query has to be sent and the marker read inside the 1000 ms. A much shorter pause could
    // let the new module answer on a busy machine.
    QVERIFY(queryUnanswered(sim, line, kQueryKv)); // within the pause
    QVERIFY(!sim.waitLine("INSERTED").isEmpty());
    // No --type was given, so the values left out are those of 星KV: power 30, baud 4, channel 20.
    QCOMPARE(sim.waitLine("STATE"), QStringLiteral("STATE id=0000 net=0001 power=30 baud=4 channel=20 user=0000"));
    QVERIFY(line.write(hex(kQueryKv)));
    QCOMPARE(line.read(18).toHex(' '),
             withChecksum(hex("AA 5C 00 00 00 01 00 1E 00 04 00 14 00 00 00 12 00")).toHex(' '));
}

// insert version=: the version reply in hex for QD_47A and 星KVL, the version text (with
// the escapes of --version-text) for 星KV, which is also its banner after a restart. A
// version that does not fit the type is refused and the module stays as it was.
void tst_modsim::insertedVersion_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("refused");

    QTest::newRow("QD_47A hex") << "QD_47A"
                                << "version=020100" << hex(kVersionQd) << hex("02 01 00") << false;
    QTest::newRow("星KVL hex") << "KVL"
                               << "version=0A0B" << hex(kVersionQd) << hex("0A 0B") << false;
    QTest::newRow("QD_47A text refused") << "QD_47A"
                                         << "version=V2.0" << hex(kVersionQd) << hex("01 02 03") << true;
    QTest::newRow("星KV text") << "KV"
                               << "version=V2.0\\r\\n"
                               << hex(kVersionKv) << QByteArrayLiteral("V2.0\r\n") << false;
    QTest::newRow("星KV escapes") << "KV"
                                  << "version=V2\\x20B\\t\\\\\\x7F" << hex(kVersionKv)
                                  << QByteArrayLiteral("V2 B\t\\\x7F") << false;
    QTest::newRow("星KV restart banner") << "KV"
                                         << "version=V3.1\\r\\n"
                                         << hex(kRestartKv) << QByteArrayLiteral("V3.1\r\n") << false;
    QTest::newRow("星KV unknown escape") << "KV"
                                         << "version=V2\\q" << hex(kVersionKv) << QByteArrayLiteral("V1.0\r\n") << true;
    QTest::newRow("星KV lone backslash") << "KV"
                                         << "version=V2\\" << hex(kVersionKv) << QByteArrayLiteral("V1.0\r\n") << true;
    QTest::newRow("星KV short \\x") << "KV"
                                    << "version=V\\x7" << hex(kVersionKv) << QByteArrayLiteral("V1.0\r\n") << true;
    QTest::newRow("星KV empty") << "KV"
                                << "version=" << hex(kVersionKv) << QByteArrayLiteral("V1.0\r\n") << true;
}

void tst_modsim::insertedVersion()
{
    QFETCH(QString, type);
    QFETCH(QString, item);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(bool, refused);

    ModSim sim;
    QVERIFY(sim.start({"--type", type, "--stdin-control"}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    sim.proc.write(("insert net=0001 " + item + "\n").toUtf8());
    if (refused)
        QCOMPARE(sim.waitLine("ERROR"), "ERROR bad insert item: " + item);
    else
        QVERIFY2(!sim.waitLine("INSERTED").isEmpty(), qPrintable(sim.log()));
    QVERIFY(line.write(request));
    QCOMPARE(line.read(int(reply.size())).toHex(' '), reply.toHex(' '));
    // Nothing more than the version came: the next bytes are the query reply, of the
    // module inserted (net 0001) or of the one still on (net 0000).
    QVERIFY(line.write(hex(type == "KV" ? kQueryKv : kQueryQd)));
    QCOMPARE(line.read(6).toHex(' '), hex(refused ? "AA 5C 00 00 00 00" : "AA 5C 00 00 00 01").toHex(' '));
}

// --confirm-delay holds back the confirmation of a setting frame, nothing else.
void tst_modsim::lateConfirmationOnly()
{
    ModSim sim;
    QVERIFY(sim.start({"--confirm-delay", "1500"}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    QVERIFY(line.write(hex(kQueryKv)));
    QCOMPARE(line.read(18).toHex(' '), hex(kDefaultsKv).toHex(' '));
    const QByteArray setting = withChecksum(hex("AA 5A 00 00 12 34 00 0A 00 04 00 05 00 00 00 12 00"));
    QVERIFY(line.write(setting));
    // The STATE line comes while the confirmation is still held back, so the settings are in force
    // before the tool hears of it.
    QCOMPARE(sim.waitLine("STATE id=0000 net=1234"),
             QStringLiteral("STATE id=0000 net=1234 power=10 baud=4 channel=5 user=0000"));
    // The 300 ms lie well inside the 1500 ms delay. An empty read here and a full frame in the
    // next one show that the confirmation was late and not lost.
    QVERIFY(line.read(18, 300).isEmpty()); // taken at once, confirmed later
    QCOMPARE(line.read(18).toHex(' '),
             withChecksum(hex("AA 5B 00 00 12 34 00 0A 00 04 00 05 00 00 00 12 00")).toHex(' '));
}

// --query-command 5B: the settings come back as a confirmation would bring them.
void tst_modsim::queryAnsweredAsConfirmation()
{
    ModSim sim;
    QVERIFY(sim.start({"--query-command", "5B", "--net", "00AB"}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    QVERIFY(line.write(hex(kQueryKv)));
    // Only the command byte and with it the checksum differ from a normal query reply; the start
    // value net=00AB shows that the real settings are sent.
    QCOMPARE(line.read(18).toHex(' '),
             withChecksum(hex("AA 5B 00 00 00 AB 00 1E 00 04 00 14 00 00 00 12 00")).toHex(' '));
}

void tst_modsim::versionReply_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("query");

    // The QD_47A and 星KVL types answer with bare version bytes, with no AA flag and no checksum.
    // 星KV answers with text.
    QTest::newRow("QD_47A default") << QStringList{"--type", "QD_47A"} << hex(kVersionQd) << hex("01 02 03")
                                    << hex(kQueryQd);
    QTest::newRow("星KVL given") << QStringList{"--type", QStringLiteral("星KVL"), "--version-reply", "02 01 00"}
                                 << hex(kVersionQd) << hex("02 01 00") << hex(kQueryQd);
    QTest::newRow("星KV default") << QStringList{"--type", QStringLiteral("星KV")} << hex(kVersionKv)
                                  << QByteArrayLiteral("V1.0\r\n") << hex(kQueryKv);
    QTest::newRow("星KV bare text") << QStringList{"--version-text", "V1.0"} << hex(kVersionKv)
                                    << QByteArrayLiteral("V1.0") << hex(kQueryKv);
    // The doubled backslashes put the escapes as text on the command line, so it is the simulator
    // that has to turn \x7F, \r and \n into single bytes. The reply expected is 7 bytes long.
    QTest::newRow("星KV escapes") << QStringList{"--version-text", "V2.5\\x7F\\r\\n"} << hex(kVersionKv)
                                  << QByteArrayLiteral("V2.5\x7F\r\n") << hex(kQueryKv);
}

void tst_modsim::versionReply()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, query);

    ModSim sim;
    QVERIFY(sim.start(args));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    QVERIFY(line.write(request));
    // The length comes from the row, as version replies run from 3 to 7 bytes and have no frame to
    // tell where they end.
    QCOMPARE(line.read(reply.size()).toHex(' '), reply.toHex(' '));
    // Nothing more than the version came: the next bytes are the query reply.
    QVERIFY(line.write(query));
    QCOMPARE(line.read(2).toHex(' '), hex("AA 5C").toHex(' '));
}

void tst_modsim::foreignCommandIgnored_data()
{
    // The frames have correct checksums, so they are turned down for their command and not as
    // damaged: the log says IGNORED, where a wrong sum gives BADSUM.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("defaults");

    QTest::newRow("QD_47A KV version") << "QD_47A" << hex(kVersionKv) << hex(kQueryQd) << hex(kDefaultsQd);
    QTest::newRow("QD_47A KV reset") << "QD_47A" << hex(kResetKv) << hex(kQueryQd) << hex(kDefaultsQd);
    QTest::newRow("星KVL KV restart") << QStringLiteral("星KVL") << hex(kRestartKv) << hex(kQueryQd)
                                      << hex(kDefaultsQd);
    QTest::newRow("星KV QD version") << QStringLiteral("星KV") << hex(kVersionQd) << hex(kQueryKv) << hex(kDefaultsKv);
    QTest::newRow("星KV confirmation") << QStringLiteral("星KV")
                                       << hex("AA 5B 00 00 00 00 00 1E 00 04 00 14 00 00 00 12 00 4D") << hex(kQueryKv)
                                       << hex(kDefaultsKv);
    QTest::newRow("unknown command") << QStringLiteral("星KV")
                                     << withChecksum(hex("AA 00 00 00 00 00 00 00 00 00 00 00 00 00 00 12 00"))
                                     << hex(kQueryKv) << hex(kDefaultsKv);
}

void tst_modsim::foreignCommandIgnored()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, defaults);

    ModSim sim;
    // The id 7777 is what makes a wrongly obeyed frame visible. A reset, or a confirmation taken
    // as a setting, would put the id back to 0000, and with default start values that could not be
    // told from no change.
    QVERIFY(sim.start({"--type", type, "--id", "7777"}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    QVERIFY(line.write(frame));
    QCOMPARE(sim.waitLine("IGNORED "), "IGNORED " + QString::fromLatin1(frame.toHex(' ').toUpper()));
    // No reply and no change: the next bytes are the query reply with the start values.
    QVERIFY(line.write(query));
    // Drops the old checksum, sets the id and computes the sum again. For 星KV the sum grows by
    // 0xEE, from 4E to 3C in the low byte.
    QByteArray expected = defaults.left(17);
    expected[2] = 0x77;
    expected[3] = 0x77;
    expected = withChecksum(expected);
    QCOMPARE(line.read(18).toHex(' '), expected.toHex(' '));
}

void tst_modsim::badChecksumIgnored_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("5A") << hex("AA 5A 12 34 00 00 00 05 00 03 00 0A 00 00 00 12 00 00");
    QTest::newRow("5E") << hex("AA 5E 12 34 00 00 00 05 00 03 00 0A 00 00 00 12 00 FF");
    // The sum of these bytes is 0x17E, so 7E would be right and 7F is off by one. It guards
    // against a check that only catches gross errors.
    QTest::newRow("5A one off") << hex("AA 5A 00 00 00 00 00 00 00 04 00 64 00 00 00 12 00 7F");
}

void tst_modsim::badChecksumIgnored()
{
    QFETCH(QByteArray, frame);

    ModSim sim;
    QVERIFY(sim.start({"--type", "QD_47A"}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    QVERIFY(line.write(frame));
    QCOMPARE(sim.waitLine("BADSUM "), "BADSUM " + QString::fromLatin1(frame.toHex(' ').toUpper()));
    // The query shows two things: the settings are unchanged, and the simulator is back in step
    // after the bad frame.
    QVERIFY(line.write(hex(kQueryQd)));
    QCOMPARE(line.read(18).toHex(' '), hex(kDefaultsQd).toHex(' '));
}

// The simulator keeps the line raw itself: a tool that opens it without any
// settings, closes it and opens it again gets exact bytes both times.
void tst_modsim::lineStaysRawAcrossReopen()
{
    ModSim sim;
    QVERIFY(sim.start({"--type", "QD_47A"}));
    // The id, net and user bytes are CR and LF on purpose, as these are what a terminal that is
    // not raw would translate.
    const QByteArray setting = withChecksum(hex("AA 5E 0D 0A 0A 0D 00 03 00 04 00 0A 00 0D 0A 12 00"));
    const QByteArray confirm = withChecksum(hex("AA 5B 0D 0A 0A 0D 00 03 00 04 00 0A 00 0D 0A 12 00"));
    const QByteArray reply = withChecksum(hex("AA 5C 0D 0A 0A 0D 00 03 00 04 00 0A 00 0D 0A 12 00"));
    {
        Line line(sim.pty, false);
        QVERIFY(line.isOpen());
        QVERIFY(line.write(setting));
        QCOMPARE(line.read(18).toHex(' '), confirm.toHex(' '));
    }
    // The first Line has been closed by the end of its block, so at this point the tool's side is
    // opened anew. The values set before are still there because the module kept running.
    Line again(sim.pty, false);
    QVERIFY(again.isOpen());
    QVERIFY(again.write(hex(kQueryQd)));
    QCOMPARE(again.read(18).toHex(' '), reply.toHex(' '));
    // The log is read in order: the first wait gives the setting frame, the second the query. This
    // checks the direction from the tool to the simulator, where a CR could have become an LF.
    QCOMPARE(sim.waitLine("RX "), "RX " + QString::fromLatin1(setting.toHex(' ').toUpper()));
    QCOMPARE(sim.waitLine("RX "), "RX " + QString::fromLatin1(hex(kQueryQd).toHex(' ').toUpper()));
}

// With a pause of 150 ms the tool's 100 ms tick sees two replies.
void tst_modsim::splitReplyComesInTwoBursts()
{
    ModSim sim;
    QVERIFY(sim.start({"--split", "150"}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    QVERIFY(line.write(hex(kQueryKv)));
    const QByteArray reply = hex(kDefaultsKv);

    // A single read, taken as soon as data is there. Without the pause it could hold all 18 bytes,
    // and the comparison with the first nine would fail.
    const QByteArray first = line.readSome();
    QElapsedTimer gap;
    gap.start();
    QCOMPARE(first.toHex(' '), reply.left(9).toHex(' '));
    const QByteArray rest = line.read(9);
    const qint64 pauseMs = gap.elapsed();
    QCOMPARE(rest.toHex(' '), reply.mid(9).toHex(' '));
    // The limit is below the 150 ms asked for, because the clock starts only after the first half
    // has been read and so misses part of the pause.
    QVERIFY2(pauseMs >= 100, qPrintable(QString::number(pauseMs)));
    QCOMPARE(sim.waitLine("TX "), "TX " + QString::fromLatin1(reply.left(9).toHex(' ').toUpper()));
    QCOMPARE(sim.waitLine("TX "), "TX " + QString::fromLatin1(reply.mid(9).toHex(' ').toUpper()));
}

// At 600 bit/s a reply takes about 300 ms, so it cannot come in one read.
void tst_modsim::slowReplyIsPaced()
{
    ModSim sim;
    // At ten bits a byte, 18 bytes are 180 bits, and 180 / 600 is 0.3 s. --baud-rate is the speed
    // used for this pacing, not the baud value in the module's settings.
    QVERIFY(sim.start({"--slow", "--baud-rate", "600"}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    QVERIFY(line.write(hex(kQueryKv)));
    QByteArray got;
    int reads = 0;
    while (got.size() < 18) {
        const QByteArray part = line.readSome();
        QVERIFY2(!part.isEmpty(), got.toHex(' ').constData());
        got += part;
        ++reads;
    }
    QCOMPARE(got.toHex(' '), hex(kDefaultsKv).toHex(' '));
    // The number of reads depends on how the machine is scheduled, so just more than one is asked
    // for.
    QVERIFY2(reads > 1, qPrintable(QString::number(reads)));
}

void tst_modsim::silentNeverAnswers()
{
    ModSim sim;
    QVERIFY(sim.start({"--silent", "--stdin-control"}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    QVERIFY(line.write(hex(kQueryKv)));
    QVERIFY(line.write(hex(kVersionKv)));
    // The version frame was written second, so its RX line means that both frames have been
    // received.
    QVERIFY(!sim.waitLine("RX AA 59").isEmpty());
    // A marker sent after both frames arrives first: nothing answered them.
    sim.proc.write("send 55 66\n");
    QVERIFY(sim.proc.waitForBytesWritten(kWait));
    QCOMPARE(line.read(2).toHex(' '), hex("55 66").toHex(' '));
}

void tst_modsim::garbageReplyIsWhatWasLogged()
{
    ModSim sim;
    QVERIFY(sim.start({"--garbage", "--seed", "7"}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    for (int i = 0; i < 3; ++i) {
        QVERIFY(line.write(hex(kQueryKv)));
        const QString tx = sim.waitLine("TX ");
        // The bytes are random, so the expected ones are taken from the log: mid(3) cuts off "TX "
        // and the rest is hex.
        const QByteArray sent = QByteArray::fromHex(tx.mid(3).toLatin1());
        QVERIFY2(sent.size() >= 1 && sent.size() <= 40, qPrintable(tx));
        QCOMPARE(line.read(int(sent.size())).toHex(' '), sent.toHex(' '));
    }
}

void tst_modsim::floodThenStillAnswers()
{
    ModSim sim;
    QVERIFY(sim.start({"--flood", "0.2", "--flood-now"}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    // The flood has to be over before its bytes are counted; this line gives the total.
    const QString end = sim.waitLine("FLOOD end ");
    QVERIFY(!end.isEmpty());
    // "FLOOD end " is 10 characters long and the number follows it. Text that is not a number
    // would give 0 and fail the next check.
    const int flooded = end.mid(10).toInt();
    QVERIFY(flooded > 0);
    // The line holds what the flood wrote, then the reply to a query.
    QCOMPARE(line.read(flooded).size(), flooded);
    // Exactly the flooded bytes have been read by now, so the next 18 can only be the reply.
    QVERIFY(line.write(hex(kQueryKv)));
    QCOMPARE(line.read(18).toHex(' '), hex(kDefaultsKv).toHex(' '));
}

// A pulled-out adapter: the reply arrives whole, then the line goes away.
void tst_modsim::exitAfterClosesLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The link's folders do not exist yet: the simulator makes them.
    const QString link = dir.filePath("share/yunfanrf/module");
    ModSim sim;
    QVERIFY(sim.start({"--exit-after", "1", "--link", link}));
    // The link points at the terminal itself, so the tool may open either path; this test goes
    // through the link.
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.pty);
    Line line(link);
    QVERIFY(line.isOpen());
    // Two queries at once: only the first is answered before the line goes.
    QVERIFY(line.write(hex(kQueryKv) + hex(kQueryKv)));
    // Read only once the reply has been written: it must not be lost when the line goes.
    QVERIFY(!sim.waitLine("TX ").isEmpty());
    QCOMPARE(line.read(18).toHex(' '), hex(kDefaultsKv).toHex(' '));
    // Logged when the simulator gives up the line; unread=0 fits the reply having been read in
    // full just before.
    QCOMPARE(sim.waitLine("CLOSE "), QStringLiteral("CLOSE unread=0"));
    QByteArray extra;
    QVERIFY(line.waitHangup(&extra));
    // A second reply would have ended up in extra, so its being empty shows that the second query
    // went unanswered.
    QVERIFY2(extra.isEmpty(), extra.toHex(' ').constData());
    QVERIFY(sim.proc.waitForFinished(kWait));
    QCOMPARE(sim.proc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.proc.exitCode(), 0);
    // isSymLink() looks at the link itself. exists() would follow it to a terminal that is gone
    // and report false even if the link had been left behind.
    QVERIFY(!QFileInfo(link).isSymLink());
}

void tst_modsim::stopsCleanly_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("quit") << "quit";
    QTest::newRow("end of stdin") << "eof";
    QTest::newRow("SIGTERM") << "term";
}

void tst_modsim::stopsCleanly()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath("module");
    // The old link points nowhere, so the simulator has to find it as a link and not by whether
    // its target exists.
    QVERIFY(QFile::link("/nonexistent", link)); // an old link is replaced

    ModSim sim;
    QVERIFY(sim.start({"--stdin-control", "--link", link}));
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.pty);
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    if (how == "quit") {
        sim.proc.write("quit\n");
        QVERIFY(sim.proc.waitForBytesWritten(kWait));
    } else if (how == "eof")
        sim.proc.closeWriteChannel();
    else
        sim.proc.terminate();
    QVERIFY(sim.proc.waitForFinished(kWait));
    // A process killed by an unhandled SIGTERM would be reported as CrashExit. NormalExit with
    // code 0 shows that the signal leads to the same orderly end as quit and the end of stdin,
    // with the link removed.
    QCOMPARE(sim.proc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.proc.exitCode(), 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QByteArray extra;
    QVERIFY(line.waitHangup(&extra));
}

void tst_modsim::answersOnlyAtItsLineSettings_data()
{
    QTest::addColumn<QStringList>("args");
    // Holds a termios constant such as B1200, which need not equal the number of bits per second.
    // The plain number therefore stands separately in the garbled text.
    QTest::addColumn<int>("wrongSpeed"); // the tool's line speed in the first try
    QTest::addColumn<bool>("wrongRtsCts");
    QTest::addColumn<QString>("garbled"); // the log line of the first try
    QTest::addColumn<int>("rightSpeed");
    QTest::addColumn<bool>("rightRtsCts");

    // The flow control column false is mode A in the log, true is mode B. With only a speed given,
    // the mode is free: this row is answered in mode A and the next one in mode B.
    QTest::newRow("only 9600, tool at 1200") << QStringList{"--only-baud", "9600"} << int(B1200) << false
                                             << "GARBLED baud=1200 mode=A AA 5C" << int(B9600) << false;
    QTest::newRow("only 19200, tool at 9600") << QStringList{"--only-baud", "19200"} << int(B9600) << true
                                              << "GARBLED baud=9600 mode=B AA 5C" << int(B19200) << true;
    // The speed is the same in both tries, so only the flow control decides. The lower-case b also
    // checks that the option takes either case.
    QTest::newRow("only mode B, tool in mode A") << QStringList{"--only-mode", "b"} << int(B9600) << false
                                                 << "GARBLED baud=9600 mode=A AA 5C" << int(B9600) << true;
    QTest::newRow("both, tool at the speed in mode A")
        << QStringList{"--only-baud", "2400", "--only-mode", "B"} << int(B2400) << false
        << "GARBLED baud=2400 mode=A AA 5C" << int(B2400) << true;
}

// The tool sets its line on its own side of the pseudo-terminal; the simulator reads
// those settings from its side and answers only at the ones it was given.
void tst_modsim::answersOnlyAtItsLineSettings()
{
    QFETCH(QStringList, args);
    QFETCH(int, wrongSpeed);
    QFETCH(bool, wrongRtsCts);
    QFETCH(QString, garbled);
    QFETCH(int, rightSpeed);
    QFETCH(bool, rightRtsCts);

    ModSim sim;
    QVERIFY(sim.start(args));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    const auto setLine = [&](int speed, bool rtsCts) {
        termios tio{};
        // Reads the present settings first, so that only the speed and the flow control change and
        // the raw mode set by Line stays.
        QCOMPARE(tcgetattr(line.fd, &tio), 0);
        cfsetispeed(&tio, speed_t(speed));
        cfsetospeed(&tio, speed_t(speed));
        if (rtsCts)
            tio.c_cflag |= CRTSCTS;
        else
            tio.c_cflag &= ~tcflag_t(CRTSCTS);
        QCOMPARE(tcsetattr(line.fd, TCSANOW, &tio), 0);
    };

    setLine(wrongSpeed, wrongRtsCts);
    QVERIFY(line.write(hex(kQueryKv)));
    // Waiting for this line before the settings change matters: the simulator looks at the line as
    // it is when it handles the bytes, and an early change could make the first query pass.
    QVERIFY2(sim.waitLine("GARBLED").startsWith(garbled), qPrintable(sim.log()));

    setLine(rightSpeed, rightRtsCts);
    QVERIFY(line.write(hex(kQueryKv)));
    QCOMPARE(line.read(18).toHex(' '), hex(kDefaultsKv).toHex(' '));
    QVERIFY(sim.waitLine("TX ").startsWith(QLatin1String("TX AA 5C")));
    // The garbled query was heard as nothing: one query received, one answer sent.
    QCOMPARE(sim.log().count(QLatin1String("RX AA 5C")), 1);
    // The line break in front ties the match to the start of a log line, so TX inside another line
    // is not counted.
    QCOMPARE(sim.log().count(QLatin1String("\nTX ")), 1);
}

// Every name the tool and yunfanrf-cli take for a type: the simulator answers the
// version read of that type's family (QD_47A and 星KVL one frame, 星KV another).
void tst_modsim::typeNames_data()
{
    QTest::addColumn<QString>("name");
    // Tells which version read is the type's own: true for the text reply of 星KV, false for the
    // three version bytes of the others.
    QTest::addColumn<bool>("kv");
    QTest::newRow("QD_47A") << "QD_47A" << false;
    QTest::newRow("qd_47a") << "qd_47a" << false;
    QTest::newRow("QD") << "QD" << false;
    QTest::newRow("qd") << "qd" << false;
    QTest::newRow("星KVL") << QStringLiteral("星KVL") << false;
    QTest::newRow("星kvl") << QStringLiteral("星kvl") << false;
    QTest::newRow("KVL") << "KVL" << false;
    QTest::newRow("kvl") << "kvl" << false;
    QTest::newRow("星KV") << QStringLiteral("星KV") << true;
    QTest::newRow("Kv") << "Kv" << true;
    QTest::newRow("kv") << "kv" << true;
}

void tst_modsim::typeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, kv);
    ModSim sim;
    QVERIFY(sim.start({"--type", name}));
    Line line(sim.pty);
    QVERIFY(line.isOpen());
    // The version read of the other family is not answered; that of its own is.
    QVERIFY(line.write(hex(kv ? kVersionQd : kVersionKv)));
    // The foreign frame is sent first and must be logged as ignored before the right one follows;
    // the reply read below can then only belong to the second.
    QCOMPARE(sim.waitLine(QStringLiteral("IGNORED ")).isEmpty(), false);
    QVERIFY(line.write(hex(kv ? kVersionKv : kVersionQd)));
    const QByteArray reply = kv ? QByteArrayLiteral("V1.0\r\n") : hex("01 02 03");
    QCOMPARE(line.read(reply.size()).toHex(' '), reply.toHex(' '));
}

// --version is the program's version, as with the other programs of the package.
void tst_modsim::programVersion()
{
    QProcess proc;
    proc.start(modsimPath(), {"--version"});
    QVERIFY(proc.waitForFinished(kWait));
    QCOMPARE(proc.exitCode(), 0);
    // The name comes from the path of the program that was run, so the expected text follows a
    // renamed binary.
    QCOMPARE(proc.readAllStandardOutput(),
             QByteArray(QFileInfo(modsimPath()).fileName().toUtf8() + " " YF_VERSION_TEXT "\n"));
}

void tst_modsim::badOptionsRefused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown type") << QStringList{"--type", "KX"};
    QTest::newRow("no type") << QStringList{"--type", "-"};
    QTest::newRow("type without its underscore") << QStringList{"--type", "QD47A"};
    QTest::newRow("id too long") << QStringList{"--id", "12345"};
    QTest::newRow("id not hex") << QStringList{"--net", "12G4"};
    // 256 is the first value that does not fit into one byte.
    QTest::newRow("power out of range") << QStringList{"--power", "256"};
    QTest::newRow("odd version digits") << QStringList{"--version-reply", "010"};
    QTest::newRow("missing value") << QStringList{"--split"};
    QTest::newRow("query command of two bytes") << QStringList{"--query-command", "5B5C"};
    QTest::newRow("unknown option") << QStringList{"--bogus"};
    QTest::newRow("only-baud not a line speed") << QStringList{"--only-baud", "9601"};
    QTest::newRow("only-mode C") << QStringList{"--only-mode", "C"};
}

void tst_modsim::badOptionsRefused()
{
    QFETCH(QStringList, args);
    QProcess proc;
    proc.start(modsimPath(), args);
    QVERIFY(proc.waitForFinished(kWait));
    QCOMPARE(proc.exitCode(), 2);
    QVERIFY(proc.readAllStandardOutput().isEmpty()); // no device was offered
    QVERIFY(!proc.readAllStandardError().isEmpty());
}

// A lock file left on the machine for the number the system hands out next (a serial
// program that crashed) keeps the tool from opening that line: the simulator and the
// tests' own pseudo-terminals pass it by.
void tst_modsim::staleLockFileIsPassedBy()
{
    const QString folder = QStringLiteral("/var/lock");
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        QSKIP("the lock folder /var/lock cannot be written here");
    QString held;
    const int master = openUnlockedPty(&held);
    QVERIFY(master >= 0);
    const QString lock = folder + QStringLiteral("/LCK..") + held.mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    QFile f(lock);
    if (!f.open(QIODevice::NewOnly | QIODevice::WriteOnly))
        QSKIP("a lock file for the test's number is there already");
    f.write("     99999\n"); // the UUCP form, of a process long gone
    f.close();
    const auto removeLock = qScopeGuard([&] { QFile::remove(lock); });
    ::close(master); // the number is free again, its lock file stays

    QString other;
    const int next = openUnlockedPty(&other);
    QVERIFY(next >= 0);
    ::close(next);
    QVERIFY2(other != held, qPrintable(other));
    ModSim sim;
    QVERIFY(sim.start({}));
    QVERIFY2(sim.pty != held, qPrintable(sim.pty));
}

// The guiless main creates a QCoreApplication, so no display is needed. The class is declared in a
// source file, so its moc output has to be included below it.
QTEST_GUILESS_MAIN(tst_modsim)
#include "tst_modsim.moc"
