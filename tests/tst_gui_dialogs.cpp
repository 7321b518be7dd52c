/*
 * Drives the command analysis, help, splash and type selection windows with real key and mouse
 * events and compares their texts, geometry, hints and drawn pixels with fixed values. Most cases
 * start from a Pub made by tables(), build a dialog on it and open it through whileModal, which
 * runs the checks from inside the dialog's own event loop and then closes it. Cases that need no
 * modal loop call FormShow or M1Timer directly, or read the rendered image. Slots ending in _data
 * supply the rows that the slot of the same name fetches by column name, so a column's name and
 * type must match in both places.
 */
#include "controls/AssetDrawing.h"
#include "controls/Widgets.h"
#include "core/Pub.h"
#include "dialogs/DialogParts.h"
#include "dialogs/U_Cmd_Memo.h"
#include "dialogs/U_Help.h"
#include "dialogs/U_ModeTypeSelect.h"
#include "dialogs/U_splash.h"
#include "profiles/ModuleTypes.h"
#include "support/Grab.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#ifndef Q_OS_WIN
#include <QSvgRenderer>
#endif
#include <QTimer>
#include <QtTest>
#include <functional>

// Each case builds its own dialogs and data, so the cases do not depend on one another's order.
// What they do share is application-wide: the font substitutes set up in initTestCase, which Qt
// Test runs before any other slot.
class tst_gui_dialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void analysisOfKvQuery();
    void analysisRecomputedAtEachShowing();
    void analysisHiddenLabelsPerType_data();
    void analysisHiddenLabelsPerType();
    void analysisEnterWalksByteFields();
    void analysisRowsLevelWithFields();
    void analysisConnectorMarks_data();
    void analysisConnectorMarks();
    void pictureSizeWithoutDrawing_data();
    void pictureSizeWithoutDrawing();
    void picturesSharpAtTwiceTheSize_data();
    void picturesSharpAtTwiceTheSize();
    void helpPictures_data();
    void helpPictures();
    void splashSlidesAndHides();
    void splashShowsOnlyLogoAndLine();
    void typeSelection_data();
    void typeSelection();
    void typeSelectionOffersNoKvl();
    void typeCaptionsShowEveryGlyph_data();
    void typeCaptionsShowEveryGlyph();
    void picturesNameFontsQtResolves();
};

namespace {

// 18 bytes with single blanks and none at the end, so splitting at the blank gives exactly 18
// parts. The last byte is the low byte of the sum of the other 17: they add up to 640 = 0x280,
// hence 80. Changing one byte therefore means changing the last one too, as well as the texts
// expected in analysisOfKvQuery.
const QString kKvQuery = QStringLiteral("AA 5C 33 44 55 66 00 1E 00 04 00 14 00 00 00 12 00 80");

// Returned by value: callers keep it in a local declared before the dialog, so that it is
// destroyed after the dialog built on it.
Pub tables(const QString &type)
{
    Pub pub;
    fillDisplayTables(pub);
    pub.pub_ModeType = type;
    return pub;
}

// Runs inspect while the dialog is shown modally by open, then closes it.
void whileModal(QDialog *dialog, const std::function<void()> &open, const std::function<void()> &inspect)
{
    bool ran = false;
    // Has to be queued before open(), which blocks until the dialog closes. The zero timer fires
    // once the dialog's event loop runs, and reject() then ends that loop and lets open() return.
    // Capturing by reference works because this function's locals live until open() is back.
    QTimer::singleShot(0, dialog, [&] {
        ran = true;
        inspect(); // a failed check returns from inspect only, so the dialog still closes
        dialog->reject();
    });
    open();
    // Catches an open that returns without ever running an event loop; otherwise the checks in
    // inspect would be skipped and the case would pass.
    QVERIFY(ran);
}

// Line edits are searched before labels. A name found in neither gives a marker text with the name
// in it, so the caller's comparison fails readably instead of reading through a null pointer.
QString text(QWidget *parent, const QString &name)
{
    if (auto *e = parent->findChild<QLineEdit *>(name))
        return e->text();
    if (auto *l = parent->findChild<AutoLabel *>(name))
        return l->text();
    return QStringLiteral("<no %1>").arg(name);
}

} // namespace

void tst_gui_dialogs::initTestCase()
{
    // Done before any window exists, since text measurements depend on the fonts chosen.
    // picturesNameFontsQtResolves also relies on it, as it accepts a family that is reached
    // through QFont::substitutes.
    installFontSubstitutes();
}

