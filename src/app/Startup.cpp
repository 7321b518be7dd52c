#include "app/Startup.h"

#include "core/Clock.h"
#include "app/ErrorDisplay.h"
#include "profiles/ModuleTypes.h"
#include "serial/QtComPort.h"
#include "core/StartupPause.h"
#include "dialogs/U_Cmd_Memo.h"
#include "dialogs/U_Help.h"
#include "dialogs/U_ModeTypeSelect.h"
#include "dialogs/U_splash.h"
#include "app/Unit1.h"
#include "app/Widgets.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>

int runApplication(int argc, char **argv)
{
    // 1. The application and its title (the title of the general error display).
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("YunFanRF"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/assets/logo.svg")));
    // Lets the desktop match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("yunfanrf"));
    QApplication::setQuitOnLastWindowClosed(false);
    installFontSubstitutes();

    SystemClock clock;
    ErrorDisplay errors;

    // 2. The main window; its creation step runs now.
    MainWindowDeps deps;
    deps.appPath = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    deps.startupType = startupModeType();
    deps.clock = &clock;
    deps.port = std::make_unique<QtComPort>();
    deps.errors = &errors;
    auto *main = new TF_QD_47A(std::move(deps));
    QObject::connect(main, &TF_QD_47A::closed, &app, &QApplication::quit, Qt::QueuedConnection);

    // 3. The type-selection window. 4. Pending messages.
    auto *typeSelect = new TF_ModeTypeSelect(main->pubValues());
    QCoreApplication::processEvents();

    // 5. The splash window, animated by its own timer.
    auto *splash = new TF_splash();
    splash->M1->start();
    splash->show();
    splash->repaint();
    QCoreApplication::processEvents();

    // 6. The analysis dialog and the help dialog.
    auto *cmdMemo = new TF_CMD_Memo(main->pubValues());
    auto *help = new TF_Help(main->pubValues());
    main->setSecondaryWindows(typeSelect, cmdMemo, help);

    // 7. The pause, with timers and repaints handled.
    startupPause(clock, [] { QCoreApplication::processEvents(); });

    // 8. Show the main window and run until it has closed.
    main->show();
    const int rc = app.exec();

    // 9. The windows are destroyed; the main window's destruction step writes the log.
    main->FormDestroy();
    delete help;
    delete cmdMemo;
    delete splash;
    delete typeSelect;
    delete main;
    return rc;
}
