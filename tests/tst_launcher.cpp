// The installed launcher (bin/yunfanrf): it runs a per-user copy of the program, so
// the program's files land in a folder the user can write.
#include <QtTest>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kWait = 30000; // generous: only reached when something is wrong

// The launcher as the build configured it, next to the tests' folder.
QString launcherPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../packaging/yunfanrf");
}

bool writeFile(const QString &path, const QByteArray &data, bool executable = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return false;
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    return true;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An installed tree in a temporary folder: prefix/bin/yunfanrf and the program in
// prefix/libexec/yunfanrf/. The stand-in program prints the path it runs from and
// its arguments.
struct InstalledTree {
    QTemporaryDir dir;
    QString prefix = dir.path() + QStringLiteral("/usr");
    QString launcher = prefix + QStringLiteral("/bin/yunfanrf");
    QString program = prefix + QStringLiteral("/libexec/yunfanrf/YunFanRF");
    QString home = dir.path() + QStringLiteral("/home");

    bool setUp()
    {
        return QDir().mkpath(prefix + QStringLiteral("/bin")) && QDir().mkpath(prefix + QStringLiteral("/libexec/yunfanrf"))
            && QDir().mkpath(home) && QFile::copy(launcherPath(), launcher) && installProgram("1");
    }
    bool installProgram(const QByteArray &version)
    {
        QFile::remove(program);
        return writeFile(program, "#!/bin/sh\n# version " + version + "\necho \"$0 $*\"\n", true);
    }
    // Runs the launcher (or the given path to it) with HOME and the extra variables.
    QString run(const QStringList &env = {}, const QString &path = QString())
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("XDG_DATA_HOME"));
        e.insert(QStringLiteral("HOME"), home);
        for (const QString &kv : env) {
            const qsizetype eq = kv.indexOf(QLatin1Char('='));
            e.insert(kv.left(eq), kv.mid(eq + 1));
        }
        p.setProcessEnvironment(e);
        p.start(QStringLiteral("/bin/sh"), {path.isEmpty() ? launcher : path, QStringLiteral("-x")});
        if (!p.waitForFinished(kWait) || p.exitCode() != 0)
            return QStringLiteral("<failed: %1>").arg(QString::fromLocal8Bit(p.readAllStandardError()));
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }
};

} // namespace

class tst_launcher : public QObject {
    Q_OBJECT
private slots:
    void whichProgramRuns_data();
    void whichProgramRuns();
    void copyFollowsTheInstalledProgram();
};

void tst_launcher::whichProgramRuns_data()
{
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<QString>("runs"); // {home}, {data}, {installed} stand for the tree's paths

    QTest::newRow("default data folder") << QStringList() << false << "{home}/.local/share/yunfanrf/YunFanRF";
    QTest::newRow("XDG_DATA_HOME") << QStringList{"XDG_DATA_HOME={data}"} << false << "{data}/yunfanrf/YunFanRF";
    QTest::newRow("relative XDG_DATA_HOME is ignored")
        << QStringList{"XDG_DATA_HOME=rel/share"} << false << "{home}/.local/share/yunfanrf/YunFanRF";
    QTest::newRow("empty XDG_DATA_HOME") << QStringList{"XDG_DATA_HOME="} << false
                                         << "{home}/.local/share/yunfanrf/YunFanRF";
    QTest::newRow("started through a link") << QStringList() << true << "{home}/.local/share/yunfanrf/YunFanRF";
    // A data folder that cannot be made (its place is taken by a file): the installed
    // program runs and says itself that its settings cannot be saved.
    QTest::newRow("no data folder possible") << QStringList{"XDG_DATA_HOME={data}/blocked"} << false
                                             << "{installed}";
}

void tst_launcher::whichProgramRuns()
{
    QFETCH(QStringList, env);
    QFETCH(bool, throughLink);
    QFETCH(QString, runs);
    InstalledTree t;
    QVERIFY2(t.setUp(), qPrintable(launcherPath()));
    const QString data = t.dir.path() + QStringLiteral("/data");
    QVERIFY(QDir().mkpath(data));
    QVERIFY(writeFile(data + QStringLiteral("/blocked"), "a file"));
    for (QString &kv : env)
        kv.replace(QStringLiteral("{data}"), data);
    QString path;
    if (throughLink) {
        path = t.dir.path() + QStringLiteral("/elsewhere-yunfanrf");
        QVERIFY(QFile::link(t.launcher, path));
    }
    runs.replace(QStringLiteral("{home}"), t.home).replace(QStringLiteral("{data}"), data);
    runs.replace(QStringLiteral("{installed}"), QFileInfo(t.program).canonicalFilePath());

    QCOMPARE(t.run(env, path), runs + QStringLiteral(" -x")); // arguments pass through
    if (runs != QFileInfo(t.program).canonicalFilePath()) {
        QCOMPARE(readAll(runs), readAll(t.program));
        QVERIFY(QFileInfo(runs).isExecutable());
    }
}

void tst_launcher::copyFollowsTheInstalledProgram()
{
    InstalledTree t;
    QVERIFY(t.setUp());
    const QString folder = t.home + QStringLiteral("/.local/share/yunfanrf/");
    const QString copy = folder + QStringLiteral("YunFanRF");
    QCOMPARE(t.run(), copy + QStringLiteral(" -x"));
    QVERIFY(writeFile(folder + QStringLiteral("YunFanRF.ini"), "[POPSetup]\r\nPort=/dev/ttyUSB0\r\n"));

    // The same program: the copy is left alone.
    const QDateTime old = QDateTime::currentDateTime().addDays(-30);
    {
        QFile f(copy);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    QCOMPARE(t.run(), copy + QStringLiteral(" -x"));
    QCOMPARE(QFileInfo(copy).lastModified(), old);

    // An update, and also a downgrade, is copied again; the user's files stay.
    QVERIFY(t.installProgram("2"));
    QCOMPARE(t.run(), copy + QStringLiteral(" -x"));
    QCOMPARE(readAll(copy), readAll(t.program));
    QVERIFY(t.installProgram("1"));
    QCOMPARE(t.run(), copy + QStringLiteral(" -x"));
    QCOMPARE(readAll(copy), readAll(t.program));
    QCOMPARE(readAll(folder + QStringLiteral("YunFanRF.ini")), QByteArray("[POPSetup]\r\nPort=/dev/ttyUSB0\r\n"));
    // No half-written copies are left behind.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("YunFanRF"), QStringLiteral("YunFanRF.ini")}));
}

#else

class tst_launcher : public QObject {
    Q_OBJECT
private slots:
    void unsupported() { QSKIP("the launcher is installed on Linux and other freedesktop systems only"); }
};

#endif

QTEST_GUILESS_MAIN(tst_launcher)
#include "tst_launcher.moc"