void tst_gui_dialogs::analysisOfKvQuery()
{
    Pub pub = tables(ModeType::KV);
    TF_CMD_Memo d(pub);
    QCOMPARE(d.size(), QSize(541, 547));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    QCOMPARE(d.minimumSize(), d.maximumSize());
    QVERIFY(!(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

    whileModal(
        &d, [&] { d.showFor(kKvQuery); },
        [&] {
            QVERIFY(d.isVisible());
            QCOMPARE(d.windowTitle(), QStringLiteral("（星KV）模块 命令字解析"));
            QCOMPARE(text(&d, QStringLiteral("SM_ModeType")), QStringLiteral("星KV"));
            QCOMPARE(text(&d, QStringLiteral("edt_CMD")), kKvQuery);
            // The whole command is disabled, while the byte fields below are merely read-only:
            // they must still take the focus for the Enter key to walk through them.
            QVERIFY(!d.findChild<QLineEdit *>(QStringLiteral("edt_CMD"))->isEnabled());

            const QStringList bytes = kKvQuery.split(QLatin1Char(' '));
            for (int n = 1; n <= 18; ++n) {
                auto *field = d.findChild<QLineEdit *>(QStringLiteral("eCmd_%1").arg(n));
                QVERIFY(field);
                QVERIFY(field->isReadOnly());
                // Field names count from 1 and the split list from 0, so eCmd_8 holds bytes.at(7),
                // which is 1E.
                QCOMPARE(field->text(), bytes.at(n - 1));
                QCOMPARE(field->cursor().shape(), Qt::PointingHandCursor);
            }
            auto *first = d.findChild<QLineEdit *>(QStringLiteral("eCmd_1"));
            // The hint gives the byte in hex and decimal: 0xAA is 10 × 16 + 10 = 170, and 0x1E
            // further down is 16 + 14 = 30.
            QCOMPARE(hintOf(first), QStringLiteral("0xAA(170)"));
            QCOMPARE(first->toolTip(), QStringLiteral("0xAA(170)"));
            QCOMPARE(hintOf(d.findChild<QLineEdit *>(QStringLiteral("eCmd_8"))), QStringLiteral("0x1E(30)"));

            // The explanations come from these bytes: 5 and 6 (55 66) give the network ID, high
            // byte first; 8 (1E) reads as 20dBm, 10 (04) as 9600bps and 12 (14) as 433.92MHz. SM_1
            // is left out because it is hidden for this type.
            QCOMPARE(text(&d, QStringLiteral("SM_0")), QStringLiteral("查询"));
            QCOMPARE(text(&d, QStringLiteral("SM_2")), QStringLiteral("网络ID:0x5566"));
            QCOMPARE(text(&d, QStringLiteral("SM_3")), QStringLiteral("发射功率:20dBm"));
            QCOMPARE(text(&d, QStringLiteral("SM_4")), QStringLiteral("波特率:9600bps"));
            QCOMPARE(text(&d, QStringLiteral("SM_5")), QStringLiteral("通信信道:433.92MHz"));

            // The caption follows the type; the hint keeps the design caption.
            auto *lc8 = d.findChild<AutoLabel *>(QStringLiteral("LC_8"));
            QCOMPARE(lc8->text(), QStringLiteral("RF Power 1Byte(0~30) "));
            QCOMPARE(hintOf(lc8), QStringLiteral("RF Power 1Byte(0~14) "));
            QCOMPARE(text(&d, QStringLiteral("LC_12")), QStringLiteral("RF 信道 1Byte(0~40) "));
        });
    QVERIFY(!d.isVisible());
}

void tst_gui_dialogs::analysisRecomputedAtEachShowing()
{
    // Nothing of one showing may be left over in the next.
    Pub pub = tables(ModeType::QD_47A);
    // One dialog object serves all three showings below, so whatever showFor failed to clear would
    // turn up in the next one.
    TF_CMD_Memo d(pub);
    whileModal(
        &d, [&] { d.showFor(kKvQuery); },
        [&] {
            QCOMPARE(text(&d, QStringLiteral("eCmd_3")), QStringLiteral("33"));
            // This type shows the module ID, built from bytes 3 and 4 (33 44), which is why the
            // case does not use the KV type.
            QCOMPARE(text(&d, QStringLiteral("SM_1")), QStringLiteral("模块ID:0x3344"));
        });
    // Three bytes instead of 18: even the bytes that are present stay out of the fields, each
    // field's hint names the wrong length, and SM_0 alone keeps a text.
    whileModal(
        &d, [&] { d.showFor(QStringLiteral("01 02 03 ")); },
        [&] {
            QCOMPARE(text(&d, QStringLiteral("SM_0")), QStringLiteral("模块版本参数"));
            for (int n = 1; n <= 18; ++n) {
                auto *field = d.findChild<QLineEdit *>(QStringLiteral("eCmd_%1").arg(n));
                QCOMPARE(field->text(), QString());
                QCOMPARE(hintOf(field), QStringLiteral("命令字长度异常"));
            }
            for (int i = 1; i <= 6; ++i)
                QCOMPARE(text(&d, QStringLiteral("SM_%1").arg(i)), QString());
        });
    // An empty command is told apart from a short one: SM_0 gets another text than it does for the
    // three bytes.
    whileModal(
        &d, [&] { d.showFor(QString()); },
        [&] { QCOMPARE(text(&d, QStringLiteral("SM_0")), QStringLiteral("设置参数长度异常")); });
}

void tst_gui_dialogs::analysisHiddenLabelsPerType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QString>("lc8");
    QTest::addColumn<QString>("lc10");
    // A plain literal streamed into a QString column is stored as a QString. Texts are compared
    // exactly, so the blank at the end of the lc8 caption counts: the next two rows have it and
    // this one does not.
    QTest::newRow("QD_47A") << ModeType::QD_47A << false << "RF Power 1Byte(0~14)"
                            << QStringLiteral("Baud 1Byte(0~6)波特率");
    QTest::newRow("星KVL") << ModeType::KVL << false << "RF Power 1Byte(0~4) " << QStringLiteral("Baud 1Byte(4)波特率");
    QTest::newRow("星KV") << ModeType::KV << true << "RF Power 1Byte(0~30) " << QStringLiteral("Baud 1Byte(0~6)波特率");
}

void tst_gui_dialogs::analysisHiddenLabelsPerType()
{
    QFETCH(QString, type);
    QFETCH(bool, hidden);
    QFETCH(QString, lc8);
    QFETCH(QString, lc10);
    Pub pub = tables(type);
    TF_CMD_Memo d(pub);
    // Twice: the second showing gives the same result.
    for (int round = 0; round < 2; ++round) {
        whileModal(
            &d, [&] { d.showFor(kKvQuery); },
            [&] {
                // These go in pairs: LC_3 and SM_1 stand at rows 3 and 4, LC_14 and SM_6 at rows
                // 14 and 15. isHidden tells whether the widget itself was hidden, whatever the
                // state of its parents.
                for (const char *name : {"LC_3", "SM_1", "LC_14", "SM_6"})
                    QCOMPARE(d.findChild<QWidget *>(QLatin1String(name))->isHidden(), hidden);
                // The other labels must stay for every type, so that hiding the pairs above does
                // not take a neighbour along.
                for (const char *name : {"LC_1", "LC_2", "LC_5", "SM_0", "SM_2", "SM_3", "SM_4", "SM_5", "LC_18"})
                    QVERIFY(!d.findChild<QWidget *>(QLatin1String(name))->isHidden());
                QCOMPARE(text(&d, QStringLiteral("LC_8")), lc8);
                QCOMPARE(text(&d, QStringLiteral("LC_10")), lc10);
            });
    }
}

void tst_gui_dialogs::analysisEnterWalksByteFields()
{
    Pub pub = tables(ModeType::KV);
    TF_CMD_Memo d(pub);
    QStringList visited;
    whileModal(
        &d, [&] { d.showFor(kKvQuery); },
        [&] {
            // QApplication::focusWidget() reports a widget of the active window, so without this
            // the focus checks would depend on the window system activating the dialog in time.
            QApplication::setActiveWindow(&d);
            auto *first = d.findChild<QLineEdit *>(QStringLiteral("eCmd_1"));
            first->setFocus();
            QCOMPARE(QApplication::focusWidget(), first);
            // Another key leaves the focus where it is and the read-only field unchanged.
            QTest::keyClick(first, Qt::Key_A);
            QCOMPARE(QApplication::focusWidget(), first);
            QCOMPARE(first->text(), QStringLiteral("AA"));
            // From eCmd_1, 17 presses reach eCmd_18, the 18th wraps round to eCmd_1 and the 19th
            // shows that the walk goes on to eCmd_2. The tenth press (i = 9), from eCmd_10 to
            // eCmd_11, uses the keypad's Enter, so both keys are covered.
            for (int i = 0; i < 19; ++i) {
                // The key goes to whichever widget has the focus now, so each press starts from
                // where the last one landed.
                QTest::keyClick(QApplication::focusWidget(), i == 9 ? Qt::Key_Enter : Qt::Key_Return);
                visited << QApplication::focusWidget()->objectName();
            }
        });
    // 17 names from eCmd_2 to eCmd_18, then the two after the wrap: 19 entries, one for each
    // press.
    QStringList expected;
    for (int n = 2; n <= 18; ++n)
        expected << QStringLiteral("eCmd_%1").arg(n);
    expected << QStringLiteral("eCmd_1") << QStringLiteral("eCmd_2");
    QCOMPARE(visited, expected);
}

namespace {

// The lowest row of dark ink inside a rectangle of a picture: for digits and
// capitals, the row above the baseline.
int inkBottom(const QImage &image, const QRect &area)
{
    // Rows are scanned downwards, so the last hit is the lowest. -1 stays when nothing is darker
    // than grey level 110, and callers that add 1 then get 0. The area must lie inside the image,
    // as pixel() is not defined beyond it.
    int bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 110)
                bottom = y;
    return bottom;
}

} // namespace

