/*
 * Checks how settings and log lines reach the disk and come back, mostly by comparing file bytes
 * in a temporary folder. readConfiguration fills a Pub from the ini file in pub_AppPath, completes
 * that file and returns a ConfigEffects; adapterModeWriteBack later works on the same Pub.
 * WriteLog collects lines in pub_LogList once pub_Debug is set, and an earlier startLogFile lets
 * them go to a working file during the run. writeLogFile ends the log under its final name, and
 * recoverRunningLogs names what an earlier run left behind.
 */
#include "core/AppError.h"
#include "core/BesideEventLoop.h"
#include "core/Config.h"
#include "core/DiagLog.h"
#include "core/IniFile.h"
#include "core/Pub.h"
#include "core/TextFile.h"
#include "kit/TestSupport.h"
#include "platform/FilePlatform.h"
#include "platform/GbkCodec.h"

#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <QtTest>
#include <chrono>
#include <future>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The class has no data members: the tests keep their folder and Pub as locals, so a row can run
// alone or in any order. A _data slot and its partner are tied by the column names that QFETCH
// repeats, so a renamed column must change in both.
class tst_config : public QObject {
    Q_OBJECT
private slots:
    void firstRunCreatesFile();
    void normalisesFixtures_data();
    void normalisesFixtures();
    void iniReadSemantics_data();
    void iniReadSemantics();
    void keysOutsideSections_data();
    void keysOutsideSections();
    void lineEndsAndEncodingsKept_data();
    void lineEndsAndEncodingsKept();
    void adapterModeWriteBackSequence();
    void unwritableFolderStillGivesValues();
    void logOffWritesNothing();
    void logFileIsGbkWithCrLf();
    void workBesideEventLoop();
    void gbkLinesAsEachLineAlone_data();
    void gbkLinesAsEachLineAlone();
    void logFileUnwritableRaises();
    void logMemoryBounded_data();
    void logMemoryBounded();
    void leftOverLogsNamed_data();
    void leftOverLogsNamed();
#if defined(Q_OS_UNIX)
    void replaceKeepsTheMode_data();
    void replaceKeepsTheMode();
#endif

private:
    // A file that cannot be opened gives the same empty array as an empty file. A test that must
    // tell the two apart asks QFile::exists.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Replaces the old content. QVERIFY leaves just this helper when it fails: the row is marked
    // as failed, but the calling test goes on. The QFile destructor writes out and closes the file
    // before the caller uses it.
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
    // File names are put directly behind pub_AppPath, so the value has to end in '/'.
    pub.pub_AppPath = dir.path() + QLatin1Char('/');
    const ConfigEffects fx = readConfiguration(pub);
    QCOMPARE(readAll(pub.pub_AppPath + QStringLiteral("YunFanRF.ini")),
             QByteArray("[POPSetup]\r\nPort=-\r\nDebug=False\r\nHardwareMode=0\r\n"));
    QCOMPARE(pub.pub_CfgPort, QStringLiteral("-"));
    QCOMPARE(pub.pub_Debug, false);
    // The field keeps what was read, and the key was missing: "-" in memory, although "0" has just
    // been written to the file.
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

    // The hint follows the port: "-" goes with the automatic search, a named port with the
    // configured one.
    const QString autoHint = QStringLiteral("自动搜索模式打开COM口");
    const QString fixedHint = QStringLiteral("配置指定方式打开COM口");
    QTest::newRow("comments, other sections, GBK text, empty port") << "comments"
                                                                    << "-" << false << "2" << autoHint;
    // The port keeps its letter case, "com3", while Debug is understood in small letters too.
    QTest::newRow("fixed port, debug in small letters, mode B: no write") << "fixed"
                                                                          << "com3" << true << "1" << fixedHint;
    QTest::newRow("binary garbage without a section") << "garbage"
                                                      << "-" << false << "-" << autoHint;
    QTest::newRow("UTF-8 BOM, LF ends, other letter case") << "bom"
                                                           << "COM4" << true << "-" << fixedHint;
    QTest::newRow("duplicate keys and sections: first counts") << "duplicates"
                                                               << "com5" << false << "-" << fixedHint;
    // The value of 5000 characters has to come back whole; a read through a shorter fixed buffer
    // would cut it.
    QTest::newRow("very long lines, no final line end")
        << "longlines" << QString(5000, QLatin1Char('y')) << false << "1" << fixedHint;
}

