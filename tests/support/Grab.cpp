#include "support/Grab.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

Ink inkOf(const QImage &image, const QColor &colour)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // A pixel is ink when it is nearer the ink colour than the background in each
    // channel that tells them apart.
    const auto near = [&](QRgb p) {
        const int d = qAbs(qRed(p) - colour.red()) + qAbs(qGreen(p) - colour.green()) + qAbs(qBlue(p) - colour.blue());
        return d < 300;
    };
    Ink ink;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (near(rgb.pixel(x, y))) {
                ink.box |= QRect(x, y, 1, 1);
                ++ink.pixels;
            }
    return ink;
}

QImage renderAt(QWidget *widget, int scale)
{
    QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(widget->palette().color(widget->backgroundRole()));
    widget->render(&image);
    return image;
}

namespace {

// A label's text drawn in the label's font and text colour on its background, with
// room all around, at a scale: what the label would show were it large enough.
QImage textWithRoom(const QWidget *label, const QString &text, int scale)
{
    const QFontMetrics fm(label->font());
    const QSize room(fm.horizontalAdvance(text) + 2 * fm.height(), 3 * fm.height());
    QImage image(room * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(label->palette().color(label->backgroundRole()));
    QPainter p(&image);
    p.setFont(label->font());
    p.setPen(label->palette().color(label->foregroundRole()));
    p.drawText(QPoint(fm.height(), fm.height() + fm.ascent()), text);
    return image;
}

} // namespace

QString inkCutOff(QWidget *label, const QString &text, const QColor &colour, int scale)
{
    const Ink shown = inkOf(renderAt(label, scale), colour);
    const Ink whole = inkOf(textWithRoom(label, text, scale), colour);
    if (whole.pixels == 0)
        return QStringLiteral("the text has no ink");
    if (shown.box.size() == whole.box.size() && qAbs(shown.pixels - whole.pixels) <= whole.pixels / 50)
        return QString();
    return QStringLiteral("%1 x %2 with %3 ink pixels shown of %4 x %5 with %6")
        .arg(shown.box.width())
        .arg(shown.box.height())
        .arg(shown.pixels)
        .arg(whole.box.width())
        .arg(whole.box.height())
        .arg(whole.pixels);
}
