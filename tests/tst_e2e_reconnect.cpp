// The port menu's automatic reconnection over a real serial line: the program opens
// a link to the simulator's pseudo-terminal; the simulator goes away (the adapter
// pulled out) and a new one takes the link (the adapter plugged in again). The
// program's tick runs on the fake clock, so "within 2 s" is the program's own time.
#include "controls/Widgets.h"
#include "kit/ModSim.h"
#include "serial/QtComPort.h"
#include "support/RealPort.h"
#include "support/WindowFixture.h"

#include <QMenu>
#include <QPushButton>
#include <QtTest>

namespace {

int countOf(const QStringList &lines, const QString &part)
{
    return int(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(part); }));
}

bool autoReconnectChecked(TF_QD_47A &w)
{
    QTest::mouseClick(w.windowHandle(), Qt::RightButton, {}, w.LB_1->mapTo(&w, w.LB_1->rect().center()));
    QApplication::processEvents();
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    const bool checked = menu->findChild<QAction *>(QStringLiteral("actAutoReconnect"))->isChecked();
    QTest::keyClick(menu, Qt::Key_Escape);
    QApplication::processEvents();
    return checked;
}

// A window on the real port, opened on a link to a simulator, with every status
// message it sets counted.
struct Bench {
    explicit Bench(bool autoReconnect)
    {
        link = dir.filePath(QStringLiteral("adapter"));
        sim = std::make_unique<ModSim>();
        if (!sim->start({QStringLiteral("--link"), link}))
            return;
        f = openOnRealPort(QStringLiteral("星KV"), link, true);
        QObject::connect(f->window.get(), &TF_QD_47A::statusMessageSet, f->window.get(),
                         [this](const QString &text) { statuses << text; });
        if (autoReconnect)
            chooseFromPortMenu(*f->window, f->window->btn_OpenPort, QStringLiteral("actAutoReconnect"));
    }

    // The simulator goes away; true once the program has seen the loss.
    bool pullOut()
    {
        sim.reset();
        QElapsedTimer t;
        t.start();
        while (f->window->port().Connected() && t.elapsed() < ModSim::kWait)
            QTest::qWait(5);
        return !f->window->port().Connected();
    }

    // A new simulator on the same link.
    bool plugIn()
    {
        sim = std::make_unique<ModSim>();
        return sim->start({QStringLiteral("--link"), link});
    }

    // Ticks of the program's 100 ms timer until the port is open, for at most ms of
    // its time; the time it took, or -1.
    int ticksUntilOpen(int ms)
    {
        for (int t = 100; t <= ms; t += 100) {
            f->tick(100);
            if (f->window->port().Connected())
                return t;
        }
        return -1;
    }

    // A query, answered by the simulator and decoded.
    bool queryAnswered()
    {
        TF_QD_47A &w = *f->window;
        QTest::mouseClick(w.btn2, Qt::LeftButton);
        if (sim->waitLine(QStringLiteral("RX AA 5C")).isEmpty())
            return false;
        return takeReply(*f, 18) && w.statusMessage() == QStringLiteral("查询完成.");
    }

    QTemporaryDir dir;
    QString link;
    std::unique_ptr<ModSim> sim;
    std::unique_ptr<WindowFixture> f;
    QStringList statuses;
};

} // namespace

class tst_e2e_reconnect : public QObject {
    Q_OBJECT
private slots:
    void reopenedWithinTwoSeconds();
    void offOpensNothing();
    void backHeldByAnotherProgram();
};