// Takes each fixture through two starts: the first has to turn it into the .expected file byte for
// byte, the second has to leave that result alone.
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
    // Works on a copy, because readConfiguration rewrites the file and the fixture must stay as it
    // is.
    writeAll(ini, readAll(testData(QStringLiteral("ini/%1.ini").arg(fixture))));

    const ConfigEffects fx = readConfiguration(pub);
    QVERIFY(fx.writeError.isEmpty());
    QCOMPARE(pub.pub_CfgPort, port);
    QCOMPARE(pub.pub_Debug, debug);
    QCOMPARE(pub.pub_HardwareMode, mode);
    QCOMPARE(fx.openButtonHint, hint);
    // Just mode "1" selects B; the rows with "2" and "-" expect false.
    QCOMPARE(fx.selectModeB, mode == QLatin1String("1"));
    QCOMPARE(readAll(ini), readAll(testData(QStringLiteral("ini/%1.expected").arg(fixture))));

    // A second start finds a normalised file and leaves it as it is: not even written
    // again with the same bytes (its time stays).
    const QByteArray once = readAll(ini);
    // A moment long gone, so that a rewrite would show as a new time. Whole seconds survive file
    // systems that store no fractions.
    const QDateTime past(QDate(2020, 1, 2), QTime(3, 4, 5));
    {
        // ReadWrite keeps the content, where WriteOnly alone would empty the file. The block
        // closes it before readConfiguration opens it again.
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(past, QFileDevice::FileModificationTime));
    }
    readConfiguration(pub);
    QCOMPARE(readAll(ini), once);
    QCOMPARE(QFileInfo(ini).lastModified(), past);
}

void tst_config::iniReadSemantics_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    QTest::newRow("missing key gives the default") << QByteArray("[S]\r\nother=1\r\n") << "<def>";
    QTest::newRow("missing section gives the default") << QByteArray("[T]\r\nk=1\r\n") << "<def>";
    QTest::newRow("empty value is empty, not the default") << QByteArray("[S]\r\nk=\r\n") << "";
    // Section and key are found whatever their letter case and the blanks around them. The value
    // loses its outer blanks but keeps the one inside "v 1".
    QTest::newRow("blanks around name and value") << QByteArray("  [ s ]  \r\n  K  =  v 1  \r\n") << "v 1";
    // The quotes go, but the blanks they protect stay, unlike in the row above.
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
    // No row holds "<def>" as a value, so a missing key can be told from one that is there but
    // empty.
    QCOMPARE(IniFile(path).readString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("<def>")), expected);
}

void tst_config::keysOutsideSections_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("note"); // what readConfiguration says of them

    QTest::newRow("recipe without its section")
        << QByteArray("Port=/home/u/.local/share/yunfanrf/modsim-port\r\n") << QStringList{"Port"}
        << QStringLiteral("配置文件中有不属于任何小节的键：Port（已忽略）");
    // The name is reported without its blanks, and "not a key" has no '=' and is passed over. Port
    // and x stand after a section header, so they are not reported.
    QTest::newRow("before a section, comments and blanks skipped")
        << QByteArray("; mine\r\n\r\n Debug = TRUE\r\nnot a key\r\n[POPSetup]\r\nPort=COM3\r\nx=1\r\n")
        << QStringList{"Debug"} << QStringLiteral("配置文件中有不属于任何小节的键：Debug（已忽略）");
    // Names are compared without letter case: "B" repeats "b", and the spelling seen first is the
    // one reported.
    QTest::newRow("each name once, in order") << QByteArray("b=1\nA=2\nB=3\n[S]\n") << QStringList{"b", "A"}
                                              << QStringLiteral("配置文件中有不属于任何小节的键：b、A（已忽略）");
    // The list of keys is complete, but the note names three and then gives the total, here 4.
    QTest::newRow("more than three named") << QByteArray("a=1\nb=1\nc=1\nd=1\n") << QStringList{"a", "b", "c", "d"}
                                           << QStringLiteral("配置文件中有不属于任何小节的键：a、b、c等4个（已忽略）");
    // The length is passed because the text holds NUL bytes, where a plain literal would end: 2
    // bytes of mark and 7 characters of 2 bytes make 16.
    QTest::newRow("UTF-16 with its mark") << QByteArray("\xFF\xFEP\0o\0r\0t\0=\0-\0\n\0", 16) << QStringList{"Port"}
                                          << QStringLiteral("配置文件中有不属于任何小节的键：Port（已忽略）");
    QTest::newRow("GBK name") << toGbk(QStringLiteral("端口=COM1\r\n")) << QStringList{QStringLiteral("端口")}
                              << QStringLiteral("配置文件中有不属于任何小节的键：端口（已忽略）");
    QTest::newRow("every key in a section") << QByteArray("[POPSetup]\r\nPort=COM3\r\n") << QStringList{} << QString();
    QTest::newRow("empty file") << QByteArray() << QStringList{} << QString();
}

