// The main window as a user runs it on Windows: the Win32 serial port, the system's
// clock and the window's own timer M1, driven by mouse clicks, against the module
// simulator. Run under Wine by tools/windows/e2e-cli, which starts the simulator on a
// pseudo-terminal, maps it as a COM port and names it in YF_E2E_PORT (the simulator's
// options per function: see there). Without YF_E2E_PORT every function is skipped.
// Nothing here ticks the timer or takes a reply by hand.
#include "core/TextFile.h"
#include "support/RealPort.h"
#include "support/WindowFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Lines of the traffic list that contain marker ("Send:", "Rec:").
int countLines(const TF_QD_47A &w, const QString &marker)
{
    int n = 0;
    for (const QString &line : w.trafficLines())
        n += line.contains(marker) ? 1 : 0;
    return n;
}

// Seconds from the environment (a shorter run while developing), else the default.
int secondsFromEnv(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// Every status message the window sets, with the time since the watch began.
struct StatusWatch {
    explicit StatusWatch(TF_QD_47A &w)
    {
        clock.start();
        m_connection = QObject::connect(&w, &TF_QD_47A::statusMessageSet, &w, [this](const QString &text) {
            texts << text;
            times << clock.elapsed();
        });
    }
    ~StatusWatch() { QObject::disconnect(m_connection); }
    StatusWatch(const StatusWatch &) = delete;
    StatusWatch &operator=(const StatusWatch &) = delete;
    int count(const QString &text) const { return int(texts.count(text)); }
    bool anyContains(const QString &part) const
    {
        for (const QString &t : texts)
            if (t.contains(part))
                return true;
        return false;
    }
    QElapsedTimer clock;
    QStringList texts;
    QList<qint64> times;

private:
    QMetaObject::Connection m_connection;
};

const QString kQueryDone = QStringLiteral("查询完成.");
const QString kNoAnswer = QStringLiteral("没有响应");

} // namespace

class tst_win_e2e : public QObject {
    Q_OBJECT
private slots:
    void init();
    void queryEveryTimeThenSetSaveAndLog();
    void automaticRepeatAllAnswered();
    void idlePortIsNotLost();
    void adapterPulledOutOnce();
    void reopenedWhenTheAdapterIsBack();

private:
    // One query by a click on 查询设置: true when it was answered and decoded; *ms is
    // the time from the click to "查询完成.".
    bool query(WindowFixture &f, qint64 *ms = nullptr);

    QString m_port;
};

void tst_win_e2e::init()
{
    m_port = qEnvironmentVariable("YF_E2E_PORT");
    if (m_port.isEmpty())
        QSKIP("run by tools/windows/e2e-cli, which maps the simulator as a COM port");
}

bool tst_win_e2e::query(WindowFixture &f, qint64 *ms)
{
    TF_QD_47A &w = *f.window;
    const int before = countLines(w, QStringLiteral("Rec:"));
    StatusWatch watch(w);
    QTest::mouseClick(w.btn2, Qt::LeftButton);
    QElapsedTimer t;
    t.start();
    while (watch.count(kQueryDone) == 0 && !watch.anyContains(kNoAnswer) && t.elapsed() < 5000)
        QTest::qWait(1);
    const qsizetype done = watch.texts.indexOf(kQueryDone);
    if (ms && done >= 0)
        *ms = watch.times.at(done);
    if (watch.count(kQueryDone) != 1 || w.questVisible()) {
        qWarning("query: %s; traffic: %s", qUtf8Printable(watch.texts.join(QStringLiteral(" | "))),
                 qUtf8Printable(w.trafficLines().mid(w.trafficLines().size() - 4).join(QStringLiteral(" | "))));
        return false;
    }
    return countLines(w, QStringLiteral("Rec:")) == before + 1;
}

