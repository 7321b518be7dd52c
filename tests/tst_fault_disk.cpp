// A disk that cannot take the program's files: full, or failing at a write, a sync
// or a rename. Each of the three files the program writes (DataSave.txt, YunFanRF.ini
// and the log) is either fully replaced or left exactly as it was, and the failure is
// reported where the user expects it: the save's error box, the configuration's
// message at start-up, the closing-time message for the log.
//
// Two roads to the same faults: a small tmpfs mounted in the test and filled up
// (skipped where mounting is not allowed), and stand-ins for the C library's file
// calls that fail on purpose (tests/kit/faultfs), which need no privileges.
#include "core/DiagLog.h"
#include "core/Pub.h"
#include "core/TextFile.h"
#include "kit/TestSupport.h"
#include "support/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include "kit/faultfs/FaultFs.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace {

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

bool setImmutable(const QString &path, bool on)
{
    QProcess p;
    p.start(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), path});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton);
}

// A program folder on a disk that can be made to refuse writes. The road is "tmpfs"
// (a 1 MiB tmpfs, filled to the last page) or the C-library call that is to fail.
class Disk {
public:
    explicit Disk(const QString &road) : m_road(road)
    {
        const QString root = m_base.path() + QStringLiteral("/disk");
        QDir().mkpath(root);
        if (road == QLatin1String("tmpfs")) {
            if (::mount("tmpfs", QFile::encodeName(root).constData(), "tmpfs", 0, "size=1m") != 0) {
                m_skip = QStringLiteral("mounting a tmpfs is not allowed here: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)));
                return;
            }
            m_mounted = root;
        } else {
            m_ops = road == QLatin1String("write") ? FaultFs::Write
                : road == QLatin1String("sync")    ? FaultFs::Sync
                : road == QLatin1String("rename")  ? FaultFs::Rename
                                                   : FaultFs::Allocate;
            if (!FaultFs::inEffect(root)) {
                m_skip = QStringLiteral("the C-library stand-ins are not in effect in this build");
                return;
            }
        }
        m_filler = root + QStringLiteral("/filler");
        folder = root + QStringLiteral("/program/");
        QDir().mkpath(folder);
    }
    ~Disk()
    {
        FaultFs::disarm();
        if (m_immutable)
            setImmutable(folder, false);
        if (!m_mounted.isEmpty())
            ::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
    }

    QString skipReason() const { return m_skip; }
    bool isTmpfs() const { return !m_mounted.isEmpty(); }

    // From now on the disk refuses: the tmpfs is filled, or the calls fail.
    void refuse()
    {
        if (isTmpfs()) {
            QFile f(m_filler);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'f');
            while (f.write(block) == block.size()) {}
        } else {
            FaultFs::arm(folder, m_ops, m_ops == FaultFs::Sync ? EIO : ENOSPC);
        }
    }
    void mend()
    {
        FaultFs::disarm();
        QFile::remove(m_filler);
    }
    bool makeFolderImmutable()
    {
        m_immutable = setImmutable(folder, true);
        return m_immutable;
    }

    QString folder; // the program folder, with its separator

private:
    QTemporaryDir m_base;
    QString m_road;
    QString m_skip;
    QString m_mounted;
    QString m_filler;
    int m_ops = 0;
    bool m_immutable = false;
};

// A Disk for the road, or the test is skipped with the reason.
#define OPEN_DISK(disk, road)                                                                                          \
    Disk disk(road);                                                                                                   \
    if (!disk.skipReason().isEmpty())                                                                                  \
    QSKIP(qPrintable(disk.skipReason()))

// Traffic lines of settings queries (about 70 bytes each), so the list has
// something to save.
void fillTrafficList(WindowFixture &f, int queries)
{
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    click(f.window->btn_OpenPort);
    QVERIFY(f.port->Connected());
    for (int i = 0; i < queries; ++i)
        click(f.window->btn2);
}