void tst_config::keysOutsideSections()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, keys);
    QFETCH(QString, note);
    // The same bytes are tried twice: first with the static function alone, then as a file that
    // readConfiguration reads, for the note the user sees.
    QCOMPARE(IniFile::keysOutsideSections(content), keys);

    QTemporaryDir dir;
    Pub pub;
    pub.pub_AppPath = dir.path() + QLatin1Char('/');
    writeAll(pub.pub_AppPath + QStringLiteral("YunFanRF.ini"), content);
    const ConfigEffects fx = readConfiguration(pub);
    QCOMPARE(fx.strayKeysNote, note);
    // They stay in the file as they were, and stay ignored.
    QVERIFY(readAll(pub.pub_AppPath + QStringLiteral("YunFanRF.ini")).startsWith(content));
    // "-" is what a missing Port gives, so the value outside the section was not taken.
    if (keys.contains(QStringLiteral("Port")))
        QCOMPARE(pub.pub_CfgPort, QStringLiteral("-"));
}

namespace {

// The bytes of text in an encoding: "gbk", "utf16le" or "utf16be" (those two with
// their byte-order mark).
QByteArray encoded(const QString &encoding, const QString &text)
{
    if (encoding == QLatin1String("gbk"))
        return toGbk(text);
    // Any name other than "gbk" and "utf16le" ends up as big-endian.
    const bool le = encoding == QLatin1String("utf16le");
    QStringEncoder enc(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    // QStringEncoder writes no byte-order mark unless asked to, so it is put in front by hand.
    return QByteArray(le ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(enc.encode(text));
}

} // namespace

// Each row gives a file before and after readConfiguration adds the missing HardwareMode. In the
// mixed row three lines end in LF and one in CR LF, so the new line gets LF, and it goes behind
// Debug, before the blank line at the end. The rows without "|" have their line ends written out
// and leave eol empty.
void tst_config::lineEndsAndEncodingsKept_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("before"); // "|" stands for the row's line end
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("eol");

    // Port and Debug are read; HardwareMode is missing and added with the file's line end.
    const QString set = QStringLiteral("; 串口设置|[POPSetup]|Port=COM7|Debug=TRUE|");
    const QString setAfter = set + QStringLiteral("HardwareMode=0|");
    // No line end at the end: the last line gets one before the new ones.
    const QString open = QStringLiteral("[POPSetup]|Port=COM7|Debug=TRUE");
    const QString openAfter = open + QStringLiteral("|HardwareMode=0|");
    // Three encodings, three line ends and two texts make 18 rows.
    for (const char *enc : {"gbk", "utf16le", "utf16be"}) {
        for (const auto &[name, eol] : {std::pair{"CR LF", "\r\n"}, std::pair{"LF", "\n"}, std::pair{"CR", "\r"}}) {
            QTest::addRow("%s, %s", enc, name) << enc << set << setAfter << eol;
            QTest::addRow("%s, %s, no final line end", enc, name) << enc << open << openAfter << eol;
        }
    }
    // Mixed: the line end most lines have.
    QTest::newRow("mostly LF") << "gbk" << QStringLiteral("[POPSetup]\nPort=COM7\r\nDebug=TRUE\n\n")
                               << QStringLiteral("[POPSetup]\nPort=COM7\r\nDebug=TRUE\nHardwareMode=0\n\n") << "";
    // A lone CR in a file with LF ends is part of its line.
    QTest::newRow("CR inside an LF file")
        << "gbk" << QStringLiteral("[POPSetup]\n; a\rb\nPort=COM7\nDebug=TRUE\n")
        << QStringLiteral("[POPSetup]\n; a\rb\nPort=COM7\nDebug=TRUE\nHardwareMode=0\n") << "";
}

void tst_config::lineEndsAndEncodingsKept()
{
    QFETCH(QString, encoding);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, eol);

