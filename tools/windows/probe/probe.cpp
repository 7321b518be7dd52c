// Checks what the Windows program relies on, under Wine: a widget shows Chinese text
// with real glyphs (the grab is saved for a look), and text converts to and from GBK
// through the system's code page 936 (Qt without ICU has no GBK converter).
#include <QLabel>
#include <QScreen>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtTest>

#include <windows.h>

class Probe : public QObject {
    Q_OBJECT

private slots:
    void chineseLabel();
    void codePage936_data();
    void codePage936();
    void qtConverters();
};

void Probe::chineseLabel()
{
    const QString text = QStringLiteral("云帆无线模块配置：串口已连接 COM7");
    QWidget window;
    window.setWindowTitle(QStringLiteral("云帆 探针"));
    auto *layout = new QVBoxLayout(&window);
    auto *label = new QLabel(text, &window);
    layout->addWidget(label);
    window.resize(360, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Every character has a glyph in some font (no empty boxes).
    QTextLayout textLayout(text, label->font());
    textLayout.beginLayout();
    textLayout.createLine();
    textLayout.endLayout();
    const auto runs = textLayout.glyphRuns();
    QVERIFY(!runs.isEmpty());
    for (const QGlyphRun &run : runs) {
        const auto indexes = run.glyphIndexes();
        for (quint32 glyph : indexes)
            QVERIFY2(glyph != 0, qPrintable(run.rawFont().familyName() + " lacks a glyph"));
    }

    const QImage image = window.grab().toImage();
    const QString dir = qEnvironmentVariable("YF_PROBE_OUT", QDir::currentPath());
    const QString file =
        dir + QStringLiteral("/probe-%1-%2x.png").arg(QGuiApplication::platformName()).arg(window.devicePixelRatio());
    QVERIFY2(image.save(file), qPrintable(file));
    qInfo("saved %s (%dx%d, font %s, drawn with %s)", qPrintable(file), image.width(), image.height(),
          qPrintable(label->font().family()), qPrintable(QFontInfo(label->font()).family()));
    // What the screen shows, with the frame and title bar that Wine draws.
    const QRect frame = window.frameGeometry();
    const QPixmap screen = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    QVERIFY(screen.save(dir
                        + QStringLiteral("/probe-%1-%2x-screen.png")
                              .arg(QGuiApplication::platformName())
                              .arg(window.devicePixelRatio())));

    // Text drawn: enough pixels stand out from the window's background.
    const int background = qGray(image.pixel(0, 0));
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qAbs(qGray(image.pixel(x, y)) - background) > 64;
    QVERIFY2(ink > 200, qPrintable(QString::number(ink) + " pixels of text: none drawn?"));
}

void Probe::codePage936_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("gbk");
    QTest::newRow("full block") << QStringLiteral("\u2588") << QByteArray("\xA8\x80");
    QTest::newRow("white square") << QStringLiteral("\u25A1") << QByteArray("\xA1\xF5");
    QTest::newRow("chinese and ascii") << QStringLiteral("云帆 AT") << QByteArray("\xD4\xC6\xB7\xAB AT");
}

void Probe::codePage936()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, gbk);

    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(936, 0, wide, int(text.size()), nullptr, 0, nullptr, &usedDefault);
    QByteArray bytes(size, '\0');
    WideCharToMultiByte(936, 0, wide, int(text.size()), bytes.data(), size, nullptr, &usedDefault);
    QVERIFY(!usedDefault);
    QCOMPARE(bytes.toHex(' '), gbk.toHex(' '));

    const int length = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.constData(), int(gbk.size()), nullptr, 0);
    QVERIFY(length > 0);
    QString back(length, QChar());
    MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.constData(), int(gbk.size()),
                        reinterpret_cast<wchar_t *>(back.data()), length);
    QCOMPARE(back, text);
}

void Probe::qtConverters()
{
    // What is lost is reported: an emoji has no GBK bytes.
    const QString emoji = QStringLiteral("\U0001F600");
    BOOL usedDefault = FALSE;
    char out[8];
    WideCharToMultiByte(936, 0, reinterpret_cast<const wchar_t *>(emoji.utf16()), int(emoji.size()), out, sizeof out,
                        nullptr, &usedDefault);
    QVERIFY(usedDefault);

    QVERIFY(QStringEncoder("UTF-8").isValid());
    qInfo("Qt's GBK converter: %s; system code page %u", QStringEncoder("GBK").isValid() ? "present" : "absent",
          GetACP());
}

QTEST_MAIN(Probe)
#include "probe.moc"
