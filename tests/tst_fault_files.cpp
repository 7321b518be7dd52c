// The program's files in bad shape: a program folder nobody may write to, a
// configuration file full of garbage, a DataSave.txt that cannot be replaced. The
// program starts, works, reports each failed save and leaves what it found as it was.
//
// The tests run as root, who ignores permission bits; "read-only" is made with the
// immutable attribute (chattr +i), which root must obey as well, and with a plain
// file standing where the folder should be.
#include "support/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

namespace {

bool setImmutable(const QString &path, bool on)
{
    QProcess p;
    p.start(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), path});
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Opens the simulated COM3, sends a query and lets its answer be decoded.
void queryRoad(WindowFixture &f)
{
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    f.port->setResponder(
        [](const QByteArray &) { return QByteArray::fromHex("aa5c334455660014000400140000001200aa"); });
    f.window->btn_OpenPort->click();
    QVERIFY(f.window->port().Connected());
    f.window->btn2->click();
    QCoreApplication::processEvents();
    f.tick();
    f.tick();
    QCOMPARE(f.window->statusMessage(), QStringLiteral("查询完成."));
    QCOMPARE(f.window->lb_C->text(), QStringLiteral("RF Power:14(10dBm)"));
}

} // namespace

class tst_fault_files : public QObject {
    Q_OBJECT
private slots:
    void readOnlyProgramFolder_data();
    void readOnlyProgramFolder();
    void garbageConfiguration_data();
    void garbageConfiguration();
    void oddConfigurationFiles_data();
    void oddConfigurationFiles();
    void dataSaveCannotBeReplaced_data();
    void dataSaveCannotBeReplaced();
};

void tst_fault_files::readOnlyProgramFolder_data()
{
    QTest::addColumn<bool>("immutable"); // else a file stands where the folder should be
    QTest::newRow("immutable folder") << true;
    QTest::newRow("file in place of the folder") << false;
}

void tst_fault_files::readOnlyProgramFolder()
{
    QFETCH(bool, immutable);
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("program"));
    if (immutable) {
        QVERIFY(QDir().mkdir(folder));
        if (!setImmutable(folder, true))
            QSKIP("chattr +i is not available on this file system");
    } else {
        writeAll(folder, "not a folder");
    }
    const auto restore = qScopeGuard([&] {
        if (immutable)
            setImmutable(folder, false);
    });

    WindowFixture f(QStringLiteral("星KV"), QByteArray(), folder + QLatin1Char('/'));
    QCOMPARE(f.boxes.size(), 1); // told once that the configuration cannot be kept
    QVERIFY(f.boxes.first().contains(QStringLiteral("YunFanRF.ini")));
    f.show();
    queryRoad(f);

    const QString list = f.window->mmo1->toPlainText();
    const qsizetype before = f.boxes.size();
    f.window->btn5->click();
    QCOMPARE(f.boxes.size(), before + 1);
    QVERIFY(f.boxes.last().contains(QStringLiteral("DataSave.txt")));
    QVERIFY(!f.window->statusMessage().startsWith(QStringLiteral("数据已经保存在")));
    QCOMPARE(f.window->mmo1->toPlainText(), list);
    if (immutable)
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    else
        QCOMPARE(readAll(folder), QByteArray("not a folder"));
}

void tst_fault_files::garbageConfiguration_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("port"); // pub_CfgPort after start
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QByteArray>("kept"); // bytes the start must leave in the file

    QByteArray random(64 * 1024, Qt::Uninitialized);
    QRandomGenerator rng(42);
    for (auto &c : random)
        c = char(rng.bounded(256));
    const QByteArray cr("[POPSetup]\rPort=COM3\rDebug=TRUE\r");
    const QByteArray unclosed("[POPSetup\r\nPort=COM3\r\n");
    const QByteArray noSection("Port=COM7\r\nDebug=TRUE\r\n");
    QTest::newRow("random bytes") << random << QStringLiteral("-") << false << random;
    QTest::newRow("nul bytes") << QByteArray(4096, '\0') << QStringLiteral("-") << false << QByteArray(4096, '\0');
    QTest::newRow("one endless line") << QByteArray(1000 * 1000, 'x') << QStringLiteral("-") << false
                                      << QByteArray(1000 * 1000, 'x');
    // A file without any LF has CR-only line ends.
    QTest::newRow("bare carriage returns") << cr << QStringLiteral("COM3") << true << cr;
    // Like the classic profile API, a section line needs no closing bracket.
    QTest::newRow("unclosed section") << unclosed << QStringLiteral("COM3") << false << unclosed;
    // Values that are replaced by the normalisation go; the undecodable port stays byte for byte.
    QTest::newRow("broken GBK and odd values")
        << QByteArray("[POPSetup]\r\nPort=\x81\xff\x80\r\nDebug=\xa8\r\nHardwareMode=99999999999999999999\r\n")
        << QString() << false << QByteArray("[POPSetup]\r\nPort=\x81\xff\x80\r\n");
    QTest::newRow("keys without section") << noSection << QStringLiteral("-") << false << noSection;
    QTest::newRow("BOM then junk") << QByteArray(
        "\xef\xbb\xbf\xff\xfe\r\n[POPSetup]\r\n=\r\n==\r\nDebug=TrUe\r\n[]\r\n=x\r\n")
                                   << QStringLiteral("-") << true
                                   << QByteArray("\xef\xbb\xbf\xff\xfe\r\n[POPSetup]\r\n=\r\n==\r\nDebug=TrUe\r\n");
}

