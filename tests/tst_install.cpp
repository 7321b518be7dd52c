// The program as installed (cmake --install into a temporary prefix) and as a
// portable copy: where each keeps YunFanRF.ini, and what the installation holds.
#include "BuildInfo.h"
#include "kit/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)

namespace {

constexpr int kWait = 60000; // generous: only reached when something is wrong

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Starts the window program with its per-user folder under data, waits until the
// configuration file ini holds want, then ends the program.
bool runUntil(const QString &program, const QString &data, const QString &ini, const QByteArray &want, QString *why)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, {});
    if (!p.waitForStarted(kWait)) {
        *why = p.errorString();
        return false;
    }
    QElapsedTimer t;
    t.start();
    bool seen = false;
    while (!seen && p.state() == QProcess::Running && t.elapsed() < kWait) {
        p.waitForFinished(50);
        seen = readFileBytes(ini) == want;
    }
    p.kill();
    p.waitForFinished(kWait);
    if (!seen)
        *why = QStringLiteral("%1 holds '%2'; program output: %3")
                   .arg(ini, QString::fromLatin1(readFileBytes(ini)), QString::fromLocal8Bit(p.readAll()));
    return seen;
}

const QByteArray kFreshIni = "[POPSetup]\r\nPort=-\r\nDebug=False\r\nHardwareMode=0\r\n";

} // namespace

class tst_install : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void installedTree();
    void installedProgramUsesPerUserFolder();
    void oldLauncherFolderIsKept();
    void portableCopyKeepsFilesNextToItself();

private:
    QTemporaryDir m_dir;
    QString m_prefix;
    QString m_program;
};

void tst_install::initTestCase()
{
    // Installed once for the whole test, as a user or a packager would.
    m_prefix = m_dir.filePath("usr");
    m_program = m_prefix + QStringLiteral("/bin/yunfanrf");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DESTDIR"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(YF_CMAKE),
            {QStringLiteral("--install"), QStringLiteral(YF_BUILD_DIR), QStringLiteral("--prefix"), m_prefix});
    QVERIFY(p.waitForFinished(kWait));
    QVERIFY2(p.exitCode() == 0, p.readAll().constData());
}

void tst_install::installedTree()
{
    // The program itself in bin (no launcher script, no program folder elsewhere).
    QVERIFY(readFileBytes(m_program).startsWith("\x7f"
                                                "ELF"));
    QVERIFY(QFileInfo(m_program).isExecutable());
    QVERIFY(readFileBytes(m_prefix + QStringLiteral("/bin/yunfanrf-modsim"))
                .startsWith("\x7f"
                            "ELF"));
    QVERIFY(!QFileInfo::exists(m_prefix + QStringLiteral("/libexec")));

    const QString share = m_prefix + QStringLiteral("/share/");
    const QByteArray desktop = readFileBytes(share + QStringLiteral("applications/" YF_APP_ID ".desktop"));
    QVERIFY(desktop.contains("\nExec=yunfanrf\n"));
    for (const char *action : {"Exec=yunfanrf --type QD\n", "Exec=yunfanrf --type KVL\n", "Exec=yunfanrf --type KV\n"})
        QVERIFY2(desktop.contains(action), action);
    const QByteArray metainfo = readFileBytes(share + QStringLiteral("metainfo/" YF_APP_ID ".metainfo.xml"));
    QVERIFY(metainfo.contains("<id>" YF_APP_ID "</id>"));
    QVERIFY(metainfo.contains("<release version=\"" YF_VERSION_TEXT "\""));
    QVERIFY(QFileInfo::exists(share + QStringLiteral("icons/hicolor/scalable/apps/yunfanrf.svg")));

    // Every manual page, and the changelog, compressed without a name or time stamp
    // (gzip -9n): bytes 4-7 (time) are zero, flag byte 3 has no FNAME.
    const QStringList pages = QDir(QStringLiteral(YF_SOURCE_DIR "/packaging/man")).entryList({QStringLiteral("*.1")});
    QVERIFY(pages.contains(QStringLiteral("yunfanrf.1")));
    QVERIFY(pages.contains(QStringLiteral("yunfanrf-modsim.1")));
    QStringList compressed;
    for (const QString &page : pages)
        compressed << share + QStringLiteral("man/man1/") + page + QStringLiteral(".gz");
    const QString doc = share + QStringLiteral("doc/yunfanrf/");
    compressed << doc + QStringLiteral("changelog.gz");
    for (const QString &gz : compressed) {
        const QByteArray head = readFileBytes(gz).left(10);
        QVERIFY2(head.startsWith("\x1f\x8b\x08"), qPrintable(gz));
        QVERIFY2((head.at(3) & 0x08) == 0 && head.mid(4, 4) == QByteArray(4, '\0'), qPrintable(gz));
    }
    QVERIFY(readFileBytes(doc + QStringLiteral("copyright")).contains("License: Expat"));

    // Each program installed is one the metadata provides, with a manual page whose
    // SEE ALSO names the other programs' pages.
    const QStringList programs = QDir(m_prefix + QStringLiteral("/bin")).entryList(QDir::Files);
    QVERIFY(programs.contains(QStringLiteral("yunfanrf-cli")));
    QCOMPARE(metainfo.count("<binary>"), programs.size());
    for (const QString &program : programs) {
        QVERIFY2(metainfo.contains(QByteArray("<binary>" + program.toUtf8() + "</binary>")), qPrintable(program));
        QVERIFY2(pages.contains(program + QStringLiteral(".1")), qPrintable(program));
        const QByteArray page = readFileBytes(QStringLiteral(YF_SOURCE_DIR "/packaging/man/") + program + ".1");
        const QByteArray seeAlso = page.mid(page.indexOf(".SH SEE ALSO")).replace("\\-", "-");
        for (const QString &other : programs) {
            if (other != program)
                QVERIFY2(seeAlso.contains(QByteArray(".BR " + other.toUtf8() + " (1)")),
                         qPrintable(program + " " + other));
        }
    }
    // The changelog's newest entry is this version.
    const QByteArray changelog = readFileBytes(QStringLiteral(YF_SOURCE_DIR "/packaging/debian/changelog"));
    QVERIFY2(changelog.startsWith("yunfanrf (" YF_VERSION_TEXT ") "), changelog.left(40).constData());
}