void tst_gui_dialogs::analysisRowsLevelWithFields()
{
    Pub pub = tables(ModeType::QD_47A);
    TF_CMD_Memo d(pub);
    // Filled and laid out by calling FormShow directly; no modal loop is needed, since the checks
    // read a rendered image and the widgets' geometry.
    d.edt_CMD->setText(kKvQuery);
    d.FormShow();
    const QImage image = renderAt(&d, 1).convertToFormat(QImage::Format_RGB32);
    // 19 entries so that the index is the row number; entry 0 is not used.
    QVector<int> fieldBaseline(19);
    for (int n = 1; n <= 18; ++n) {
        QLineEdit *field = d.eCmd.at(n - 1);
        // Fixes the x at 40 only: the y is taken from the field itself and is checked through the
        // baselines instead.
        QCOMPARE(field->geometry().topLeft(), QPoint(40, field->y()));
        // The byte field's text (two hex digits) and the row number sit on one line.
        fieldBaseline[n] = inkBottom(image, field->geometry().adjusted(3, 3, -3, -3)) + 1;
        const int numberBaseline = inkBottom(image, d.LB.at(n - 1)->geometry()) + 1;
        QVERIFY2(qAbs(numberBaseline - fieldBaseline[n]) <= 1,
                 qPrintable(QStringLiteral("row %1: number on %2, field text on %3")
                                .arg(n)
                                .arg(numberBaseline)
                                .arg(fieldBaseline[n])));
    }
    // Each meaning label's text stands on the line of its field, or midway between
    // the two fields it explains.
    for (int n = 1; n <= 18; ++n) {
        // LC is indexed by the row number itself, unlike eCmd and LB, and holds null for a row
        // without a label of its own.
        AutoLabel *label = d.LC.at(n);
        if (!label)
            continue;
        // These three labels each explain two bytes, rows 3-4, 5-6 and 14-15, so they belong
        // halfway between the two baselines.
        const bool pair = n == 3 || n == 5 || n == 14;
        const int expected = pair ? (fieldBaseline[n] + fieldBaseline[n + 1]) / 2 : fieldBaseline[n];
        // Worked out from the font, not from ink: captions such as "RF Power 1Byte(0~14)" contain
        // brackets that reach below the baseline, so their lowest ink would give a wrong line.
        const int baseline = label->y() + QFontMetrics(label->font()).ascent();
        QVERIFY2(qAbs(baseline - expected) <= 1,
                 qPrintable(QStringLiteral("LC_%1 on %2, its field text on %3").arg(n).arg(baseline).arg(expected)));
        QCOMPARE(label->x(), 136);
    }
    // So does each explanation, by the row or pair it explains.
    const int rows[7][2] = {{2, 2}, {3, 4}, {5, 6}, {8, 8}, {10, 10}, {12, 12}, {14, 15}};
    for (int i = 0; i < 7; ++i) {
        AutoLabel *label = d.SM.at(i);
        // The table gives the first and last row for each SM label. A single row is entered twice,
        // so the average is simply that row's baseline; SM_1, with rows 3 and 4, gets the middle
        // of the two.
        const int expected = (fieldBaseline[rows[i][0]] + fieldBaseline[rows[i][1]]) / 2;
        const int baseline = label->y() + QFontMetrics(label->font()).ascent();
        QVERIFY2(qAbs(baseline - expected) <= 1,
                 qPrintable(QStringLiteral("SM_%1 on %2, its field text on %3").arg(i).arg(baseline).arg(expected)));
    }
}