void tst_e2e_reconnect::reopenedWithinTwoSeconds()
{
    Bench b(true);
    QVERIFY(b.f && b.f->window->port().Connected());
    TF_QD_47A &w = *b.f->window;
    QVERIFY(autoReconnectChecked(w));
    QVERIFY(b.queryAnswered());
    for (int i = 0; i < 3; ++i)
        b.f->tick(); // the query's last log lines

    QVERIFY(b.pullOut());
    QVERIFY(b.f->boxes.isEmpty());
    // Away for three seconds: quiet tries, nothing said, nothing logged.
    const QStringList log = w.pubValues().pub_LogList;
    b.statuses.clear();
    QCOMPARE(b.ticksUntilOpen(3000), -1);
    QCOMPARE(w.pubValues().pub_LogList.mid(log.size()).join('|'), QString());
    QVERIFY2(b.statuses.isEmpty() || b.statuses == QStringList{QString()}, qPrintable(b.statuses.join('|')));

    QVERIFY(b.plugIn());
    const int took = b.ticksUntilOpen(2000);
    QVERIFY2(took > 0, qPrintable(b.sim->log()));
    QCOMPARE(w.statusMessage(), QStringLiteral("端口") + b.link + QStringLiteral("已重新连接并打开"));
    QCOMPARE(w.stat1->panelText(1), b.link);
    QCOMPARE(w.LB_1->text(), b.link + QStringLiteral(" 已经打开"));
    QCOMPARE(countOf(w.pubValues().pub_LogList, QStringLiteral("端口已重新连接并打开") + b.link), 1);
    QCOMPARE(w.pubValues().pub_LogList.size(), log.size() + 1);
    QVERIFY(b.queryAnswered());
    QVERIFY(b.f->boxes.isEmpty());
}

void tst_e2e_reconnect::offOpensNothing()
{
    Bench b(false);
    QVERIFY(b.f && b.f->window->port().Connected());
    TF_QD_47A &w = *b.f->window;
    QVERIFY(!autoReconnectChecked(w));

    QVERIFY(b.pullOut());
    QTRY_COMPARE(b.f->boxes.size(), qsizetype(1)); // said once, as before
    QVERIFY(b.f->boxes.first().contains(QStringLiteral("已断开")));
    QVERIFY(b.plugIn());
    QCOMPARE(b.ticksUntilOpen(5000), -1);
    QVERIFY(b.sim->waitLine(QStringLiteral("RX"), 200).isEmpty()); // nothing reached the module

    // The user's click opens it.
    QTest::mouseClick(w.btn_OpenPort, Qt::LeftButton);
    QVERIFY(w.port().Connected());
    QVERIFY(b.queryAnswered());
    QCOMPARE(b.f->boxes.size(), qsizetype(1));
}

void tst_e2e_reconnect::backHeldByAnotherProgram()
{
    Bench b(true);
    QVERIFY(b.f && b.f->window->port().Connected());
    TF_QD_47A &w = *b.f->window;
    QVERIFY(b.pullOut());

    // Back, but another program took the line first.
    QVERIFY(b.plugIn());
    QtComPort other;
    other.setPort(b.link);
    other.Open();
    QVERIFY(other.Connected());
    b.statuses.clear();
    const qsizetype logged = w.pubValues().pub_LogList.size();
    QCOMPARE(b.ticksUntilOpen(6000), -1);
    const QString said = QStringLiteral("端口") + b.link + QStringLiteral("无法重新打开（被其他程序占用");
    QCOMPARE(countOf(b.statuses, said), 1);
    QCOMPARE(w.pubValues().pub_LogList.size(), logged + 1);
    QCOMPARE(countOf(w.pubValues().pub_LogList, QStringLiteral("端口重新连接后无法打开") + b.link), 1);
    QVERIFY(b.f->boxes.isEmpty());
    b.f->tick();
    QVERIFY(hintOf(w.LB_1).startsWith(b.link + QStringLiteral("无法打开：被其他程序占用")));

    // The other program lets go: the next try opens it.
    other.Close();
    QVERIFY(b.ticksUntilOpen(1100) > 0);
    QCOMPARE(w.statusMessage(), QStringLiteral("端口") + b.link + QStringLiteral("已重新连接并打开"));
    QVERIFY(b.queryAnswered());
    QCOMPARE(countOf(b.statuses, said), 1);
}

QTEST_MAIN(tst_e2e_reconnect)
#include "tst_e2e_reconnect.moc"