    QTemporaryDir dir;
    Pub pub;
    pub.pub_AppPath = dir.path() + QLatin1Char('/');
    const QString ini = pub.pub_AppPath + QStringLiteral("YunFanRF.ini");
    // replace() changes the string it is called on, so it works on a copy. This matters most for
    // after, which is needed again with its "|" in the last comparison.
    writeAll(ini, encoded(encoding, QString(before).replace(QLatin1Char('|'), eol)));

    const ConfigEffects fx = readConfiguration(pub);
    QVERIFY(fx.writeError.isEmpty());
    QCOMPARE(readAll(ini), encoded(encoding, QString(after).replace(QLatin1Char('|'), eol)));
    // The settings were read through the encoding and the line ends.
    QCOMPARE(pub.pub_CfgPort, QStringLiteral("COM7"));
    QCOMPARE(pub.pub_Debug, true);
    // The file now says 0, but the field still holds what was read before the key was added.
    QCOMPARE(pub.pub_HardwareMode, QStringLiteral("-"));

    // The adapter-mode write-back rewrites the value in the same way.
    adapterModeWriteBack(pub, 1);
    // Apart from the one digit the file must be the same, including encoding, byte-order mark and
    // line ends.
    QCOMPARE(readAll(ini),
             encoded(encoding,
                     QString(after)
                         .replace(QLatin1Char('|'), eol)
                         .replace(QStringLiteral("HardwareMode=0"), QStringLiteral("HardwareMode=1"))));
}

// adapterModeWriteBack compares the new mode with pub_HardwareMode and writes when they differ.
// The file is removed in between, so its existence tells whether a write took place, and its
// content shows that the write-back stores nothing but its own key: Port and Debug do not return.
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

    // The file is still missing here, so this call creates it; the next one changes the value in
    // the file that exists.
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
    // readConfiguration does not throw when it cannot write. It reports the failure in writeError
    // and still fills in the defaults, so the program can start without its file.
    const ConfigEffects fx = readConfiguration(pub);
    QVERIFY(fx.writeError.contains(QStringLiteral("YunFanRF.ini")));
    QCOMPARE(pub.pub_CfgPort, QStringLiteral("-"));
    QCOMPARE(pub.pub_Debug, false);
    QCOMPARE(pub.pub_HardwareMode, QStringLiteral("-"));
    QCOMPARE(fx.openButtonHint, QStringLiteral("自动搜索模式打开COM口"));

    // The write-back does throw, unlike readConfiguration, and its message has to name the file.
    // QFAIL records the failure and returns, so the catch below does not see it.
    try {
        adapterModeWriteBack(pub, 0);
        QFAIL("the write-back must report the unwritable file");
    } catch (const AppError &e) {
        QVERIFY(e.text().contains(QStringLiteral("YunFanRF.ini")));
    }
    // After the failed write the field is unchanged. Had it become "0", the next call with mode 0
    // would count as no change and write nothing.
    QCOMPARE(pub.pub_HardwareMode, QStringLiteral("-"));
}

void tst_config::logOffWritesNothing()
{
    QTemporaryDir dir;
    Pub pub;
    pub.pub_AppPath = dir.path() + QLatin1Char('/');
    // pub_Debug is left as a new Pub has it, which is off: the line is not even kept in memory.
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
    // The line starts with a time of three two-digit groups. The unescaped dots accept any one
    // character between them; just the full stop at the end is meant literally.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d.\\d\\d.\\d\\d ★系统关闭\\.$"))
                .match(pub.pub_LogList.last())
                .hasMatch());

    // The time is passed in, so the file name can be known beforehand: 9:05:07 is padded to
    // 090507.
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

