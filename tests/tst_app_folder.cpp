// Where the program keeps YunFanRF.ini, its logs and DataSave.txt: next to itself when
// it may, else in the per-user data folder.
#include "BuildInfo.h"
#include "core/AppFolder.h"
#include "kit/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

// The two table-driven tests feed paths and flags to the choosing functions and touch no disk. The
// other two work on real temporary folders, because there the file system's answer is what counts.
class tst_app_folder : public QObject {
    Q_OBJECT
private slots:
    void perUserFolder_data();
    void perUserFolder();
    void choice_data();
    void choice();
    void writableProbe();
    void installedProgramUsesPerUserFolder();
};

void tst_app_folder::perUserFolder_data()
{
    QTest::addColumn<QString>("xdgDataHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("folder");
    QTest::newRow("default") << ""
                             << "/home/li"
                             << "/home/li/.local/share/yunfanrf/";
    QTest::newRow("XDG_DATA_HOME") << "/data/li"
                                   << "/home/li"
                                   << "/data/li/yunfanrf/";
    // A slash at the end of the variable must not be doubled in the result, which itself ends in
    // one slash.
    QTest::newRow("XDG_DATA_HOME with a slash") << "/data/li/"
                                                << "/home/li"
                                                << "/data/li/yunfanrf/";
    QTest::newRow("relative XDG_DATA_HOME is ignored") << "share"
                                                       << "/home/li"
                                                       << "/home/li/.local/share/yunfanrf/";
    // With neither path known the result is empty. The last row of choice_data() shows what
    // follows from that: the program stays in its own folder.
    QTest::newRow("nothing known") << ""
                                   << ""
                                   << "";
}

void tst_app_folder::perUserFolder()
{
    QFETCH(QString, xdgDataHome);
    QFETCH(QString, home);
    QFETCH(QString, folder);
    QCOMPARE(perUserDataFolder(xdgDataHome, home), folder);
}

void tst_app_folder::choice_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("perUser");
    QTest::addColumn<QString>("folder");
    const QString prog = QStringLiteral("/opt/yf/");
    const QString user = QStringLiteral("/home/li/.local/share/yunfanrf/");
    // The program's folder is chosen when it is writable and the program is not installed,
    // although a per-user folder is known as well.
    QTest::newRow("build folder or portable copy") << false << true << user << prog;
    QTest::newRow("read-only folder") << false << false << user << user;
    // Also where root could write the program's folder (/usr/bin).
    QTest::newRow("installed") << true << true << user << user;
    QTest::newRow("installed, no per-user folder known") << true << false << "" << prog;
}

void tst_app_folder::choice()
{
    QFETCH(bool, installed);
    QFETCH(bool, writable);
    QFETCH(QString, perUser);
    QFETCH(QString, folder);
    // The program's folder goes in without a slash at its end and is expected back with one, so
    // callers can append a file name directly.
    QCOMPARE(chooseAppFolder(QStringLiteral("/opt/yf"), installed, writable, perUser), folder);
}

void tst_app_folder::writableProbe()
{
    QTemporaryDir dir;
    QVERIFY(folderIsWritable(dir.path()));
    // The probe must leave nothing behind. Hidden entries are listed too, so a forgotten dot file
    // would also fail this.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!folderIsWritable(dir.filePath("missing")));
    QVERIFY(writeFileBytes(dir.filePath("file"), "x"));
    QVERIFY(!folderIsWritable(dir.filePath("file")));
#ifdef Q_OS_UNIX
    // Permission bits do not stop root from writing, so the check below would fail for root
    // without telling anything about the probe.
    if (geteuid() == 0)
        QSKIP("root writes into read-only folders");
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(!folderIsWritable(dir.path()));
    // Write permission is given back so that the temporary folder, which still holds a file, can
    // be removed.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
}

void tst_app_folder::installedProgramUsesPerUserFolder()
{
#if !defined(Q_OS_UNIX) || defined(Q_OS_MACOS)
    QSKIP("the per-user folder follows XDG_DATA_HOME on Linux and other freedesktop systems only");
#else
    // An installed tree: prefix/bin/yunfanrf with prefix/share/applications/<id>.desktop.
    // Its per-user folder still holds what the old launcher left: the program copy, a
    // half-written copy, and the user's files.
    QTemporaryDir dir;
    const QString prefix = dir.filePath("usr");
    QVERIFY(QDir().mkpath(prefix + QStringLiteral("/bin")));
    QVERIFY(QDir().mkpath(prefix + QStringLiteral("/share/applications")));
    const QString program = prefix + QStringLiteral("/bin/yunfanrf");
    QVERIFY(writeFileBytes(program, "program"));
    // A program in a bin folder does not count as installed by itself; the desktop file under the
    // same prefix makes the difference two lines on.
    QVERIFY(!isInstalledProgram(prefix + QStringLiteral("/bin")));
    QVERIFY(writeFileBytes(prefix + QStringLiteral("/share/applications/" YF_APP_ID ".desktop"), "[Desktop Entry]\n"));
    QVERIFY(isInstalledProgram(prefix + QStringLiteral("/bin")));

    const QString data = dir.filePath("data");
    const QString folder = data + QStringLiteral("/yunfanrf/");
    // The per-user folder is looked up through this variable, so the test works inside its
    // temporary folder and leaves the home of whoever runs it alone.
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());

    // Only looked up: nothing is made.
    QCOMPARE(resolveAppFolder(program, false), folder);
    QVERIFY(!QFileInfo::exists(folder));
    // At start: the folder is made.
    QCOMPARE(resolveAppFolder(program, true), folder);
    QVERIFY(QFileInfo(folder).isDir());

    // The first two names are what must disappear at the next start, the other two are what must
    // stay. The hidden one stands for a copy that was cut short.
    QVERIFY(writeFileBytes(folder + QStringLiteral("YunFanRF"), "old copy"));
    QVERIFY(writeFileBytes(folder + QStringLiteral(".YunFanRF.4711"), "half-written copy"));
    QVERIFY(writeFileBytes(folder + QStringLiteral("YunFanRF.ini"), "[POPSetup]\r\nPort=/dev/ttyUSB1\r\n"));
    QVERIFY(writeFileBytes(folder + QStringLiteral("DataSave.txt"), "12:00:00 Send:AA\r\n"));
    QCOMPARE(resolveAppFolder(program, true), folder);
    // Hidden files are included in the listing, else a leftover .YunFanRF.4711 would go unnoticed.
    // Sorting by name gives the comparison a fixed order.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("DataSave.txt"), QStringLiteral("YunFanRF.ini")}));
    QCOMPARE(readFileBytes(folder + QStringLiteral("YunFanRF.ini")), QByteArray("[POPSetup]\r\nPort=/dev/ttyUSB1\r\n"));
    // The clean-up is for the per-user folder; the installed program of nearly the same name must
    // survive it.
    QVERIFY(QFileInfo::exists(program));

    // The same program run from a folder it can write, not installed: it stays there.
    QVERIFY(QFile::remove(prefix + QStringLiteral("/share/applications/" YF_APP_ID ".desktop")));
    QCOMPARE(resolveAppFolder(program, true), prefix + QStringLiteral("/bin/"));
    qunsetenv("XDG_DATA_HOME");
#endif
}

// Runs without a GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(tst_app_folder)
#include "tst_app_folder.moc"