void tst_gui_dialogs::analysisConnectorMarks_data()
{
    QTest::addColumn<int>("y"); // of the mark in the picture
    QTest::addColumn<QString>("colour");
    // The heights fit an even row spacing of about 24.3 pixels, (423 - 10) / 17: row 7 falls at 10
    // + 6 × 24.3 = 156. The pair 3-4 is sampled at its first row and the pair 14-15 at its second.
    QTest::newRow("row 1") << 10 << "red";
    QTest::newRow("row 2") << 34 << "green";
    QTest::newRow("rows 3-4") << 59 << "green";
    QTest::newRow("row 7") << 156 << "grey";
    QTest::newRow("row 12") << 277 << "green";
    QTest::newRow("rows 14-15") << 350 << "green";
    QTest::newRow("row 17") << 399 << "grey";
    QTest::newRow("row 18") << 423 << "yellow";
}

void tst_gui_dialogs::analysisConnectorMarks()
{
    QFETCH(int, y);
    QFETCH(QString, colour);
    Pub pub = tables(ModeType::KV);
    TF_CMD_Memo d(pub);
    // The y values in the data rows are relative to this picture, so they hold only for its height
    // of 431.
    QCOMPARE(d.img1->geometry(), QRect(96, 77, 33, 431));
    const QColor c = QColor(renderAt(d.img1, 1).pixel(6, y)).toHsv();
    const QString seen =
        QStringLiteral("hue %1, saturation %2, value %3").arg(c.hue()).arg(c.saturation()).arg(c.value());
    // Hue is a circle, so red lies at both ends, near 0 and near 359. Qt gives a colourless pixel
    // the hue -1, which would pass as below 10; the saturation limit rules that out. For the same
    // reason grey is judged without its hue.
    if (colour == QLatin1String("red"))
        QVERIFY2((c.hue() < 10 || c.hue() > 350) && c.saturation() > 150, qPrintable(seen));
    else if (colour == QLatin1String("green"))
        QVERIFY2(c.hue() > 100 && c.hue() < 140 && c.saturation() > 150, qPrintable(seen));
    else if (colour == QLatin1String("grey"))
        QVERIFY2(c.saturation() < 20 && c.value() < 200, qPrintable(seen));
    else // yellow, not ochre: a light, pure yellow
        QVERIFY2(c.hue() >= 50 && c.hue() <= 62 && c.saturation() > 200 && c.value() > 230, qPrintable(seen));
}

