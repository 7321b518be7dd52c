#include "core/AppError.h"
#include "core/Config.h"
#include "core/DiagLog.h"
#include "core/IniFile.h"
#include "core/Pub.h"
#include "support/TestSupport.h"
#include "core/TextFile.h"

#include <QTemporaryDir>
#include <QtTest>

class tst_config : public QObject {
    Q_OBJECT
private slots:
    void firstRunCreatesFile();
    void normalisesFixtures_data();
    void normalisesFixtures();
    void iniReadSemantics_data();
    void iniReadSemantics();
    void adapterModeWriteBackSequence();
    void unwritableFolderStillGivesValues();
    void logOffWritesNothing();
    void logFileIsGbkWithCrLf();
    void logFileUnwritableRaises();

private:
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeAll(const QString &path, const QByteArray &data)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
};

void tst_config::firstRunCreatesFile()
{
    QTemporaryDir dir;
    Pub pub;
    pub.pub_AppPath = dir.path() + QLatin1Char('/');
    const ConfigEffects fx = readConfiguration(pub);
    QCOMPARE(readAll(pub.pub_AppPath + QStringLiteral("YunFanRF.ini")),
             QByteArray("[POPSetup]\r\nPort=-\r\nDebug=False\r\nHardwareMode=0\r\n"));
    QCOMPARE(pub.pub_CfgPort, QStringLiteral("-"));
    QCOMPARE(pub.pub_Debug, false);
    QCOMPARE(pub.pub_HardwareMode, QStringLiteral("-"));
    QCOMPARE(fx.openButtonHint, QStringLiteral("自动搜索模式打开COM口"));
    QCOMPARE(fx.selectModeB, false);
    QVERIFY(fx.writeError.isEmpty());
}

void tst_config::normalisesFixtures_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("hint");

    const QString autoHint = QStringLiteral("自动搜索模式打开COM口");
    const QString fixedHint = QStringLiteral("配置指定方式打开COM口");
    QTest::newRow("comments, other sections, GBK text, empty port")
        << "comments" << "-" << false << "2" << autoHint;
    QTest::newRow("fixed port, debug in small letters, mode B: no write")
        << "fixed" << "com3" << true << "1" << fixedHint;
    QTest::newRow("binary garbage without a section") << "garbage" << "-" << false << "-" << autoHint;
    QTest::newRow("UTF-8 BOM, LF ends, other letter case") << "bom" << "COM4" << true << "-" << fixedHint;
    QTest::newRow("duplicate keys and sections: first counts")
        << "duplicates" << "com5" << false << "-" << fixedHint;
    QTest::newRow("very long lines, no final line end")
        << "longlines" << QString(5000, QLatin1Char('y')) << false << "1" << fixedHint;
}

void tst_config::normalisesFixtures()
{
    QFETCH(QString, fixture);
    QFETCH(QString, port);
    QFETCH(bool, debug);
    QFETCH(QString, mode);
    QFETCH(QString, hint);

    QTemporaryDir dir;
    Pub pub;
    pub.pub_AppPath = dir.path() + QLatin1Char('/');
    const QString ini = pub.pub_AppPath + QStringLiteral("YunFanRF.ini");
    writeAll(ini, readAll(testData(QStringLiteral("ini/%1.ini").arg(fixture))));

    const ConfigEffects fx = readConfiguration(pub);
    QVERIFY(fx.writeError.isEmpty());
    QCOMPARE(pub.pub_CfgPort, port);
    QCOMPARE(pub.pub_Debug, debug);
    QCOMPARE(pub.pub_HardwareMode, mode);
    QCOMPARE(fx.openButtonHint, hint);
    QCOMPARE(fx.selectModeB, mode == QLatin1String("1"));
    QCOMPARE(readAll(ini), readAll(testData(QStringLiteral("ini/%1.expected").arg(fixture))));

    // A second start finds a normalised file and changes nothing.
    const QByteArray once = readAll(ini);
    readConfiguration(pub);
    QCOMPARE(readAll(ini), once);
}

void tst_config::iniReadSemantics_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    QTest::newRow("missing key gives the default") << QByteArray("[S]\r\nother=1\r\n") << "<def>";
    QTest::newRow("missing section gives the default") << QByteArray("[T]\r\nk=1\r\n") << "<def>";
    QTest::newRow("empty value is empty, not the default") << QByteArray("[S]\r\nk=\r\n") << "";
    QTest::newRow("blanks around name and value") << QByteArray("  [ s ]  \r\n  K  =  v 1  \r\n") << "v 1";
    QTest::newRow("quoted value") << QByteArray("[S]\r\nk=\" x \"\r\n") << " x ";
    QTest::newRow("key after a later section is not in S") << QByteArray("[S]\r\n[T]\r\nk=1\r\n") << "<def>";
    QTest::newRow("commented key does not count") << QByteArray("[S]\r\n;k=1\r\nk=2\r\n") << "2";
    QTest::newRow("GBK value") << toGbk(QStringLiteral("[S]\r\nk=串口\r\n")) << "串口";
    QTest::newRow("NUL bytes in other lines") << QByteArray("\0\0[S]x\r\n[S]\r\nk=7\r\n", 17) << "7";
}

