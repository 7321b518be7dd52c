#include "core/AppError.h"
#include "core/Clock.h"
#include "app/ErrorDisplay.h"
#include "core/StartupPause.h"
#include "core/U_Lib.h"

#include <QtTest>

class tst_startup : public QObject {
    Q_OBJECT
private slots:
    void pauseLastsAtLeast500ms_data();
    void pauseLastsAtLeast500ms();
    void versionString_data();
    void versionString();
    void fullStopRule_data();
    void fullStopRule();
    void closingTimeMessage();
};

void tst_startup::pauseLastsAtLeast500ms_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("step");
    QTest::addColumn<int>("readings"); // the first reading is t0

    QTest::newRow("from zero, 1 ms per reading") << 0u << 1u << 500;
    QTest::newRow("above 2^31") << 0x80000010u << 1u << 500;
    QTest::newRow("wraps during the pause") << 0xFFFFFF00u << 1u << 500;
    QTest::newRow("just below the wrap, coarse ticks") << 0xFFFFFFFFu << 16u << 32;
    QTest::newRow("exactly 500 in one step") << 0xFFFFFE0Cu << 500u << 1;
}

void tst_startup::pauseLastsAtLeast500ms()
{
    QFETCH(quint32, start);
    QFETCH(quint32, step);
    QFETCH(int, readings);
    FakeClock clock(start, step);
    int processed = 0;
    const int n = startupPause(clock, [&] { ++processed; });
    QCOMPARE(n, readings);
    QCOMPARE(processed, readings - 1); // events are processed between readings
    QVERIFY(quint32(clock.now - step - start) >= 500u);
}

void tst_startup::versionString_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("translation");
    QTest::addColumn<bool>("fileVersion");
    QTest::addColumn<QString>("expected");
    QTest::newRow("this build") << true << true << true << "2.1.19.701";
    QTest::newRow("no version information") << false << false << false << "NoVer.";
    QTest::newRow("no translation table") << true << false << true << "";
    QTest::newRow("no FileVersion string") << true << true << false << "";
}

void tst_startup::versionString()
{
    QFETCH(bool, present);
    QFETCH(bool, translation);
    QFETCH(bool, fileVersion);
    QFETCH(QString, expected);
    VersionInfo info = programVersionInfo();
    info.present = present;
    if (!translation)
        info.translation.reset();
    if (!fileVersion)
        info.strings.clear();
    QCOMPARE(GetVersionString(info), expected);
}

void tst_startup::fullStopRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain text") << "Port Not Open" << "Port Not Open.";
    QTest::newRow("ends in a full stop") << "done." << "done.";
    QTest::newRow("ends in a lower code") << "(Error: 5)" << "(Error: 5)";
    QTest::newRow("ends in a digit") << "Error 5" << "Error 5.";
    QTest::newRow("Chinese") << QStringLiteral("无法打开") << QStringLiteral("无法打开.");
    QTest::newRow("empty") << "" << "";
}

void tst_startup::fullStopRule()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QStringList boxes;
    ErrorDisplay display([&](const QString &caption, const QString &t, ErrorDisplay::Icon icon) {
        QCOMPARE(caption, QStringLiteral("云帆无线"));
        QCOMPARE(icon, ErrorDisplay::Icon::Stop);
        boxes << t;
    });
    guarded(display, [&] { throw AppError(text); });
    QCOMPARE(boxes, QStringList{shown});
}

void tst_startup::closingTimeMessage()
{
    QStringList boxes;
    ErrorDisplay display([&](const QString &caption, const QString &t, ErrorDisplay::Icon icon) {
        boxes << caption + QLatin1Char('|') + t;
        QCOMPARE(icon, ErrorDisplay::Icon::None);
    });
    display.setClosing();
    guarded(display, [] { throw AppError(QStringLiteral("disk full")); });
    QCOMPARE(boxes, QStringList{QStringLiteral("错误|系统硬件错误，关闭退出")});
}

QTEST_GUILESS_MAIN(tst_startup)
#include "tst_startup.moc"