void tst_gui_dialogs::pictureSizeWithoutDrawing_data()
{
    QTest::addColumn<QString>("path");
#ifdef Q_OS_WIN
    // Skipping in the data function skips the whole case, so no row is run.
    QSKIP("the Windows program draws PNG files made from the SVG files (picturesSharpAtTwiceTheSize)");
#endif
    const QStringList assets = QDir(QStringLiteral(":/assets")).entryList({QStringLiteral("*.svg")});
    // Guards against a resource directory that was not linked in: the list would be empty and the
    // case would pass on the "missing" row alone.
    QVERIFY(assets.size() >= 10);
    for (const QString &a : assets)
        QTest::newRow(qPrintable(a)) << QStringLiteral(":/assets/") + a;
    // For a file that does not exist both readers must report an invalid size.
    QTest::newRow("missing") << QStringLiteral(":/assets/none.svg");
}

void tst_gui_dialogs::pictureSizeWithoutDrawing()
{
    // A hidden window's pictures are read only when drawn; the size they give the
    // window beforehand is the one the full reader gives.
    QFETCH(QString, path);
#ifndef Q_OS_WIN
    QSvgRenderer full(path);
    const QSize quick = svgOwnSize(path);
    // Validity is compared first, because the size of an unreadable picture means nothing.
    QCOMPARE(quick.isValid(), full.isValid());
    if (full.isValid())
        QCOMPARE(quick, full.defaultSize());
#endif
}

void tst_gui_dialogs::picturesSharpAtTwiceTheSize_data()
{
    QTest::addColumn<QString>("asset");
    QTest::addColumn<qreal>("ratio");
    for (const char *asset : {"logo.svg", "type_panel.svg", "byte_ruler.svg", "help_wiring.svg"}) {
        // Each picture is checked at both ratios: a fixed-size bitmap could look right at 100 %
        // and still be blurred at 200 %.
        QTest::newRow(qPrintable(QStringLiteral("%1 at 100 %").arg(QLatin1String(asset))))
            << QString::fromLatin1(asset) << 1.0;
        QTest::newRow(qPrintable(QStringLiteral("%1 at 200 %").arg(QLatin1String(asset))))
            << QString::fromLatin1(asset) << 2.0;
    }
}

void tst_gui_dialogs::picturesSharpAtTwiceTheSize()
{
    // A picture drawn at its own size on a screen of the given pixel ratio takes as
    // many pixels as it covers: the same as its rendering at that scale (on Windows
    // the PNG file rendered at build time, elsewhere the SVG), not a smaller one
    // scaled up.
    QFETCH(QString, asset);
    QFETCH(qreal, ratio);
    const AssetDrawing drawing(asset);
    QVERIFY(drawing.isValid());
    const QSize own = drawing.defaultSize();
    QVERIFY(!own.isEmpty());
    // The image has the physical size: a picture of 100 × 50 at ratio 2 gets 200 × 100 pixels.
    QImage image((QSizeF(own) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is opened, so that the painter works in logical units and the
    // picture's own size covers the whole image.
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image's pixels are read.
        QPainter p(&image);
        drawing.render(&p, QRectF(QPointF(0, 0), QSizeF(own)));
    }
    QImage sharp(image.size(), QImage::Format_ARGB32_Premultiplied);
    sharp.fill(Qt::transparent);
    {
        QPainter p(&sharp);
        // The reference is painted at ratio 1 into a rectangle of the full pixel size, with
        // smoothing asked for here; the first painter keeps Qt's default hints.
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        drawing.render(&p, QRectF(QPointF(0, 0), QSizeF(sharp.size())));
    }
    image.setDevicePixelRatio(1);
    // Pixels that differ from the sharp drawing: none, but for the last bits of
    // antialiasing.
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAbs(qAlpha(image.pixel(x, y)) - qAlpha(sharp.pixel(x, y))) > 24
                || qAbs(qGray(image.pixel(x, y)) - qGray(sharp.pixel(x, y))) > 24)
                ++differing;
    // A pixel counts as different when its opacity or grey level is off by more than 24 of 255.
    // One in a hundred may be: 200 for an image of 200 × 100.
    QVERIFY2(differing <= image.width() * image.height() / 100, qPrintable(QString::number(differing)));
}

void tst_gui_dialogs::helpPictures_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("module"); // picture shown for the type; empty: none
    QTest::addColumn<QSize>("moduleSize");
    QTest::newRow("QD_47A") << ModeType::QD_47A << "img2" << QSize(519, 474);
    QTest::newRow("星KVL") << ModeType::KVL << "img3" << QSize(519, 414);
    QTest::newRow("星KV") << ModeType::KV << "img4" << QSize(519, 414);
    // Without a type there is no picture to change to, so a click must leave the wiring diagram,
    // img1, in place.
    QTest::newRow("no type") << ModeType::None << "" << QSize();
}