void tst_fault_files::garbageConfiguration()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, port);
    QFETCH(bool, debug);
    QFETCH(QByteArray, kept);

    WindowFixture f(QStringLiteral("星KV"), content);
    QVERIFY2(f.boxes.isEmpty(), qPrintable(f.boxes.join(QLatin1Char('\n'))));
    const Pub &pub = f.window->pubValues();
    if (!port.isNull())
        QCOMPARE(pub.pub_CfgPort, port);
    QCOMPARE(pub.pub_Debug, debug);
    f.show();
    QVERIFY(f.boxes.isEmpty());

    // The file keeps every byte the normalisation does not replace.
    const QByteArray after = readAll(f.iniPath());
    QVERIFY(after.startsWith(kept));

    // A second start reads what the first one left and settles on the same values.
    WindowFixture again(QStringLiteral("星KV"), QByteArray(), f.appPath);
    QVERIFY(again.boxes.isEmpty());
    QCOMPARE(again.window->pubValues().pub_CfgPort, pub.pub_CfgPort);
    QCOMPARE(again.window->pubValues().pub_Debug, pub.pub_Debug);
    QCOMPARE(readAll(f.iniPath()), after);
}

void tst_fault_files::oddConfigurationFiles_data()
{
    QTest::addColumn<QString>("kind");
#ifndef Q_OS_WIN // FIFOs and device files of Unix
    QTest::newRow("a FIFO") << QStringLiteral("fifo");
    QTest::newRow("a link to /dev/zero") << QStringLiteral("/dev/zero");
    QTest::newRow("a link to /dev/urandom") << QStringLiteral("/dev/urandom");
#endif
    QTest::newRow("more than 1 MiB") << QStringLiteral("large");
}

// None of these may hold the start-up or fill the memory: each counts as a file that
// cannot be read, so the defaults stand, the user is told once, and the thing at the
// path is left as it was.
void tst_fault_files::oddConfigurationFiles()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    const QString ini = folder + QStringLiteral("YunFanRF.ini");
    const QByteArray large = QByteArray("[POPSetup]\r\nPort=COM3\r\n") + QByteArray(2 * 1024 * 1024, ';');
    if (kind == QLatin1String("fifo")) {
        QProcess p;
        p.start(QStringLiteral("mkfifo"), {ini});
        QVERIFY(p.waitForFinished(10000) && p.exitCode() == 0);
    } else if (kind == QLatin1String("large")) {
        writeAll(ini, large);
    } else {
        QVERIFY(QFile::link(kind, ini));
    }

    WindowFixture f(QStringLiteral("星KV"), QByteArray(), folder);
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY2(f.boxes.first().contains(ini), qPrintable(f.boxes.first()));
    const Pub &pub = f.window->pubValues();
    QCOMPARE(pub.pub_CfgPort, QStringLiteral("-"));
    QCOMPARE(pub.pub_Debug, false);
    QCOMPARE(pub.pub_HardwareMode, QStringLiteral("-"));
    f.show();
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    f.window->btn_OpenPort->click(); // the adapter mode cannot be stored either: no second message
    QVERIFY(f.port->Connected());
    QCOMPARE(f.boxes.size(), 1);

    const QFileInfo info(ini);
    if (kind == QLatin1String("fifo"))
        QVERIFY(!info.isSymLink() && !info.isFile() && info.exists());
    else if (kind == QLatin1String("large"))
        QCOMPARE(readAll(ini), large);
    else
        QCOMPARE(info.symLinkTarget(), kind);
}

void tst_fault_files::dataSaveCannotBeReplaced_data()
{
    QTest::addColumn<bool>("directory"); // else an immutable file
    QTest::newRow("a directory") << true;
    QTest::newRow("an immutable file") << false;
}

void tst_fault_files::dataSaveCannotBeReplaced()
{
    QFETCH(bool, directory);
    WindowFixture f(QStringLiteral("星KV"));
    const QString path = f.appPath + QStringLiteral("DataSave.txt");
    if (directory) {
        QVERIFY(QDir().mkdir(path));
        writeAll(path + QStringLiteral("/kept.txt"), "kept");
    } else {
        writeAll(path, "old list\r\n");
        if (!setImmutable(path, true))
            QSKIP("chattr +i is not available on this file system");
    }
    const auto restore = qScopeGuard([&] {
        if (!directory)
            setImmutable(path, false);
    });
    f.show();
    queryRoad(f);
    const QStringList entries = QDir(f.appPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    const QString list = f.window->mmo1->toPlainText();
    for (int i = 0; i < 2; ++i) {
        f.window->btn5->click();
        QCOMPARE(f.boxes.size(), qsizetype(i + 1));
        QVERIFY(f.boxes.last().contains(QStringLiteral("DataSave.txt")));
    }
    QVERIFY(!f.window->statusMessage().startsWith(QStringLiteral("数据已经保存在")));
    QCOMPARE(f.window->mmo1->toPlainText(), list);
    // What stood there is untouched, and no half-written file is left beside it.
    if (directory)
        QCOMPARE(readAll(path + QStringLiteral("/kept.txt")), QByteArray("kept"));
    else
        QCOMPARE(readAll(path), QByteArray("old list\r\n"));
    QCOMPARE(QDir(f.appPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), entries);
}

QTEST_MAIN(tst_fault_files)
#include "tst_fault_files.moc"