void tst_config::workBesideEventLoop()
{
    // The work runs on a thread of its own while this thread's events go on: it can
    // wait for a timer of this thread to fire. Its error comes back as the caller's.
    std::promise<void> fired;
    // A timer of 0 ms fires when this thread next handles events, which happens only if
    // runBesideEventLoop keeps the event loop going. If it blocked instead, the wait below would
    // end after 20 s with timerSeen false.
    QTimer::singleShot(0, [&] { fired.set_value(); });
    QThread *worker = nullptr;
    bool timerSeen = false;
    // The lambda writes to locals of this function by reference, and they are read right after the
    // call. This relies on runBesideEventLoop returning no sooner than the work has ended.
    runBesideEventLoop([&] {
        worker = QThread::currentThread();
        timerSeen = fired.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    });
    QVERIFY(timerSeen);
    // Just the address is compared; the thread itself may be gone by now.
    QVERIFY(worker != QThread::currentThread());

    // An exception that left the worker thread uncaught would end the process, so it has to be
    // carried over and thrown again here with its text unchanged.
    QString caught;
    try {
        runBesideEventLoop([] { throw AppError(QStringLiteral("无法写入文件 x：磁盘已满")); });
    } catch (const AppError &e) {
        caught = e.text();
    }
    QCOMPARE(caught, QStringLiteral("无法写入文件 x：磁盘已满"));
}

void tst_config::gbkLinesAsEachLineAlone_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("none") << QStringList{};
    QTest::newRow("traffic") << QStringList{QStringLiteral("12:00:00 Send:AA 5C 33 44"),
                                            QStringLiteral("12:00:01█Rec:AA 5C "), QStringLiteral("12:00:01□Rec:V1.0"),
                                            QStringLiteral("Ring")};
    QTest::newRow("checksum and typing") << QStringList{QStringLiteral("总和128"), QStringLiteral("校验码:7E"),
                                                        QStringLiteral("备注 █ and □ with 中文")};
    QTest::newRow("empty lines") << QStringList{QString(), QStringLiteral("a"), QString()};
    // Characters that GBK may lack take the way out of the fast path; the result must still match
    // the conversion of the single line.
    QTest::newRow("not in GBK") << QStringList{QStringLiteral("emoji \U0001F600 end"), QStringLiteral("€ ÿ ☃")};
    QTest::newRow("basic plane, mapped or not")
        << QStringList{QString::fromUtf16(u"\u0080\u00B7\u3000\uE000\uE5E5\uFFFD\uFFFF\uFE30\u20AC"),
                       QStringLiteral("    收到55 ,形成接收命令行:55 55 "), QStringLiteral("…… ★ ─ ╋ ㈠ ⅰ ぁ ア Ё й")};
    // Halves of a surrogate pair, alone, after a letter and at the end of a line. In a joined text
    // such a half stands next to a line end, and must come out as it does when its line is
    // converted alone.
    QTest::newRow("lone surrogates") << QStringList{QString(QChar(0xD83D)), QStringLiteral("x") + QChar(0xDE00),
                                                    QStringLiteral("tail") + QChar(0xD83D)};
    // Long enough to be converted in parts side by side, with lines of every kind.
    QStringList long_;
    for (int i = 0; i < 1500; ++i) {
        if (i % 97 == 5)
            long_ << QStringLiteral("总和%1").arg(i);
        else if (i % 211 == 7)
            long_ << QString();
        else
            long_ << QStringLiteral("12:34:56█Rec:") + QString(3 * 1024 + i % 3, QLatin1Char('A' + i % 6));
    }
    QTest::newRow("long list") << long_;
}

void tst_config::gbkLinesAsEachLineAlone()
{
    // A saved list is every line converted on its own and ended by CR LF, whichever
    // way the conversion takes.
    QFETCH(QStringList, lines);
    QByteArray expected;
    for (const QString &line : lines) {
        // The system's converter itself, one line at a time.
        const QByteArray reference = GbkCodec::encode(line).value_or(line.toLocal8Bit());
        QCOMPARE(toGbk(line), reference);
        expected += reference + "\r\n";
    }
    QCOMPARE(gbkLines(lines), expected);
    // A list with one empty line joins to the same empty text as a list with no lines, but expects
    // a line end. gbkTextLines sees just the text and cannot tell them apart, so that case is left
    // to gbkLines.
    const bool oneText = !(lines.size() == 1 && lines.first().isEmpty());
    if (oneText)
        QCOMPARE(gbkTextLines(lines.join(QLatin1Char('\n'))), expected);
    // A text document's own separators end lines as '\n' does; a no-break space is a space.
    QString document = lines.join(QChar(QChar::ParagraphSeparator));
    // Puts a no-break space where the lines had plain ones. The expected bytes stay the same, so
    // gbkTextLines has to turn them back.
    document.replace(QLatin1Char(' '), QChar(QChar::Nbsp));
    if (oneText)
        QCOMPARE(gbkTextLines(document), expected);
}