void tst_gui_dialogs::helpPictures()
{
    QFETCH(QString, type);
    QFETCH(QString, module);
    QFETCH(QSize, moduleSize);
    Pub pub = tables(type);
    TF_Help h(pub);
    QCOMPARE(h.windowTitle(), QStringLiteral("模块设置接线提示"));
    // The client area is the diagram; the platform's frame comes around it. On
    // Windows the adapter driver's hint stands under the diagram, all of it shown,
    // when the machine has no COM port.
    auto *driver = h.findChild<QLabel *>(QStringLiteral("lblDriverHint"));
    QCOMPARE(h.size(), QSize(519, 474));
    h.setDriverHintShown(true);
#ifdef Q_OS_WIN
    QVERIFY(driver);
    QVERIFY(driver->isVisibleTo(&h));
    QVERIFY(driver->text().contains(QStringLiteral("CH340、CP210x或PL2303")));
    QCOMPARE(driver->geometry(), QRect(0, 474, 519, h.height() - 474));
    // The label wraps its text, so its height must be at least what the text needs at this width,
    // or the last lines would be cut off.
    QVERIFY(driver->height() >= driver->heightForWidth(519));
    QVERIFY(h.img1->toolTip().contains(QStringLiteral("设备管理器 → 端口(COM和LPT)")));
    QCOMPARE(h.size(), QSize(519, 474 + driver->height()));
    h.setDriverHintShown(false);
    QVERIFY(!driver->isVisibleTo(&h));
    QVERIFY(h.img1->toolTip().isEmpty());
#else
    QVERIFY(!driver);
#endif
    // Back to the bare diagram: on Windows because the hint was hidden again, elsewhere because
    // asking for the hint changes nothing.
    QCOMPARE(h.size(), QSize(519, 474));
    QCOMPARE(h.minimumSize(), h.maximumSize());
    QCOMPARE(h.img1->geometry(), QRect(0, 0, 519, 474));
    QCOMPARE(h.img2->geometry(), QRect(0, 0, 519, 474));
    QCOMPARE(h.img3->geometry(), QRect(0, 0, 519, 414));
    QCOMPARE(h.img4->geometry(), QRect(0, 0, 519, 414));

    // isVisibleTo(&h) tells whether a picture would show when the dialog does, apart from the
    // dialog's own state. Comparing the whole list proves that the other pictures are hidden as
    // well.
    const auto shown = [&] {
        QStringList names;
        for (Picture *p : {h.img1, h.img2, h.img3, h.img4})
            if (p->isVisibleTo(&h))
                names << p->objectName();
        return names;
    };
    const QStringList afterClick = module.isEmpty() ? QStringList{QStringLiteral("img1")} : QStringList{module};

    whileModal(
        &h, [&] { h.exec(); },
        [&] {
            QCOMPARE(shown(), QStringList{QStringLiteral("img1")});
            QTest::mouseClick(h.img1, Qt::LeftButton);
            QCOMPARE(shown(), afterClick);
        });
    // The rest clicks on the module picture, which this row does not have.
    if (module.isEmpty())
        return;
    QCOMPARE(h.findChild<Picture *>(module)->size(), moduleSize);

    // Closed with the module picture shown, the dialog opens with it again.
    whileModal(
        &h, [&] { h.exec(); },
        [&] {
            QCOMPARE(shown(), afterClick);
            // The second click goes to the module picture, as it is the one on top now, and brings
            // the diagram back.
            QTest::mouseClick(h.findChild<Picture *>(module), Qt::LeftButton);
            QCOMPARE(shown(), QStringList{QStringLiteral("img1")});
        });
    // A third opening shows that the change back was kept too, so the dialog reopens with whatever
    // it showed last.
    whileModal(
        &h, [&] { h.exec(); }, [&] { QCOMPARE(shown(), QStringList{QStringLiteral("img1")}); });
}

void tst_gui_dialogs::splashSlidesAndHides()
{
    TF_splash s;
    QVERIFY(s.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(s.size(), QSize(375, 86));
    QCOMPARE(s.img1->geometry(), QRect(16, 16, 41, 41));
    QCOMPARE(s.shp1->geometry(), QRect(16, 59, 341, 1));
    QCOMPARE(s.M1->interval(), 30);
    QVERIFY(!s.M1->isActive());

    // Ticks are driven by hand; the event loop does not run between them.
    s.M1->start();
    s.show();
    // Each tick moves the logo 10 pixels to the right: 16 + 78 × 10 = 796, the last position at
    // which the window is still shown. The timer was started so that its stopping can be observed.
    for (int tick = 1; tick <= 78; ++tick)
        s.M1Timer();
    QCOMPARE(s.img1->x(), 796);
    QVERIFY(s.isVisible());
    QVERIFY(s.M1->isActive());

    // The 79th tick takes the logo to 806 and must both hide the window and stop the timer.
    s.M1Timer();
    QCOMPARE(s.img1->x(), 806);
    QVERIFY(!s.isVisible());
    QVERIFY(!s.M1->isActive());
}

void tst_gui_dialogs::splashShowsOnlyLogoAndLine()
{
    TF_splash s;
    QVERIFY(s.testAttribute(Qt::WA_TranslucentBackground));
    s.show();
    const QImage image = s.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(375, 86));
    // The window's ground, and the white ground of the logo picture, are see-through.
    QCOMPARE(qAlpha(image.pixel(5, 5)), 0);
    // The first point is empty ground. The next two are opposite corners of the logo picture,
    // which starts at 16 and is 41 wide and so ends at pixel 56.
    QCOMPARE(qAlpha(image.pixel(200, 30)), 0);
    QCOMPARE(qAlpha(image.pixel(16, 16)), 0);
    QCOMPARE(qAlpha(image.pixel(56, 56)), 0);
    // The orange emblem and the black line are seen.
    const QRgb centre = image.pixel(36, 50); // below the mast and the waves
    QCOMPARE(qAlpha(centre), 255);
    QVERIFY(qRed(centre) > 200 && qBlue(centre) < 150);
    // The line starts at x 16, is 341 long and one pixel high, so 356 is its last column. The
    // points checked below it and at 357 lie just outside.
    QCOMPARE(image.pixel(100, 59), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(356, 59), qRgb(0, 0, 0));
    QCOMPARE(qAlpha(image.pixel(100, 60)), 0);
    QCOMPARE(qAlpha(image.pixel(357, 59)), 0);

    // The window's shape is the same, so that it holds without a compositor too,
    // and it follows the logo.
    QVERIFY(s.mask().contains(QPoint(36, 50)));
    QVERIFY(s.mask().contains(QPoint(100, 59)));
    QVERIFY(!s.mask().contains(QPoint(5, 5)));
    QVERIFY(!s.mask().contains(QPoint(16, 16)));
    QVERIFY(!s.mask().contains(QPoint(100, 60)));
    // Ten ticks move the logo by 100 pixels, so the emblem point (36, 50) is now at (136, 50) and
    // its old place must have left the mask.
    for (int tick = 0; tick < 10; ++tick)
        s.M1Timer();
    QVERIFY(s.mask().contains(QPoint(136, 50)));
    QVERIFY(!s.mask().contains(QPoint(36, 50)));
    for (int tick = 0; tick < 40; ++tick)
        s.M1Timer();
    // After 50 ticks the logo stands at 16 + 500 = 516, beyond the window's width of 375, and the
    // line alone is left of the shape.
    QCOMPARE(s.mask(), QRegion(16, 59, 341, 1));
}

