// yf_screenshot [--type TYPE] [--demo] [--dialogs] OUTDIR
// Renders the main window (and, with --demo, a window that has just read a module's
// settings) into OUTDIR/main.png; with --dialogs also the analysis dialog on a query
// frame (analysis.png), the wiring help (help_wiring.png) and the module picture of
// the type (help_module.png). Run with QT_QPA_PLATFORM=offscreen.
#include "app/ErrorDisplay.h"
#include "app/Unit1.h"
#include "controls/Widgets.h"
#include "dialogs/U_Cmd_Memo.h"
#include "dialogs/U_Help.h"
#include "kit/FakeClock.h"
#include "kit/SimComPort.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    installFontSubstitutes();
    QCommandLineParser cli;
    cli.addOption(
        {QStringLiteral("type"), QStringLiteral("module type"), QStringLiteral("type"), QStringLiteral("星KV")});
    cli.addOption({QStringLiteral("demo"), QStringLiteral("open the port and read a module's settings first")});
    cli.addOption({QStringLiteral("dialogs"), QStringLiteral("also render the analysis dialog and the wiring help")});
    cli.addPositionalArgument(QStringLiteral("outdir"), QStringLiteral("folder for the PNG files"));
    cli.process(app);
    const QString out = cli.positionalArguments().value(0, QStringLiteral("."));
    QDir().mkpath(out);

    QTemporaryDir dir;
    FakeClock clock(1000);
    ErrorDisplay errors([](const QString &, const QString &text, ErrorDisplay::Icon) {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    });
    auto port = std::make_unique<SimComPort>();
    SimComPort *sim = port.get();
    sim->setAvailablePorts({QStringLiteral("COM3")});
    MainWindowDeps deps;
    deps.appPath = dir.path() + QLatin1Char('/');
    deps.startupType = cli.value(QStringLiteral("type"));
    deps.clock = &clock;
    deps.port = std::move(port);
    deps.errors = &errors;
    TF_QD_47A w(std::move(deps));
    w.show();
    QCoreApplication::processEvents();

    if (cli.isSet(QStringLiteral("demo"))) {
        // A module that answers a query with its settings: the simulator's 星KV, as
        // ./dev run shows it.
        sim->setResponder(
            [](const QByteArray &) { return QByteArray::fromHex("AA5C00000000001E0004001400000012004E"); });
        w.btn_OpenPort->click();
        w.btn2->click();
        sim->deliverPending();
        for (int i = 0; i < 3; ++i) {
            clock.advance(100);
            w.M1Timer();
        }
    }
    QCoreApplication::processEvents();
    const QString file = out + QStringLiteral("/main.png");
    if (!w.grab().save(file))
        return 1;
    std::printf("%s\n", qPrintable(file));

    if (cli.isSet(QStringLiteral("dialogs"))) {
        const auto save = [&out](QWidget &window, const QString &name) {
            const QString path = out + QLatin1Char('/') + name;
            if (!window.grab().save(path))
                return false;
            std::printf("%s\n", qPrintable(path));
            return true;
        };
        TF_CMD_Memo memo(w.pubValues());
        memo.edt_CMD->setText(QStringLiteral("AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80"));
        memo.FormShow();
        TF_Help help(w.pubValues());
        if (!save(memo, QStringLiteral("analysis.png")) || !save(help, QStringLiteral("help_wiring.png")))
            return 1;
        help.img1Click();
        if (!save(help, QStringLiteral("help_module.png")))
            return 1;
    }
    return 0;
}
