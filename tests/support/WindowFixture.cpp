/*
 * Puts a main window together from substitutes and records what it does. The error and link
 * callbacks append to lists that tests read, while port and devices are plain pointers into
 * objects handed over to the window, so they are good only as long as it lives. With the fake
 * clock the window's own timer is stopped and tick stands in for it, moving the clock before the
 * handler runs.
 */
#include "support/WindowFixture.h"

#include "controls/Widgets.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTimer>

WindowFixture::WindowFixture(const QString &type, const QByteArray &ini, const QString &path,
                             std::function<QString()> version, std::unique_ptr<ComPort> realPort, bool realTime_)
    : realTime(realTime_)
{
    installFontSubstitutes();
    appPath = path.isEmpty() ? dir.path() + QLatin1Char('/') : path;
    // A null ini writes no file, while an empty one that is not null writes an empty file.
    if (!ini.isNull()) {
        QFile f(iniPath());
        if (f.open(QIODevice::WriteOnly))
            f.write(ini);
    }
    errors =
        std::make_unique<ErrorDisplay>([this](const QString &caption, const QString &text, ErrorDisplay::Icon icon) {
            boxes << caption + QLatin1Char('|') + text;
            if (showBoxes)
                ErrorDisplay::showMessageBox(caption, text, icon);
        });
    std::unique_ptr<ComPort> sim = std::move(realPort);
    if (!sim) {
        auto simulated = std::make_unique<SimComPort>();
        port = simulated.get();
        sim = std::move(simulated);
    }
    MainWindowDeps deps;
    deps.appPath = appPath;
    deps.startupType = type;
    deps.clock = realTime ? static_cast<Clock *>(&systemClock) : &clock;
    deps.port = std::move(sim);
    deps.errors = errors.get();
    deps.openUrl = [this](const QUrl &url) { opened << url; };
    if (!realTime) {
        auto watch = std::make_unique<FakeDeviceWatch>();
        devices = watch.get();
        deps.devices = std::move(watch);
    }
    if (version)
        deps.versionString = std::move(version);
    window = std::make_unique<TF_QD_47A>(std::move(deps));
    if (!realTime)
        window->M1->stop(); // tests tick by hand
}

WindowFixture::~WindowFixture()
{
    // The window goes first, while the clock and error display it was given pointers to still
    // exist.
    window.reset();
}

void WindowFixture::show()
{
    window->show();
    QCoreApplication::processEvents();
}

void WindowFixture::tick(quint32 ms)
{
    Q_ASSERT(!realTime);
    clock.advance(ms);
    window->M1Timer();
}

void chooseFromPortMenu(TF_QD_47A &w, QWidget *control, const QString &action)
{
    QTest::mouseClick(w.windowHandle(), Qt::RightButton, {}, control->mapTo(&w, control->rect().center()));
    QApplication::processEvents();
    // The menu is a popup of its own, so it is found through the application.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QAction *a = menu->findChild<QAction *>(action);
    QVERIFY2(a && a->isEnabled(), qPrintable(action));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
    QApplication::processEvents();
}