void tst_gui_dialogs::typeSelection_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("result");
    // An action is a verb, a blank and the object name of the widget to hit; typeSelection takes
    // it apart again.
    QTest::newRow("click QD_47A") << "click img2" << ModeType::QD_47A << int(QDialog::Accepted);
    QTest::newRow("double-click QD_47A") << "double-click img2" << ModeType::QD_47A << int(QDialog::Accepted);
    QTest::newRow("click 星KV") << "click img1" << ModeType::KV << int(QDialog::Accepted);
    QTest::newRow("Escape") << "escape" << ModeType::None << int(QDialog::Rejected);
    QTest::newRow("click on a caption") << "click SM_2" << ModeType::None << int(QDialog::Rejected);
}

void tst_gui_dialogs::typeSelection()
{
    QFETCH(QString, action);
    QFETCH(QString, type);
    QFETCH(int, result);
    Pub pub;
    pub.pub_ModeType = ModeType::None;
    TF_ModeTypeSelect t(pub);
    QVERIFY(t.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(t.testAttribute(Qt::WA_TranslucentBackground));
    // A size different from the design's, so the check inside the loop proves that showing the
    // dialog restores 425 × 185.
    t.resize(600, 400);
    QSignalSpy finished(&t, &QDialog::finished);

    bool ran = false;
    QTimer::singleShot(0, &t, [&] {
        ran = true;
        // Nothing chose: close it the way the keyboard would. A choice closes the
        // dialog by itself once the time of a double-click has passed.
        const auto close = qScopeGuard([&] {
            // A scope guard, because a failed check returns from the lambda early and exec() would
            // then never end. After a choice it must keep away: rejecting at that point would turn
            // the expected Accepted into Rejected. The click on a caption chooses nothing, so it
            // ends here with Rejected.
            if (t.isVisible() && pub.pub_ModeType == ModeType::None)
                t.reject();
        });
        QCOMPARE(t.size(), QSize(425, 185));
        QCOMPARE(t.shp1->geometry(), QRect(0, 0, 425, 185));
        // Everything after the first blank: "click img2" gives "img2". The Escape row has no blank
        // and does not use the target.
        QWidget *target = t.findChild<QWidget *>(action.section(QLatin1Char(' '), 1));
        if (action.startsWith(QLatin1String("click")))
            QTest::mouseClick(target, Qt::LeftButton);
        else if (action.startsWith(QLatin1String("double-click")))
            QTest::mouseDClick(target, Qt::LeftButton);
        else
            QTest::keyClick(&t, Qt::Key_Escape);
        // Chosen or not, a click leaves the dialog on screen for now, so that the
        // rest of a double-click still lands on it.
        if (!action.startsWith(QLatin1String("escape")))
            QVERIFY(t.isVisible());
    });
    const int rc = t.exec();
    QVERIFY(ran);
    QCOMPARE(rc, result);
    // The dialog writes the choice into the caller's Pub, so it is read from there after exec()
    // returns.
    QCOMPARE(pub.pub_ModeType, type);
    // One modal showing ends once, also after a double-click.
    QCOMPARE(finished.count(), 1);
}

void tst_gui_dialogs::typeSelectionOffersNoKvl()
{
    Pub pub;
    pub.pub_ModeType = ModeType::None;
    TF_ModeTypeSelect t(pub);
    QSet<QString> chosen;
    const QList<QWidget *> children = t.findChildren<QWidget *>();
    for (QWidget *child : children) {
        // Reset for every child, so that a choice made through one is not credited to the next.
        pub.pub_ModeType = ModeType::None;
        t.show();
        // Hits each child one pixel inside its corner, with a single and a double click, to find
        // any widget that makes a choice.
        QTest::mouseClick(child, Qt::LeftButton, {}, QPoint(1, 1));
        QTest::mouseDClick(child, Qt::LeftButton, {}, QPoint(1, 1));
        chosen << pub.pub_ModeType;
        t.hide();
    }
    // None comes from the children that choose nothing. The set is compared as a whole, so an
    // offered KVL would fail it, and so would a missing type.
    QCOMPARE(chosen, (QSet<QString>{ModeType::None, ModeType::QD_47A, ModeType::KV}));
    // The covered background picture is disabled and only hints at the choice.
    QVERIFY(!t.img3->isEnabled());
    QCOMPARE(hintOf(t.img3), QStringLiteral("先选择模块类型"));
    QCOMPARE(hintOf(t.img2), QStringLiteral("点击选择（QD_47A）模块"));
    QCOMPARE(hintOf(t.img1), QStringLiteral("点击选择（星KV）模块"));
}

void tst_gui_dialogs::typeCaptionsShowEveryGlyph_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<int>("scale");
    for (int scale : {1, 2}) {
        // The type name itself is the caption's expected text, so each type tries different glyphs
        // in the same rectangle. The scale is the pixel ratio: 2 prints as "200 %" in the row
        // name.
        for (const QString &type : {ModeType::QD_47A, ModeType::KVL, ModeType::KV})
            QTest::addRow("analysis, %s, %d00 %%", qPrintable(type), scale)
                << "F_CMD_Memo"
                << "SM_ModeType" << type << QRect(147, 15, 241, 19) << scale;
        QTest::addRow("type selection, QD_47A, %d00 %%", scale)
            << "F_ModeTypeSelect"
            << "SM_2" << ModeType::QD_47A << QRect(80, 16, 54, 16) << scale;
        QTest::addRow("type selection, 星KV, %d00 %%", scale)
            << "F_ModeTypeSelect"
            << "SM_1" << ModeType::KV << QRect(304, 16, 89, 16) << scale;
    }
}

