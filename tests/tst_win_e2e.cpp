// The main window on the Win32 serial port against the module simulator: run under
// Wine by tools/windows/e2e-cli, which starts the simulator on a pseudo-terminal, maps
// it as a COM port and names it in YF_E2E_PORT (the simulator's options per function:
// see there). Without YF_E2E_PORT every function is skipped.
#include "core/TextFile.h"
#include "support/RealPort.h"
#include "support/WindowFixture.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class tst_win_e2e : public QObject {
    Q_OBJECT
private slots:
    void init();
    void querySetSaveAndLogInGbk();
    void adapterPulledOutOnce();

private:
    QString m_port;
};

void tst_win_e2e::init()
{
    m_port = qEnvironmentVariable("YF_E2E_PORT");
    if (m_port.isEmpty())
        QSKIP("run by tools/windows/e2e-cli, which maps the simulator as a COM port");
}

// The simulator: --type KV --net 1234.
void tst_win_e2e::querySetSaveAndLogInGbk()
{
    auto f = openOnRealPort(QStringLiteral("星KV"), m_port, true);
    TF_QD_47A &w = *f->window;
    QVERIFY2(w.port().Connected(), qPrintable(w.statusMessage()));
    QCOMPARE(w.statusMessage(), QStringLiteral("配置文件中保存的端口") + m_port + QStringLiteral("已经成功打开"));

    w.btn2->click();
    QVERIFY(takeReply(*f, 18));
    QCOMPARE(w.lb_C->text(), QStringLiteral("RF Power:1E(20dBm)"));
    QCOMPARE(w.lb_E->text(), QStringLiteral("RF信道:14(433.92MHz)"));
    QCOMPARE(w.statusMessage(), QStringLiteral("查询完成."));

    // A setting sent and read back.
    w.edt_XD->setText(QStringLiteral("05"));
    w.cbb_Power->setCurrentIndex(10);
    w.btn4->click();
    w.btn_Sand->click();
    QVERIFY(takeReply(*f, 18));
    QVERIFY(w.eCmd_2->text().startsWith(QStringLiteral("AA 5B ")));
    w.btn2->click();
    QVERIFY(takeReply(*f, 18));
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

// The simulator: --type KV --exit-after 1.
void tst_win_e2e::adapterPulledOutOnce()
{
    auto f = openOnRealPort(QStringLiteral("星KV"), m_port);
    TF_QD_47A &w = *f->window;
    QVERIFY2(w.port().Connected(), qPrintable(w.statusMessage()));
    w.btn2->click();
    QVERIFY(takeReply(*f, 18));
    QTRY_VERIFY_WITH_TIMEOUT(!w.port().Connected(), 10000);
    QTest::qWait(300); // a flood of errors would show up here
    QCOMPARE(f->boxes.size(), 1);
    QVERIFY(f->boxes.first().contains(QStringLiteral("已断开")));
    f->tick();
    QCOMPARE(w.LB_1->text(), QStringLiteral("端口未打开"));
    w.btn2->click();
    QCOMPARE(f->boxes.last(), QStringLiteral("云帆无线|Port Not Open."));
}

QTEST_MAIN(tst_win_e2e)
#include "tst_win_e2e.moc"