void tst_config::logFileUnwritableRaises()
{
    QTemporaryDir dir;
    Pub pub;
    pub.pub_AppPath = dir.path() + QStringLiteral("/missing/");
    // With the log off nothing would be written, and so nothing could fail.
    pub.pub_Debug = true;
    WriteLog(pub, QStringLiteral("x"));
    QVERIFY_THROWS_EXCEPTION(AppError, writeLogFile(pub, QDateTime::currentDateTime()));
}

void tst_config::logMemoryBounded_data()
{
    QTest::addColumn<bool>("toFile"); // else no working file: a tail with a marker
    QTest::newRow("written as it goes") << true;
    QTest::newRow("no file to write to") << false;
}

void tst_config::logMemoryBounded()
{
    QFETCH(bool, toFile);
    QTemporaryDir dir;
    Pub pub;
    pub.pub_AppPath = dir.path() + QLatin1Char('/');
    pub.pub_Debug = true;
    // With a working file the lines can leave memory during the run. Without one the list has to
    // drop its oldest lines to stay within the limit.
    if (toFile)
        startLogFile(pub, QDateTime(QDate(2026, 12, 20), QTime(9, 0, 0)));

    // 40 million characters logged, well above the 64 MiB the list may hold.
    constexpr int kLines = 20000;
    const QString filler(2000, QLatin1Char('x'));
    qint64 most = 0;
    for (int i = 0; i < kLines; ++i) {
        // The number is padded to five digits, 7 as "00007", so it can be read back from a fixed
        // place in the line.
        WriteLog(pub, QStringLiteral("%1 ").arg(i, 5, 10, QLatin1Char('0')) + filler);
        if (i % 500 == 0) {
            logTick(pub); // as the 100 ms tick does
            // An estimate of the memory held: two bytes per character and 64 for the string
            // itself. A line of 2015 characters counts 4094 bytes, so 20000 of them would come to
            // about 82 million, above the 67108864 allowed.
            qint64 held = 0;
            for (const QString &line : std::as_const(pub.pub_LogList))
                held += 2 * line.size() + 64;
            most = qMax(most, held);
        }
    }
    QVERIFY2(most <= 64 * 1024 * 1024, qPrintable(QString::number(most)));

    const QDateTime end(QDate(2026, 12, 20), QTime(9, 5, 7));
    writeLogFile(pub, end);
    // One file is left, named after the end time and not the start at 09:00:00, so no working file
    // remains beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{logFileName(end)});
    QStringList lines = fromGbk(readAll(dir.filePath(logFileName(end)))).split(QStringLiteral("\r\n"));
    QCOMPARE(lines.takeLast(), QString());
    // The time and the blank behind it take nine characters, so the number fills places 9 to 13.
    auto number = [](const QString &line) { return line.mid(9, 5).toInt(); };
    if (toFile) {
        // Nothing lost: every line, in order.
        QCOMPARE(lines.size(), kLines);
        for (int i = 0; i < kLines; i += 997)
            QCOMPARE(number(lines.at(i)), i);
    } else {
        // The oldest lines made room; one marker says how many, the rest follow in order.
        const QRegularExpression marker(
            QStringLiteral("^\\d\\d.\\d\\d.\\d\\d ★日志超出内存上限：此处有(\\d+)行未能写入日志文件，已丢弃$"));
        const QRegularExpressionMatch m = marker.match(lines.first());
        QVERIFY2(m.hasMatch(), qPrintable(lines.first().left(100)));
        const int dropped = m.captured(1).toInt();
        // The marker is a line of its own, hence the 1 taken off: lines dropped and lines kept
        // must add up to what was logged.
        QCOMPARE(dropped + lines.size() - 1, kLines);
        // Numbers start at 0, so with n lines dropped the first one kept carries the number n.
        QCOMPARE(number(lines.at(1)), dropped);
        QCOMPARE(number(lines.last()), kLines - 1);
    }
}