// A window with logging on and its port open; the start-up line and the port's
// lines are in the log's file.
std::unique_ptr<WindowFixture> loggingWindow(const QString &folder)
{
    auto f = std::make_unique<WindowFixture>(QStringLiteral("星KV"), "[POPSetup]\r\nDebug=TRUE\r\n", folder);
    f->show();
    f->tick();
    f->port->setAvailablePorts({QStringLiteral("COM3")});
    click(f->window->btn_OpenPort);
    if (!flushLog(f->window->pubValues()))
        qWarning("the log's file did not take its first lines");
    return f;
}

const QRegularExpression kFinalLogName(QStringLiteral("^Log\\d{8}-\\d{6}\\.log$"));
const QRegularExpression kLogLine(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
const QRegularExpression kGap(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d ……此处有(\\d+)行因磁盘已满未能写入……$"));

// The lines of a log file, each checked to be whole: GBK, CR LF, a time stamp.
QStringList logLines(const QString &path)
{
    const QByteArray data = readFileBytes(path);
    if (!data.isEmpty() && !data.endsWith("\r\n"))
        return {QStringLiteral("(ends in a partial line)")};
    QStringList lines = fromGbk(data).split(QStringLiteral("\r\n"));
    lines.removeLast();
    for (const QString &l : std::as_const(lines)) {
        if (!kLogLine.match(l).hasMatch() || l.contains(QLatin1Char('\r')) || l.contains(QLatin1Char('\n')))
            return {QStringLiteral("(not a whole line: ") + l + QLatin1Char(')')};
    }
    return lines;
}

// The log's text without its time stamps.
QStringList texts(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines)
        out << l.mid(9);
    return out;
}

} // namespace

class tst_fault_disk : public QObject {
    Q_OBJECT
private slots:
    void dataSaveReplacedOrKept_data();
    void dataSaveReplacedOrKept();
    void configurationKeptAndReported_data();
    void configurationKeptAndReported();
    void logReportedAtExit_data();
    void logReportedAtExit();
    void logKeepsItsEndOnFullDisk();
    void logDropsFromTheMiddleWhileRefused();
    void logWaitsForSpace_data();
    void logWaitsForSpace();
    void inPlaceOnlyWhenItFits_data();
    void inPlaceOnlyWhenItFits();
};

static void roads(bool withAllocate = false)
{
    QTest::addColumn<QString>("road");
    for (const char *road : {"tmpfs", "write", "sync", "rename"})
        QTest::newRow(road) << QString::fromLatin1(road);
    if (withAllocate)
        QTest::newRow("allocate") << QStringLiteral("allocate");
}

void tst_fault_disk::dataSaveReplacedOrKept_data()
{
    roads();
}

void tst_fault_disk::dataSaveReplacedOrKept()
{
    QFETCH(QString, road);
    OPEN_DISK(disk, road);
    WindowFixture f(QStringLiteral("星KV"), QByteArray(), disk.folder);
    QVERIFY(f.boxes.isEmpty());
    f.show();
    fillTrafficList(f, 3);

    const QString path = disk.folder + QStringLiteral("DataSave.txt");
    const QByteArray old =
        QByteArray("12:00:00 Send:AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80\r\n").repeated(64);
    QVERIFY(old.size() > 4000);
    QVERIFY(writeFileBytes(path, old));
    const QStringList before = entries(disk.folder);

    disk.refuse();
    click(f.window->btn5);
    disk.mend();
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY2(f.boxes.first().contains(path), qPrintable(f.boxes.first()));
    QVERIFY(!f.window->statusMessage().startsWith(QStringLiteral("数据已经保存在")));
    QCOMPARE(readFileBytes(path), old);
    QCOMPARE(entries(disk.folder), before); // no half-written file beside it

    // With room again the same click saves the list.
    click(f.window->btn5);
    QCOMPARE(f.boxes.size(), 1);
    QCOMPARE(f.window->statusMessage(), QStringLiteral("数据已经保存在：") + path);
    QCOMPARE(readFileBytes(path), gbkLines(f.window->mmo1->toPlainText().split(QLatin1Char('\n'))));
}