// The simulator: --type KV --net 1234.
void tst_win_e2e::queryEveryTimeThenSetSaveAndLog()
{
    auto f = openAsUser(QStringLiteral("星KV"), m_port, "Debug=TRUE\r\n");
    TF_QD_47A &w = *f->window;
    QVERIFY2(w.port().Connected(), qPrintable(w.statusMessage()));
    QCOMPARE(w.statusMessage(), QStringLiteral("配置文件中保存的端口") + m_port + QStringLiteral("已经成功打开"));

    QList<qint64> times;
    for (int i = 0; i < 20; ++i) {
        qint64 ms = -1;
        QVERIFY2(query(*f, &ms), qPrintable(QStringLiteral("query %1 of 20").arg(i + 1)));
        times << ms;
    }
    std::sort(times.begin(), times.end());
    // The figure the Windows bench step reads.
    qInfo("query from click to decoded labels: median %lld ms, max %lld ms", times.at(times.size() / 2), times.last());
    QCOMPARE(w.lb_C->text(), QStringLiteral("RF Power:1E(20dBm)"));
    QCOMPARE(w.lb_E->text(), QStringLiteral("RF信道:14(433.92MHz)"));

    // A setting built, sent and read back.
    QTest::mouseClick(w.edt_XD, Qt::LeftButton);
    QTest::keyClick(w.edt_XD, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.edt_XD, QStringLiteral("05"));
    w.cbb_Power->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w.cbb_Power, Qt::Key_Home);
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(w.cbb_Power, Qt::Key_Down);
    QCOMPARE(w.cbb_Power->currentIndex(), 10);
    QTest::mouseClick(w.btn4, Qt::LeftButton);
    QVERIFY2(w.eCmd_1->text().startsWith(QStringLiteral("AA 5A ")), qUtf8Printable(w.statusMessage()));
    const int recBefore = countLines(w, QStringLiteral("Rec:"));
    QTest::mouseClick(w.btn_Sand, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(countLines(w, QStringLiteral("Rec:")), recBefore + 1, 5000);
    QTRY_VERIFY(w.eCmd_2->text().startsWith(QStringLiteral("AA 5B ")));
    QVERIFY(query(*f));
    QCOMPARE(w.lb_C->text(), QStringLiteral("RF Power:0A(0dBm)"));
    QCOMPARE(w.lb_E->text(), QStringLiteral("RF信道:05(426.42MHz)"));

    // DataSave.txt: the list's lines in GBK, the reply marks A8 80 and A1 F5.
    QTest::mouseClick(w.btn5, Qt::LeftButton);
    QTRY_VERIFY(w.statusMessage().startsWith(QStringLiteral("数据已经保存在：")));
    QFile saved(f->appPath + QStringLiteral("DataSave.txt"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    QCOMPARE(bytes, toGbk(w.trafficLines().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    QVERIFY(bytes.contains("\xA8\x80Rec:AA 5C "));

    // The log, at close: GBK, CR LF, from start to end.
    const QString folder = f->appPath;
    w.close();
    f->window.reset();
    const QStringList logs = QDir(folder).entryList({QStringLiteral("Log*.log")}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    QFile log(folder + logs.first());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logBytes = log.readAll();
    QVERIFY(logBytes.contains(toGbk(QStringLiteral("★-----------------系统启动.\r\n"))));
    QVERIFY(logBytes.endsWith(toGbk(QStringLiteral("★系统关闭.\r\n"))));
    QVERIFY(f->boxes.isEmpty());
}

// The simulator: --type KV. 自动 repeats 发送 about once a second: every frame sent is
// answered, and the red ？ never shows.
void tst_win_e2e::automaticRepeatAllAnswered()
{
    auto f = openAsUser(QStringLiteral("星KV"), m_port);
    TF_QD_47A &w = *f->window;
    QVERIFY2(w.port().Connected(), qPrintable(w.statusMessage()));
    QTest::mouseClick(w.btn4, Qt::LeftButton);
    StatusWatch watch(w);
    const int seconds = secondsFromEnv("YF_E2E_REPEAT_SECONDS", 30);
    QTest::mouseClick(w.chk_Auto, Qt::LeftButton);
    QVERIFY(w.chk_Auto->isChecked());
    QElapsedTimer t;
    t.start();
    bool questSeen = false;
    while (t.elapsed() < seconds * 1000) {
        QTest::qWait(50);
        questSeen = questSeen || w.questVisible();
    }
    QTest::mouseClick(w.chk_Auto, Qt::LeftButton);
    QVERIFY(!w.chk_Auto->isChecked());
    // The last frame's answer comes within the reply time.
    const int sent = countLines(w, QStringLiteral("Send:"));
    QTRY_COMPARE_WITH_TIMEOUT(countLines(w, QStringLiteral("Rec:")), sent, 3000);
    qInfo("automatic repeat: %d frames in %d s, all answered", sent, seconds);
    QVERIFY2(sent >= seconds * 8 / 10, qPrintable(QString::number(sent)));
    QVERIFY(!questSeen);
    QVERIFY2(!watch.anyContains(kNoAnswer), qPrintable(watch.texts.join(QStringLiteral(" | "))));
    QVERIFY(f->boxes.isEmpty());
}

// The simulator: --type KV. An open port left alone is not taken for a lost one.
void tst_win_e2e::idlePortIsNotLost()
{
    auto f = openAsUser(QStringLiteral("星KV"), m_port);
    TF_QD_47A &w = *f->window;
    QVERIFY2(w.port().Connected(), qPrintable(w.statusMessage()));
    QVERIFY(query(*f));
    int afterCloses = 0;
    connect(&w.port(), &ComPort::OnAfterClose, this, [&afterCloses] { ++afterCloses; });
    const int seconds = secondsFromEnv("YF_E2E_IDLE_SECONDS", 120);
    QElapsedTimer t;
    t.start();
    // The window answers input meanwhile: a key typed into a field shows at once.
    qint64 slowest = 0;
    while (t.elapsed() < seconds * 1000) {
        QTest::qWait(1000);
        QElapsedTimer k;
        k.start();
        QTest::keyClick(w.edt_UserDef, Qt::Key_End);
        QCoreApplication::processEvents();
        slowest = qMax(slowest, k.elapsed());
    }
    QVERIFY2(w.port().Connected(), qPrintable(w.statusMessage()));
    QCOMPARE(afterCloses, 0);
    QVERIFY2(f->boxes.isEmpty(), qPrintable(f->boxes.join(QStringLiteral(" / "))));
    qInfo("idle %d s: no loss; slowest key %lld ms", seconds, slowest);
    QVERIFY(query(*f));
}

// The simulator: --type KV --exit-after 1. The loss is reported once, within about a
// second, and the buttons then say the port is not open.
void tst_win_e2e::adapterPulledOutOnce()
{
    auto f = openAsUser(QStringLiteral("星KV"), m_port);
    TF_QD_47A &w = *f->window;
    QVERIFY2(w.port().Connected(), qPrintable(w.statusMessage()));
    QVERIFY(query(*f));
    QElapsedTimer t;
    t.start();
    QTRY_VERIFY_WITH_TIMEOUT(!w.port().Connected(), 5000);
    qInfo("loss reported %lld ms after the answer", t.elapsed());
    QVERIFY(t.elapsed() < 2000);
    QTest::qWait(500); // a second report would show up here
    QCOMPARE(f->boxes.size(), 1);
    QVERIFY(f->boxes.first().contains(QStringLiteral("已断开")));
    QTRY_COMPARE(w.LB_1->text(), QStringLiteral("端口未打开"));
    QTest::mouseClick(w.btn2, Qt::LeftButton);
    QCOMPARE(f->boxes.last(), QStringLiteral("云帆无线|Port Not Open."));
}

// The simulator: --type KV --exit-after 1, started again on the same device name a
// moment after it ended. With AutoReconnect=1 the port is reopened once, and queries.
void tst_win_e2e::reopenedWhenTheAdapterIsBack()
{
    auto f = openAsUser(QStringLiteral("星KV"), m_port, "AutoReconnect=1\r\n");
    TF_QD_47A &w = *f->window;
    QVERIFY2(w.port().Connected(), qPrintable(w.statusMessage()));
    StatusWatch watch(w);
    QVERIFY(query(*f));
    QTRY_VERIFY_WITH_TIMEOUT(!w.port().Connected(), 5000);
    const QString reopened = QStringLiteral("端口") + m_port + QStringLiteral("已重新连接并打开");
    QTRY_VERIFY_WITH_TIMEOUT(watch.count(reopened) == 1, 20000);
    QVERIFY(w.port().Connected());
    QVERIFY(f->boxes.isEmpty());
    QVERIFY(query(*f));
    QTest::qWait(3000); // no further drop and reopen
    QCOMPARE(watch.count(reopened), 1);
    QVERIFY(w.port().Connected());
}

QTEST_MAIN(tst_win_e2e)
#include "tst_win_e2e.moc"
