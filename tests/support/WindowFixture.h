#pragma once
#include "app/ErrorDisplay.h"
#include "app/Unit1.h"
#include "kit/FakeClock.h"
#include "kit/FakeDeviceWatch.h"
#include "kit/SimComPort.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

// A real main window in a temporary program folder, with the simulated port, a fake
// clock, a recording error display, a recording browser and a fake device watch.
// With realTime the window runs on the system's clock and its own timer M1, as the
// program does: nothing may then tick by hand.
struct WindowFixture {
    explicit WindowFixture(const QString &type = QStringLiteral("星KV"), const QByteArray &ini = QByteArray(),
                           const QString &appPath = QString(), std::function<QString()> version = {},
                           std::unique_ptr<ComPort> realPort = nullptr, bool realTime = false);
    ~WindowFixture();

    // Shows the window and lets the show step run.
    void show();
    // One tick of M1 after the clock moved on by ms.
    void tick(quint32 ms = 100);

    QString iniPath() const { return appPath + QStringLiteral("YunFanRF.ini"); }

    QTemporaryDir dir;
    QString appPath;
    FakeClock clock{1000};
    SystemClock systemClock;
    bool realTime = false;
    QStringList boxes; // "caption|text" of every message box shown
    // Also show each box as the running program does, for tests that look at the box
    // itself (a modal box: something must close it).
    static inline bool showBoxes = false;
    std::unique_ptr<ErrorDisplay> errors;
    QList<QUrl> opened;
    SimComPort *port = nullptr;         // the simulated port, unless a real one was given
    FakeDeviceWatch *devices = nullptr; // the machine's serial devices, as the test sets them (none with realTime)
    std::unique_ptr<TF_QD_47A> window;
};

// Opens the port menu of a control with the right mouse button through the window, as
// the system delivers it, and clicks one of its actions (which must be enabled).
void chooseFromPortMenu(TF_QD_47A &w, QWidget *control, const QString &action);