void tst_config::leftOverLogsNamed_data()
{
    // setup: "kind name [time of the last write]", kinds file, held (a running
    // instance writes it), link (to target.txt), fifo, dir. after: every entry
    // afterwards, "name <- what it is" (the file first made under that name).
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("after");
    const QString run = QStringLiteral("Log20261220-090000.running.log");
    // The working name holds 09:00:00, but the final name comes from the last write at 09:15:00.
    QTest::newRow("named from its last write")
        << QStringList{QStringLiteral("file ") + run + QStringLiteral(" 20261220-091500")}
        << QStringList{QStringLiteral("Log20261220-091500.log <- ") + run};
    // 091500 and 091501 are both taken, so the log becomes 091502 and the two older files stay
    // untouched.
    QTest::newRow("name taken: the next free second")
        << QStringList{QStringLiteral("file Log20261220-091500.log"), QStringLiteral("file Log20261220-091501.log"),
                       QStringLiteral("file ") + run + QStringLiteral(" 20261220-091500")}
        << QStringList{QStringLiteral("Log20261220-091500.log <- Log20261220-091500.log"),
                       QStringLiteral("Log20261220-091501.log <- Log20261220-091501.log"),
                       QStringLiteral("Log20261220-091502.log <- ") + run};
    // The second after 23:59:59 carries over into the next day. The files are expected to be
    // handled in name order, and '-' sorts before '.', so running-2 gets the earlier name.
    QTest::newRow("two of the same second")
        << QStringList{QStringLiteral("file ") + run + QStringLiteral(" 20261220-235959"),
                       QStringLiteral("file Log20261220-090000.running-2.log 20261220-235959")}
        << QStringList{QStringLiteral("Log20261220-235959.log <- Log20261220-090000.running-2.log"),
                       QStringLiteral("Log20261221-000000.log <- ") + run};
    QTest::newRow("held by a running instance")
        << QStringList{QStringLiteral("held ") + run + QStringLiteral(" 20261220-091500")}
        << QStringList{run + QStringLiteral(" <- ") + run};
    // Each name misses the pattern in one place: the ending, a letter in front, a short date,
    // something behind .log, or a small first letter.
    const QStringList others{QStringLiteral("Log20261220-090000.running.txt"),
                             QStringLiteral("XLog20261220-090000.running.log"),
                             QStringLiteral("Log2026-090000.running.log"), run + QStringLiteral(".AbC123"),
                             QStringLiteral("log20261220-090000.running.log")};
    QStringList setup, after;
    for (const QString &n : others) {
        setup << QStringLiteral("file ") + n + QStringLiteral(" 20261220-091500");
        after << n + QStringLiteral(" <- ") + n;
    }
    // The test lists the folder by name, so the expected entries need the same order.
    after.sort();
    QTest::newRow("not a working file of this program") << setup << after;
    // Neither the link nor its target may be renamed.
    QTest::newRow("a symbolic link") << QStringList{QStringLiteral("link ") + run}
                                     << QStringList{run + QStringLiteral(" <- link"),
                                                    QStringLiteral("target.txt <- target.txt")};
    // Opening a FIFO to read waits for a writer, so a recovery that opened it in the ordinary way
    // could hang.
    QTest::newRow("a FIFO") << QStringList{QStringLiteral("fifo ") + run}
                            << QStringList{run + QStringLiteral(" <- fifo")};
    QTest::newRow("a folder") << QStringList{QStringLiteral("dir ") + run}
                              << QStringList{run + QStringLiteral(" <- dir")};
}

