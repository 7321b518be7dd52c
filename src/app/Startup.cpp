#include "app/Startup.h"

#include "BuildInfo.h"
#include "app/CommandLine.h"
#include "app/ErrorDisplay.h"
#include "app/QtTexts.h"
#include "app/Unit1.h"
#include "controls/Widgets.h"
#include "core/AppFolder.h"
#include "core/Clock.h"
#include "core/StartupPause.h"
#include "core/U_Lib.h"
#include "dialogs/U_Cmd_Memo.h"
#include "dialogs/U_Help.h"
#include "dialogs/U_ModeTypeSelect.h"
#include "dialogs/U_splash.h"
#include "platform/Console.h"
#include "platform/Interrupt.h"
#include "platform/XDisplay.h"
#include "profiles/ModuleTypes.h"
#include "serial/SystemComPort.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

// Prints to standard output or error, on Windows to the console the program was
// started from.
void print(FILE *to, const QString &text)
{
    Console::attachToParentConsole();
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

QStringList argumentsAfterProgram(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

// The name the program was started by, as the texts name it; on Windows as it is
// typed, without ".exe".
QString programName(int argc, char **argv)
{
    QString program = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() : QStringLiteral("YunFanRF");
#ifdef Q_OS_WIN
    if (program.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        program.chop(4);
#endif
    return program;
}

// The answer to a command line that asks for no window (an error, --version, --help)
// or to a start without a display: its exit code; nothing when the program is to run.
std::optional<int> answerWithoutWindow(const QStringList &args, const CommandLine &cl, int argc, char **argv)
{
    const QString program = programName(argc, argv);
    switch (cl.action) {
    case CommandLine::Action::Error:
        print(stderr, program + QStringLiteral(": ") + cl.error + QLatin1Char('\n'));
        return 2;
    case CommandLine::Action::Version:
        print(stdout, QStringLiteral("YunFanRF ") + GetVersionString() + QLatin1Char('\n'));
        return 0;
    case CommandLine::Action::Help: {
        // A core application (no display) tells where the program file is.
        int coreArgc = 1;
        QCoreApplication core(coreArgc, argv);
        print(stdout,
              usageText(program, startupModeType(), resolveAppFolder(QCoreApplication::applicationFilePath(), false)));
        return 0;
    }
    case CommandLine::Action::Run:
        break;
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (lacksDisplay(args, cl, env)) {
        print(stderr, program + QStringLiteral(": ") + noDisplayText() + QLatin1Char('\n'));
        return 1;
    }
    // A display named where no server answers, or one that lets nobody in.
    if (const std::optional<QString> display = onlyXDisplay(args, cl, env); display && !canOpenXDisplay(*display)) {
        print(stderr, program + QStringLiteral(": ") + cannotOpenDisplayText(*display) + QLatin1Char('\n'));
        return 1;
    }
#else
    Q_UNUSED(args);
#endif
    return std::nullopt;
}

// Qt sees the program name and the options it may have, nothing else; the list ends
// with a null pointer, which argc does not count.
std::vector<char *> qtArguments(const CommandLine &cl, char **argv)
{
    std::vector<char *> qtArgv{argv[0]};
    for (int i : cl.qtArguments)
        qtArgv.push_back(argv[i + 1]);
    qtArgv.push_back(nullptr);
    return qtArgv;
}

// The application's names. Task bars and docks group the running program with its
// launcher icon by the desktop entry's file name: it is the class of the windows
// (WM_CLASS on X11) and the application id (Wayland); the desktop entry gives the name
// the desktop shows. No display name is set, so Qt appends none to the windows' titles.
void nameApplication()
{
    QApplication::setApplicationName(QStringLiteral(YF_APP_ID));
    QGuiApplication::setDesktopFileName(QStringLiteral(YF_APP_ID));
    QApplication::setWindowIcon(programIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    installFontSubstitutes();
    // Qt's own texts (context menus, message box buttons) in Chinese too.
    installQtTranslation(QCoreApplication::applicationDirPath());
}

// The program's windows, made in the order of the start and destroyed together.
struct Windows {
    TF_QD_47A *main = nullptr;
    TF_ModeTypeSelect *typeSelect = nullptr;
    TF_splash *splash = nullptr;
    TF_CMD_Memo *cmdMemo = nullptr;
    TF_Help *help = nullptr;
};

// 2. The main window; its creation step runs now.
TF_QD_47A *createMainWindow(const CommandLine &cl, SystemClock &clock, ErrorDisplay &errors)
{
    MainWindowDeps deps;
    // Next to the program, or the per-user folder for an installed one.
    deps.appPath = resolveAppFolder(QCoreApplication::applicationFilePath(), true);
    deps.startupType = cl.type.isEmpty() ? startupModeType() : cl.type;
    deps.clock = &clock;
    deps.port = createSystemComPort();
    deps.errors = &errors;
    auto *main = new TF_QD_47A(std::move(deps));
    return main;
}

// 3. to 6.: the secondary windows, with the pending messages and the splash shown.
void createSecondaryWindows(Windows &w)
{
    // 3. The type-selection window. 4. Pending messages.
    w.typeSelect = new TF_ModeTypeSelect(w.main->pubValues());
    QCoreApplication::processEvents();

    // 5. The splash window, animated by its own timer.
    w.splash = new TF_splash();
    w.splash->M1->start();
    w.splash->show();
    w.splash->repaint();
    QCoreApplication::processEvents();

    // 6. The analysis dialog and the help dialog.
    w.cmdMemo = new TF_CMD_Memo(w.main->pubValues());
    w.help = new TF_Help(w.main->pubValues());
    w.main->setSecondaryWindows(w.typeSelect, w.cmdMemo, w.help);
}

// 9. The windows are destroyed; the main window's destruction step writes the log.
void destroyWindows(Windows &w)
{
    w.main->FormDestroy();
    delete w.help;
    delete w.cmdMemo;
    delete w.splash;
    delete w.typeSelect;
    delete w.main;
    w = Windows();
}

// Ends every modal window that waits, innermost first: a message box, a dialog.
void closeModalWindows()
{
    for (int i = 0; i < 16; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            return; // one that will not go: leave it
    }
}

// The windows' life from the main window's creation to the end of the message loop.
int runWindows(QApplication &app, const CommandLine &cl)
{
    SystemClock clock;
    ErrorDisplay errors;
    // A logout, a kill or Ctrl+C in the terminal ends the program as closing its
    // window does, from here on: the close step, then the destruction step that
    // writes the log. A further signal while it closes changes nothing.
    InterruptWatcher interrupts;
    bool ending = false;
    bool signalled = false;
    TF_QD_47A *main = nullptr;
    // Nobody may be there to answer a box or the type selection: whatever modal window
    // waits goes, and no further box comes. During the main window's creation (a box
    // about the configuration file) the close follows once it is made.
    QObject::connect(&interrupts, &InterruptWatcher::interrupted, &app, [&main, &ending, &signalled, &errors] {
        signalled = true;
        errors.endBySignal();
        closeModalWindows();
        if (main && !ending)
            main->close();
    });

    Windows w;
    w.main = createMainWindow(cl, clock, errors);
    main = w.main;
    QObject::connect(main, &TF_QD_47A::closed, &app, &QApplication::quit, Qt::QueuedConnection);
    QObject::connect(main, &TF_QD_47A::closed, main, [&ending] { ending = true; });
    if (signalled)
        main->close();
    createSecondaryWindows(w);

    // 7. The pause, with timers and repaints handled; its first round also prepares
    // the main window's first showing, which would otherwise come after the pause.
    QTimer::singleShot(0, main, [main] { main->prepareFirstShow(); });
    startupPause(clock, [] { QCoreApplication::processEvents(); });

    // 8. Show the main window and run until it has closed. A signal that came before
    // has closed it already: the loop only takes that in.
    if (!ending)
        main->show();
    if (ending)
        QTimer::singleShot(0, &app, &QApplication::quit);
    const int rc = app.exec();

    destroyWindows(w);
    return rc;
}

} // namespace

int runApplication(int argc, char **argv)
{
    // The command line is read before anything needs a display.
    const QStringList args = argumentsAfterProgram(argc, argv);
    const CommandLine cl = parseProgramOptions(args);
    if (const std::optional<int> rc = answerWithoutWindow(args, cl, argc, argv))
        return *rc;
    std::vector<char *> qtArgv = qtArguments(cl, argv);
    int qtArgc = int(qtArgv.size()) - 1;

    // 1. The application and its names.
    QApplication app(qtArgc, qtArgv.data());
    nameApplication();
    return runWindows(app, cl);
}