void tst_install::installedProgramUsesPerUserFolder()
{
    // First start: the per-user folder (and its parents) are made, the configuration
    // lands there, nothing lands next to the program.
    QTemporaryDir home;
    const QString data = home.filePath(".local/share");
    const QString ini = data + QStringLiteral("/yunfanrf/YunFanRF.ini");
    const QStringList bin = entries(m_prefix + QStringLiteral("/bin"));
    QString why;
    QVERIFY2(runUntil(m_program, data, ini, kFreshIni, &why), qPrintable(why));
    QCOMPARE(entries(data + QStringLiteral("/yunfanrf")), QStringList{QStringLiteral("YunFanRF.ini")});
    QCOMPARE(entries(m_prefix + QStringLiteral("/bin")), bin);

    QProcess p;
    p.start(m_program, {QStringLiteral("--version")});
    QVERIFY(p.waitForFinished(kWait));
    QCOMPARE(p.readAllStandardOutput(), QByteArray("YunFanRF " YF_VERSION_TEXT "\n"));
}

void tst_install::oldLauncherFolderIsKept()
{
    // The folder the old launcher used: the user's files stay, its program copy goes.
    QTemporaryDir home;
    const QString folder = home.filePath("yunfanrf");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFileBytes(folder + QStringLiteral("/YunFanRF"),
                           "\x7f"
                           "ELF old copy"));
    QVERIFY(writeFileBytes(folder + QStringLiteral("/YunFanRF.ini"), "[POPSetup]\r\nPort=/dev/ttyUSB1\r\n"));
    QVERIFY(writeFileBytes(folder + QStringLiteral("/DataSave.txt"), "12:00:00 Send:AA\r\n"));
    QString why;
    QVERIFY2(runUntil(m_program, home.path(), folder + QStringLiteral("/YunFanRF.ini"),
                      "[POPSetup]\r\nPort=/dev/ttyUSB1\r\nDebug=False\r\nHardwareMode=0\r\n", &why),
             qPrintable(why));
    QCOMPARE(entries(folder), (QStringList{QStringLiteral("DataSave.txt"), QStringLiteral("YunFanRF.ini")}));
    QCOMPARE(readFileBytes(folder + QStringLiteral("/DataSave.txt")), QByteArray("12:00:00 Send:AA\r\n"));
}

void tst_install::portableCopyKeepsFilesNextToItself()
{
    // The built program copied into a folder of its own (a USB stick, say): its files
    // stay next to it; the per-user folder is not touched.
    QTemporaryDir dir;
    const QString copy = dir.filePath("stick/YunFanRF");
    QVERIFY(QDir().mkpath(dir.filePath("stick")));
    QVERIFY(QFile::copy(QStringLiteral(YF_PROGRAM), copy));
    QString why;
    QVERIFY2(runUntil(copy, dir.filePath("data"), dir.filePath("stick/YunFanRF.ini"), kFreshIni, &why),
             qPrintable(why));
    QVERIFY(!QFileInfo::exists(dir.filePath("data")));
    QCOMPARE(entries(dir.filePath("stick")), (QStringList{QStringLiteral("YunFanRF"), QStringLiteral("YunFanRF.ini")}));
}

#else

class tst_install : public QObject {
    Q_OBJECT
private slots:
    void unsupported() { QSKIP("installed into a prefix on Linux and other freedesktop systems only"); }
};

#endif

QTEST_GUILESS_MAIN(tst_install)
#include "tst_install.moc"