void tst_fault_disk::configurationKeptAndReported_data()
{
    roads();
}

void tst_fault_disk::configurationKeptAndReported()
{
    QFETCH(QString, road);
    OPEN_DISK(disk, road);
    const QString path = disk.folder + QStringLiteral("YunFanRF.ini");
    const QByteArray old = toGbk(QStringLiteral("; 模块接在这里\r\n[POPSetup]\r\nPort=/dev/ttyUSB0\r\nDebug=1\r\n"));
    QVERIFY(writeFileBytes(path, old));
    const QStringList before = entries(disk.folder);

    disk.refuse();
    WindowFixture f(QStringLiteral("星KV"), QByteArray(), disk.folder);
    disk.mend();
    // Told once, at start-up; the settings that were read stand.
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY2(f.boxes.first().contains(path), qPrintable(f.boxes.first()));
    QVERIFY(f.boxes.first().contains(QStringLiteral("配置不能保存")));
    QCOMPARE(f.window->pubValues().pub_CfgPort, QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(f.window->pubValues().pub_Debug, false);
    QCOMPARE(readFileBytes(path), old);
    QCOMPARE(entries(disk.folder), before);
}

void tst_fault_disk::logReportedAtExit_data()
{
    roads();
}

void tst_fault_disk::logReportedAtExit()
{
    QFETCH(QString, road);
    OPEN_DISK(disk, road);
    const auto window = loggingWindow(disk.folder);
    WindowFixture &f = *window;
    QVERIFY(f.boxes.isEmpty());
    const QStringList head = f.window->pubValues().pub_LogList;

    // A chatty module while the disk refuses: far more log text than any slack of
    // the log's last page.
    disk.refuse();
    f.port->inject(QByteArray(100, '\x55'));
    f.tick();
    f.tick();
    const QStringList logged = f.window->pubValues().pub_LogList;
    f.window->close();
    f.window->FormDestroy();
    disk.mend();

    QCOMPARE(f.boxes, QStringList{QStringLiteral("错误|系统硬件错误，关闭退出")});
    const QStringList files = entries(disk.folder);
    const QStringList logs = files.filter(QRegularExpression(QStringLiteral("^Log")));
    QCOMPARE(logs.size(), 1);
    const QStringList lines = logLines(disk.folder + logs.first());
    // What reached the disk stays, in whole lines, beginning with the first ones.
    QVERIFY2(lines.size() >= head.size(), qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.mid(0, head.size()), head);
    if (road == QLatin1String("tmpfs")) {
        // A full disk: the space kept for the end takes a marker for the lines
        // missing and the last lines, the closing line among them; the log has its
        // name.
        QVERIFY2(kFinalLogName.match(logs.first()).hasMatch(), qPrintable(files.join(QLatin1Char(' '))));
        const QStringList gaps = lines.filter(kGap);
        QCOMPARE(gaps.size(), 1);
        const qsizetype at = lines.indexOf(gaps.first());
        const QStringList all = logged + QStringList{QStringLiteral("hh:mm:ss ★系统关闭.")};
        const QStringList tail = lines.mid(at + 1);
        QVERIFY(!tail.isEmpty());
        QCOMPARE(texts(tail), texts(all.mid(all.size() - tail.size())));
        QCOMPARE(at + kGap.match(gaps.first()).captured(1).toInt() + tail.size(), all.size());
    } else {
        // Nothing more could be written (or named): it stays the working file, for
        // the next start to name.
        QVERIFY2(files.filter(kFinalLogName).isEmpty(), qPrintable(files.join(QLatin1Char(' '))));
        QVERIFY(logs.first().contains(QStringLiteral(".running")));
    }
}

void tst_fault_disk::logKeepsItsEndOnFullDisk()
{
    // A module that goes on talking, a disk that fills up and stays full: the log
    // keeps its first lines, says where lines are missing and how many, and ends
    // with the last lines that fit into the space it kept, the closing line last.
    OPEN_DISK(disk, QStringLiteral("tmpfs"));
    const auto window = loggingWindow(disk.folder);
    WindowFixture &f = *window;
    const QStringList head = f.window->pubValues().pub_LogList;
    QVERIFY(head.first().endsWith(QStringLiteral(" ★-----------------系统启动.")));
    QVERIFY(!head.filter(QStringLiteral("COM3")).isEmpty()); // the port's lines

    disk.refuse();
    for (int i = 0; i < 30; ++i) {
        f.port->inject(QByteArray(200, char(i)));
        f.tick();
        f.tick();
    }
    const QStringList logged = f.window->pubValues().pub_LogList + QStringList{QStringLiteral("hh:mm:ss ★系统关闭.")};
    QVERIFY(texts(logged).join(QString()).size() > 1024 * 1024); // more than the whole disk
    f.window.reset();

    const QStringList logs = entries(disk.folder).filter(kFinalLogName);
    QCOMPARE(logs.size(), 1);
    const QStringList lines = logLines(disk.folder + logs.first());
    QCOMPARE(lines.mid(0, head.size()), head);
    const QStringList gaps = lines.filter(kGap);
    QCOMPARE(gaps.size(), 1);
    const qsizetype at = lines.indexOf(gaps.first());
    QCOMPARE(lines.mid(0, at), logged.mid(0, at));
    const QStringList tail = lines.mid(at + 1);
    QVERIFY2(tail.size() > 100, qPrintable(QString::number(tail.size()))); // the reserve's worth
    QCOMPARE(texts(tail), texts(logged.mid(logged.size() - tail.size())));
    QCOMPARE(at + kGap.match(gaps.first()).captured(1).toInt() + tail.size(), logged.size());
    QVERIFY(lines.last().endsWith(QStringLiteral(" ★系统关闭.")));
    QVERIFY(entries(disk.folder).filter(QStringLiteral(".running")).isEmpty());
}

void tst_fault_disk::logDropsFromTheMiddleWhileRefused()
{
    // The disk refuses for as long as it takes 80 MB of lines; the lines wait up to
    // 64 MiB, then the oldest of them make room. Once the disk takes them again the
    // file has its first lines, one marker with the number missing, and every
    // later line in order.
    OPEN_DISK(disk, QStringLiteral("write"));
    Pub pub;
    pub.pub_AppPath = disk.folder;
    pub.pub_Debug = true;
    startLogFile(pub, QDateTime(QDate(2026, 12, 20), QTime(9, 0, 0)));
    WriteLog(pub, QStringLiteral("★-----------------系统启动."));
    QVERIFY(flushLog(pub));
    disk.refuse();
    constexpr int kLines = 40000;
    const QString filler(2000, QLatin1Char('x'));
    for (int i = 0; i < kLines; ++i) {
        WriteLog(pub, QStringLiteral("%1 ").arg(i, 5, 10, QLatin1Char('0')) + filler);
        if (i % 1000 == 999)
            QVERIFY(!flushLog(pub));
    }
    disk.mend();
    QVERIFY(flushLog(pub));
    WriteLog(pub, QStringLiteral("★系统关闭."));
    const QDateTime end(QDate(2026, 12, 20), QTime(9, 5, 7));
    writeLogFile(pub, end);

    const QStringList lines = logLines(disk.folder + logFileName(end));
    QVERIFY(lines.size() > 2);
    QVERIFY(lines.first().endsWith(QStringLiteral(" ★-----------------系统启动.")));
    QVERIFY2(kGap.match(lines.at(1)).hasMatch(), qPrintable(lines.at(1).left(80)));
    const int missing = kGap.match(lines.at(1)).captured(1).toInt();
    QVERIFY(missing > 0);
    QCOMPARE(lines.size() - 3 + missing, kLines); // the start, the marker and the end besides
    for (int i = 2; i < lines.size() - 1; i += 499)
        QCOMPARE(lines.at(i).mid(9, 5).toInt(), missing + i - 2);
    QVERIFY(lines.last().endsWith(QStringLiteral(" ★系统关闭.")));
    QVERIFY(qint64(readFileBytes(disk.folder + logFileName(end)).size()) <= 64 * 1024 * 1024 + 4096);
}

void tst_fault_disk::logWaitsForSpace_data()
{
    QTest::addColumn<QString>("road");
    QTest::newRow("tmpfs") << QStringLiteral("tmpfs");
    QTest::newRow("write") << QStringLiteral("write");
}

void tst_fault_disk::logWaitsForSpace()
{
    QFETCH(QString, road);
    OPEN_DISK(disk, road);
    const auto window = loggingWindow(disk.folder);
    WindowFixture &f = *window;

    disk.refuse();
    f.port->inject(QByteArray(100, '\x55'));
    for (int i = 0; i < 3; ++i)
        f.tick();
    disk.mend();
    // The lines wait in memory and go to the file once it takes them again.
    for (int i = 0; i < 12; ++i)
        f.tick();
    const QStringList logged = f.window->pubValues().pub_LogList;
    f.window->close();
    f.window.reset();

    QVERIFY2(f.boxes.isEmpty(), qPrintable(f.boxes.join(QLatin1Char('\n'))));
    const QStringList logs = entries(disk.folder).filter(kFinalLogName);
    QCOMPARE(logs.size(), 1);
    QVERIFY(entries(disk.folder).filter(QStringLiteral(".running")).isEmpty());
    const QString text = fromGbk(readFileBytes(disk.folder + logs.first()));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.takeLast(), QString());
    QCOMPARE(lines.size(), logged.size() + 1); // and the closing line
    QCOMPARE(lines.mid(0, logged.size()), logged);
    QVERIFY(lines.last().endsWith(QStringLiteral(" ★系统关闭.")));
    QCOMPARE(lines.filter(QStringLiteral(",形成接收命令行:")).size(), 100);
}

