#pragma once
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class QWidget;

// Where a picture carries ink of one colour: the bounding box of those pixels and
// their number. Anti-aliased edge pixels count while the colour still dominates.
struct Ink {
    QRect box;
    int pixels = 0;
};
Ink inkOf(const QImage &image, const QColor &colour);

// A widget rendered as the screen shows it at a scale (2 for 200 %): its own area
// only, on its own background.
QImage renderAt(QWidget *widget, int scale);

// Whether a label shows all the ink of its text at a scale, as if it were large
// enough: the same bounding box and, within 2 %, as many ink pixels. Empty when it
// does, else what differs.
QString inkCutOff(QWidget *label, const QString &text, const QColor &colour, int scale);