void tst_gui_dialogs::typeCaptionsShowEveryGlyph()
{
    QFETCH(QString, window);
    QFETCH(QString, label);
    QFETCH(QString, type);
    QFETCH(QRect, geometry);
    QFETCH(int, scale);
    Pub pub = tables(type);
    TF_CMD_Memo memo(pub);
    TF_ModeTypeSelect select(pub);
    // Both windows are built for every row and the column picks one. The cast gives the two
    // branches the common type QDialog.
    QDialog *dialog = window == QLatin1String("F_CMD_Memo") ? static_cast<QDialog *>(&memo) : &select;
    // The analysis window puts the type into its caption when shown, so FormShow is called here;
    // the selection window has its captions from construction.
    if (dialog == &memo)
        memo.FormShow();
    auto *caption = dialog->findChild<AutoLabel *>(label);
    QCOMPARE(caption->text(), type);
    QCOMPARE(caption->geometry(), geometry);
    // The result describes what is cut off and doubles as the failure message; an empty one means
    // that every glyph fits.
    const QString cut = inkCutOff(caption, type, Qt::red, scale);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
}

void tst_gui_dialogs::picturesNameFontsQtResolves()
{
    // Qt's SVG renderer reads a font-family value as one family name, so a list of
    // fall-backs is a family nobody has and the text falls back to any face.
#ifdef Q_OS_WIN
    QSKIP("the Windows program's pictures are drawn by the build machine's SVG renderer");
#endif
    // Matches both the attribute form, font-family="A", and the style form, font-family: A; the
    // name ends at a quote or a semicolon. Commas are kept on purpose: a list "A, B" is captured
    // as one name, as the renderer would read it.
    const QRegularExpression attribute(QStringLiteral("font-family\\s*[=:]\\s*\"?([^\";]*)"));
    QStringList named;
    QDirIterator it(QStringLiteral(":/assets"), {QStringLiteral("*.svg")});
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString svg = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch &m : attribute.globalMatch(svg))
            named << QFileInfo(file.fileName()).fileName() + QLatin1Char(':') + m.captured(1);
    }
    // Without this, pictures that could not be listed or matched would leave the loop below empty
    // and the case would pass.
    QVERIFY(!named.isEmpty());
    for (const QString &entry : std::as_const(named)) {
        // Entries are the file name, a colon and the family, so everything after the first colon
        // is the family; the file name serves the failure message.
        const QString family = entry.section(QLatin1Char(':'), 1);
        QFont font;
        font.setFamilies({family}); // as the renderer does; QFont(family) would split a list
        const QString resolved = QFontInfo(font).family();
        // QFontInfo gives the family really used. It has to be the one named or one of its
        // registered substitutes; a list taken as one name has neither, so it fails here.
        QVERIFY2(resolved == family || QFont::substitutes(family).contains(resolved),
                 qPrintable(entry + QStringLiteral(" is drawn in ") + resolved));
    }
}

// Creates the QApplication that widgets and fonts need before the slots run. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_gui_dialogs)
#include "tst_gui_dialogs.moc"
