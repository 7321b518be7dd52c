#pragma once
#include <QColor>
#include <QImage>
#include <QRect>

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

// A label's text drawn in the label's font and text colour on its background, with
// room all around, at a scale: what the label would show were it large enough.
QImage textWithRoom(const QWidget *label, const QString &text, int scale);