void tst_fault_disk::inPlaceOnlyWhenItFits_data()
{
    QTest::addColumn<QString>("road");
    QTest::addColumn<bool>("fits"); // the new list is shorter than the old file
    QTest::newRow("tmpfs, shorter: rewritten in place") << QStringLiteral("tmpfs") << true;
    QTest::newRow("tmpfs, longer: kept") << QStringLiteral("tmpfs") << false;
    QTest::newRow("no space to allocate, shorter") << QStringLiteral("allocate") << true;
    QTest::newRow("no space to allocate, longer: kept") << QStringLiteral("allocate") << false;
}

void tst_fault_disk::inPlaceOnlyWhenItFits()
{
    QFETCH(QString, road);
    QFETCH(bool, fits);
    OPEN_DISK(disk, road);
    WindowFixture f(QStringLiteral("星KV"), QByteArray(), disk.folder);
    f.show();
    fillTrafficList(f, 80); // more than a page of text
    const QByteArray list = gbkLines(f.window->mmo1->toPlainText().split(QLatin1Char('\n')));
    QVERIFY(list.size() > 4096);

    const QString path = disk.folder + QStringLiteral("DataSave.txt");
    const QByteArray old = fits ? QByteArray(3 * list.size(), 'o') : QByteArray("old\r\n");
    QVERIFY(writeFileBytes(path, old));
    // The folder takes no new file, the file itself stays writable.
    if (!disk.makeFolderImmutable())
        QSKIP("chattr +i is not available on this file system");
    const QStringList before = entries(disk.folder);

    disk.refuse();
    click(f.window->btn5);
    disk.mend();
    QCOMPARE(entries(disk.folder), before);
    if (fits) {
        QVERIFY2(f.boxes.isEmpty(), qPrintable(f.boxes.join(QLatin1Char('\n'))));
        QCOMPARE(f.window->statusMessage(), QStringLiteral("数据已经保存在：") + path);
        QCOMPARE(readFileBytes(path), list);
    } else {
        QCOMPARE(f.boxes.size(), 1);
        QVERIFY(f.boxes.first().contains(path));
        QCOMPARE(readFileBytes(path), old);
    }
}

QTEST_MAIN(tst_fault_disk)
#include "tst_fault_disk.moc"