void tst_config::iniReadSemantics()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    writeAll(path, content);
    QCOMPARE(IniFile(path).readString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("<def>")), expected);
}

void tst_config::adapterModeWriteBackSequence()
{
    QTemporaryDir dir;
    Pub pub;
    pub.pub_AppPath = dir.path() + QLatin1Char('/');
    const QString ini = pub.pub_AppPath + QStringLiteral("YunFanRF.ini");
    readConfiguration(pub); // first run: HardwareMode "-" as read, "0" stored
    QFile::remove(ini);     // from here on every write shows up as a new file

    adapterModeWriteBack(pub, 0); // "-" is not a number: stored once more
    QCOMPARE(readAll(ini), QByteArray("[POPSetup]\r\nHardwareMode=0\r\n"));
    QCOMPARE(pub.pub_HardwareMode, QStringLiteral("0"));

    QFile::remove(ini);
    adapterModeWriteBack(pub, 0); // same mode: nothing written
    QVERIFY(!QFile::exists(ini));

    adapterModeWriteBack(pub, 1);
    QCOMPARE(readAll(ini), QByteArray("[POPSetup]\r\nHardwareMode=1\r\n"));
    adapterModeWriteBack(pub, 0);
    QCOMPARE(readAll(ini), QByteArray("[POPSetup]\r\nHardwareMode=0\r\n"));
    QCOMPARE(pub.pub_HardwareMode, QStringLiteral("0"));
}

void tst_config::unwritableFolderStillGivesValues()
{
    QTemporaryDir dir;
    Pub pub;
    // A folder that does not exist cannot take the file, for root too.
    pub.pub_AppPath = dir.path() + QStringLiteral("/missing/");
    const ConfigEffects fx = readConfiguration(pub);
    QVERIFY(fx.writeError.contains(QStringLiteral("YunFanRF.ini")));
    QCOMPARE(pub.pub_CfgPort, QStringLiteral("-"));
    QCOMPARE(pub.pub_Debug, false);
    QCOMPARE(pub.pub_HardwareMode, QStringLiteral("-"));
    QCOMPARE(fx.openButtonHint, QStringLiteral("自动搜索模式打开COM口"));

    try {
        adapterModeWriteBack(pub, 0);
        QFAIL("the write-back must report the unwritable file");
    } catch (const AppError &e) {
        QVERIFY(e.text().contains(QStringLiteral("YunFanRF.ini")));
    }
    QCOMPARE(pub.pub_HardwareMode, QStringLiteral("-"));
}

void tst_config::logOffWritesNothing()
{
    QTemporaryDir dir;
    Pub pub;
    pub.pub_AppPath = dir.path() + QLatin1Char('/');
    WriteLog(pub, QStringLiteral("x"));
    QVERIFY(pub.pub_LogList.isEmpty());
    writeLogFile(pub, QDateTime(QDate(2026, 12, 20), QTime(9, 5, 7)));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void tst_config::logFileIsGbkWithCrLf()
{
    QTemporaryDir dir;
    Pub pub;
    pub.pub_AppPath = dir.path() + QLatin1Char('/');
    pub.pub_Debug = true;
    WriteLog(pub, QStringLiteral("★-----------------系统启动."));
    WriteLog(pub, QStringLiteral("★系统关闭."));
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d.\\d\\d.\\d\\d ★系统关闭\\.$"))
                .match(pub.pub_LogList.last())
                .hasMatch());

    const QDateTime when(QDate(2026, 12, 20), QTime(9, 5, 7));
    QCOMPARE(logFileName(when), QStringLiteral("Log20261220-090507.log"));
    writeLogFile(pub, when);
    const QByteArray data = readAll(dir.filePath(QStringLiteral("Log20261220-090507.log")));
    const QList<QByteArray> lines = data.split('\n');
    QCOMPARE(lines.size(), 3); // two lines, each with CR LF
    QVERIFY(lines.at(0).endsWith(toGbk(QStringLiteral("★-----------------系统启动.\r"))));
    QVERIFY(lines.at(1).endsWith(toGbk(QStringLiteral("★系统关闭.\r"))));
    QVERIFY(lines.at(2).isEmpty());
    QVERIFY(data.contains("\xA1\xEF")); // ★ in GBK
}

void tst_config::logFileUnwritableRaises()
{
    QTemporaryDir dir;
    Pub pub;
    pub.pub_AppPath = dir.path() + QStringLiteral("/missing/");
    pub.pub_Debug = true;
    WriteLog(pub, QStringLiteral("x"));
    QVERIFY_THROWS_EXCEPTION(AppError, writeLogFile(pub, QDateTime::currentDateTime()));
}

QTEST_GUILESS_MAIN(tst_config)
#include "tst_config.moc"