void tst_config::leftOverLogsNamed()
{
#if defined(Q_OS_UNIX)
    QFETCH(QStringList, setup);
    QFETCH(QStringList, after);
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    // Keeps the locks until the test ends. A HeldFile left as a local of the loop would be gone
    // before recoverRunningLogs runs.
    std::vector<FilePlatform::HeldFile> running;
    QHash<QString, QDateTime> times;
    for (const QString &entry : std::as_const(setup)) {
        const QStringList parts = entry.split(QLatin1Char(' '));
        const QString &kind = parts.at(0);
        const QString path = folder + parts.at(1);
        const QByteArray name = QFile::encodeName(path);
        if (kind == QLatin1String("link")) {
            writeAll(folder + QStringLiteral("target.txt"), "target.txt");
            QVERIFY(::symlink("target.txt", name.constData()) == 0);
        } else if (kind == QLatin1String("fifo")) {
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        } else if (kind == QLatin1String("dir")) {
            QVERIFY(QDir().mkdir(path));
        } else {
            // The content of a file is its own first name, so after a rename the test can still
            // say which file it was.
            writeAll(path, parts.at(1).toUtf8());
            if (parts.size() > 2) {
                const QDateTime t = QDateTime::fromString(parts.at(2), QStringLiteral("yyyyMMdd-HHmmss"));
                // The first entry is the time of access, the second that of the last write. They
                // are set after the content, because writing would change them again.
                const struct timespec ts[2] = {{time_t(t.toSecsSinceEpoch()), 0}, {time_t(t.toSecsSinceEpoch()), 0}};
                QVERIFY(::utimensat(AT_FDCWD, name.constData(), ts, 0) == 0);
                times.insert(parts.at(1), t);
            }
            if (kind == QLatin1String("held")) {
                FilePlatform::HeldFile h;
                bool held = false;
                QVERIFY(h.lockIfUnused(path, &held));
                running.push_back(std::move(h));
            }
        }
    }

    recoverRunningLogs(folder);

    QStringList actual;
    // QDir::System is needed for the FIFO to be listed at all. Sorting by name gives the order
    // that the rows expect.
    const QFileInfoList infos =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &i : infos) {
        QString what;
        // Links are asked for first because isDir and isFile follow them to the target. Reading
        // comes last, so that the FIFO is not opened.
        if (i.isSymLink())
            what = QStringLiteral("link");
        else if (i.isDir())
            what = QStringLiteral("dir");
        else if (!i.isFile())
            what = QStringLiteral("fifo");
        else
            what = QString::fromUtf8(readAll(i.filePath()));
        actual << i.fileName() + QStringLiteral(" <- ") + what;
        // A file named keeps the time of its last write.
        if (i.isFile() && !i.isSymLink() && times.contains(what))
            QCOMPARE(i.lastModified().toSecsSinceEpoch(), times.value(what).toSecsSinceEpoch());
    }
    // The whole folder is compared, so a file left over or made besides the expected ones fails
    // the row too.
    QCOMPARE(actual, after);
#else
    QSKIP("symbolic links and FIFOs are made with POSIX calls");
#endif
}

#if defined(Q_OS_UNIX)
void tst_config::replaceKeepsTheMode_data()
{
    QTest::addColumn<int>("mode"); // 0: no file before
    QTest::newRow("private file") << 0600;
    QTest::newRow("group may read") << 0640;
    QTest::newRow("everybody may read") << 0644;
    // 0 stands for no file beforehand; the test then expects the mode that the umask gives.
    QTest::newRow("new file: the usual mode") << 0;
}

// A replaced file keeps who may read it: a private configuration stays private.
void tst_config::replaceKeepsTheMode()
{
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("YunFanRF.ini"));
    const QByteArray name = QFile::encodeName(path);
    // The mode is set with chmod after the file is made, because the umask would take bits away
    // from a mode given at creation.
    if (mode) {
        writeAll(path, "old");
        QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
    }
    // umask can be read only by setting it, so it is set to any value and put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // An empty text means success; otherwise it would hold the error.
    QCOMPARE(FilePlatform::replace(path, "new"), QString());
    struct stat st {};
    QCOMPARE(::stat(name.constData(), &st), 0);
    // 07777 cuts off the file type and keeps the permission bits. For a new file with a mask of
    // 022 the expected mode is 0666 without 022, that is 0644.
    QCOMPARE(int(st.st_mode & 07777), mode ? mode : int(0666 & ~mask));
    QCOMPARE(readAll(path), QByteArray("new"));
}
#endif

// A QCoreApplication is enough here: the timer of workBesideEventLoop needs an event loop, but
// nothing in these tests needs a window.
QTEST_GUILESS_MAIN(tst_config)
#include "tst_config.moc"
