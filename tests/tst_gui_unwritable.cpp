// A program folder that cannot take the program's files: the user hears about the
// configuration once per run, every failed save of the traffic list is reported,
// and the program keeps working throughout.
#include "support/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

class tst_gui_unwritable : public QObject {
    Q_OBJECT
private slots:
    void configurationReportedOncePerRun();
    void laterFailureReportedOnceAndLogged();
    void everyFailedSaveIsReported();
    void reconnectSwitchWorksUnsaved();
};

static QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Clicks 打开端口 with the given adapter mode selected.
static void openWithMode(WindowFixture &f, int mode)
{
    f.window->rg_FlowMode->button(mode)->setChecked(true);
    f.window->btn_OpenPort->click();
}

void tst_gui_unwritable::configurationReportedOncePerRun()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/missing/");
    WindowFixture f(QStringLiteral("星KV"), QByteArray(), folder);
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    f.show();
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY(f.boxes.first().contains(folder + QStringLiteral("YunFanRF.ini")));
    QVERIFY(f.boxes.first().contains(QStringLiteral("程序按默认设置继续运行")));

    // Each click would store the adapter mode ("-" is not a number), and switching
    // the mode asks again; none of them repeats the message.
    openWithMode(f, 0);
    QVERIFY(f.port->Connected());
    QVERIFY(f.window->btn2->isEnabled());
    openWithMode(f, 1);
    openWithMode(f, 0);
    QCOMPARE(f.boxes.size(), 1);
    QCOMPARE(f.window->pubValues().pub_HardwareMode, QStringLiteral("-")); // nothing was stored

    // Once the folder can take the file, the next click stores the mode in use.
    QVERIFY(QDir().mkpath(folder));
    openWithMode(f, 1);
    QCOMPARE(readAll(f.iniPath()), QByteArray("[POPSetup]\r\nHardwareMode=1\r\n"));
    QCOMPARE(f.boxes.size(), 1);
}

void tst_gui_unwritable::laterFailureReportedOnceAndLogged()
{
    // A folder that worked at start-up and stops taking the file later (a USB stick
    // turned read-only, say): the first failed write-back is reported, the rest are
    // logged; a write that works again re-arms the report.
    WindowFixture f(QStringLiteral("星KV"), "[POPSetup]\r\nPort=-\r\nDebug=TRUE\r\nHardwareMode=0\r\n");
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    f.show();
    QVERIFY(f.boxes.isEmpty());
    Pub &pub = f.window->pubValues();
    const QString good = pub.pub_AppPath;
    pub.pub_AppPath = good + QStringLiteral("gone/");

    openWithMode(f, 1);
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY(f.boxes.last().contains(QStringLiteral("gone/YunFanRF.ini")));
    QVERIFY(f.port->Connected()); // the port stays usable
    QVERIFY(f.window->btn2->isEnabled());
    openWithMode(f, 1);
    openWithMode(f, 0);
    openWithMode(f, 1);
    QCOMPARE(f.boxes.size(), 1);
    QCOMPARE(pub.pub_LogList.filter(QStringLiteral("配置文件仍不能写入")).size(), 2); // the two suppressed ones

    pub.pub_AppPath = good;
    openWithMode(f, 1);
    QVERIFY(readAll(f.iniPath()).contains("HardwareMode=1\r\n"));
    pub.pub_AppPath = good + QStringLiteral("gone/");
    openWithMode(f, 0);
    QCOMPARE(f.boxes.size(), 2);
}

void tst_gui_unwritable::everyFailedSaveIsReported()
{
    // 保存 is the user's own request: each failure is reported, none looks like success.
    QTemporaryDir dir;
    WindowFixture f(QStringLiteral("星KV"), QByteArray(), dir.path() + QStringLiteral("/missing/"));
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    f.show();
    f.window->btn_OpenPort->click();
    f.window->mmo1->appendPlainText(QStringLiteral("12:00:00 Send:AA 5C"));
    const int before = int(f.boxes.size());
    f.window->btn5->click();
    f.window->btn5->click();
    QCOMPARE(f.boxes.size(), before + 2);
    QVERIFY(f.boxes.last().contains(QStringLiteral("DataSave.txt")));
    QVERIFY(!f.window->statusMessage().startsWith(QStringLiteral("数据已经保存在")));
    QCOMPARE(f.window->mmo1->toPlainText(), QStringLiteral("12:00:00 Send:AA 5C")); // nothing lost
}

void tst_gui_unwritable::reconnectSwitchWorksUnsaved()
{
    // The folder stops taking the file after start-up: switching the automatic
    // reconnection on says so once, and the switch is in force for this run.
    WindowFixture f(QStringLiteral("星KV"), "[POPSetup]\r\nPort=COM3\r\nDebug=TRUE\r\nHardwareMode=0\r\n");
    f.port->setAvailablePorts({QStringLiteral("COM3")});
    f.show();
    TF_QD_47A &w = *f.window;
    Pub &pub = w.pubValues();
    pub.pub_AppPath += QStringLiteral("gone/");
    chooseFromPortMenu(w, w.btn_OpenPort, QStringLiteral("actAutoReconnect"));
    QCOMPARE(f.boxes.size(), 1);
    QVERIFY(f.boxes.first().contains(QStringLiteral("gone/YunFanRF.ini")));
    chooseFromPortMenu(w, w.btn_OpenPort, QStringLiteral("actAutoReconnect"));
    chooseFromPortMenu(w, w.btn_OpenPort, QStringLiteral("actAutoReconnect"));
    QCOMPARE(f.boxes.size(), 1);
    QCOMPARE(pub.pub_LogList.filter(QStringLiteral("配置文件仍不能写入")).size(), 2);

    w.btn_OpenPort->click();
    QVERIFY(w.port().Connected());
    f.port->pullOut();
    QCoreApplication::processEvents();
    for (int i = 0; i < 12 && !w.port().Connected(); ++i)
        f.tick();
    QVERIFY(w.port().Connected());
    QCOMPARE(f.boxes.size(), 1);
}

QTEST_MAIN(tst_gui_unwritable)
#include "tst_gui_unwritable.moc"
