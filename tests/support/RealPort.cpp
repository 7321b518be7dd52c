/*
 * Builds main windows on the system's serial component: the port goes into the ini text first,
 * since the fixture writes that before constructing the window, and a click then opens it.
 * takeReply polls what arrived and ticks the window by hand, so it goes with openOnRealPort and
 * not with openAsUser, whose window runs on real time.
 */
#include "support/RealPort.h"

#include "serial/SystemComPort.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

std::unique_ptr<WindowFixture> openOnRealPort(const QString &type, const QString &port, bool debug)
{
    QByteArray ini = "[POPSetup]\r\nPort=" + port.toUtf8() + "\r\n";
    if (debug)
        ini += "Debug=TRUE\r\n";
    auto f = std::make_unique<WindowFixture>(type, ini, QString(), std::function<QString()>(), createSystemComPort());
    f->show();
    f->window->btn_OpenPort->click();
    return f;
}

std::unique_ptr<WindowFixture> openAsUser(const QString &type, const QString &port, const QByteArray &ini)
{
    const QByteArray config = "[POPSetup]\r\nPort=" + port.toUtf8() + "\r\n" + ini;
    auto f = std::make_unique<WindowFixture>(type, config, QString(), std::function<QString()>(), createSystemComPort(),
                                             true);
    f->show();
    QTest::mouseClick(f->window->btn_OpenPort, Qt::LeftButton);
    return f;
}

bool takeReply(WindowFixture &f, int bytes)
{
    const Pub &pub = f.window->pubValues();
    constexpr int kWait = 10000; // generous: only reached when something is wrong
    QElapsedTimer t;
    t.start();
    while (pub.pub_RecBuffer.size() < 3 * bytes && t.elapsed() < kWait)
        QTest::qWait(5);
    // Each byte takes three characters, so 18 bytes need exactly 54.
    if (pub.pub_RecBuffer.size() != 3 * bytes)
        return false;
    f.tick();
    f.tick();
    return pub.pub_RecBuffer.isEmpty();
}
