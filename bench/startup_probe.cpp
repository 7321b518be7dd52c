// The program's start-up sequence with a probe: the time from the launcher's spawn
// (YF_PROBE_T0_NS, monotonic clock) to the first paint of the splash window and of
// the main window. Once the main window is painted it is closed, so the program ends
// as after a user's close. With --bare it shows an empty window instead, the
// reference for what starting any Qt window costs.
#include "app/Startup.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double sinceSpawnMs()
{
    return double(monotonicNs() - qEnvironmentVariable("YF_PROBE_T0_NS").toLongLong()) / 1e6;
}

class Probe : public QObject {
public:
    bool splashSeen = false;
    bool mainSeen = false;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Paint || !o->isWidgetType() || !static_cast<QWidget *>(o)->isWindow())
            return false;
        auto *w = static_cast<QWidget *>(o);
        if (!splashSeen && w->objectName() == QLatin1String("F_splash")) {
            splashSeen = true;
            std::printf("RESULT startup_splash_ms %.3f\n", sinceSpawnMs());
        } else if (!mainSeen && (w->objectName() == QLatin1String("F_QD_47A") || w->objectName() == QLatin1String("bare"))) {
            mainSeen = true;
            std::printf("RESULT startup_%s_ms %.3f\n", w->objectName() == QLatin1String("bare") ? "bare" : "main",
                        sinceSpawnMs());
            std::fflush(stdout);
            QTimer::singleShot(0, w, &QWidget::close);
        }
        return false;
    }
};

void installProbe()
{
    qApp->installEventFilter(new Probe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--bare") == 0) {
        QApplication app(argc, argv);
        QWidget w;
        w.setObjectName(QStringLiteral("bare"));
        w.resize(882, 651);
        w.show();
        QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
        return app.exec();
    }
    return runApplication(argc, argv);
}
