// yf_iconrender IN.svg OUT.png SIZE
//   Renders a picture into a square PNG icon of SIZE pixels, centred with its aspect
//   kept and a transparent background. Used by the build for the desktop icons.
// yf_iconrender IN.svg OUT.png WIDTHxHEIGHT
//   Renders the picture stretched over exactly WIDTH x HEIGHT pixels, as the windows
//   draw it: the Windows build's pictures, made on the build machine by its own Qt SVG.
// yf_iconrender --ico IN.svg OUT.ico SIZE...
//   A Windows icon file holding the square icon at each SIZE (PNG-compressed entries,
//   which Windows Vista and later read at every size).
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

// The picture drawn into target on a transparent canvas, with the same hints as the
// windows' pictures (controls/Widgets.cpp, Picture).
QImage rendered(QSvgRenderer &svg, const QSize &canvas, const QRectF &target)
{
    QImage image(canvas, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&p, target);
    return image;
}

QImage squareIcon(QSvgRenderer &svg, int size)
{
    const QSizeF drawn = QSizeF(svg.defaultSize()).scaled(size, size, Qt::KeepAspectRatio);
    return rendered(svg, QSize(size, size),
                    QRectF(QPointF((size - drawn.width()) / 2, (size - drawn.height()) / 2), drawn));
}

QImage stretched(QSvgRenderer &svg, const QSize &size)
{
    return rendered(svg, size, QRectF(QPointF(0, 0), QSizeF(size)));
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// ICONDIR, one ICONDIRENTRY per image, then the images.
QByteArray icoFile(const QList<QImage> &images)
{
    QByteArray header(6 + 16 * images.size(), '\0');
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, header.data() + at); };
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, header.data() + at); };
    put16(2, 1); // icon
    put16(4, quint16(images.size()));
    QByteArray body;
    for (int i = 0; i < images.size(); ++i) {
        const QByteArray png = pngBytes(images.at(i));
        const int at = 6 + 16 * i;
        const int side = images.at(i).width();
        header[at] = char(side >= 256 ? 0 : side); // 0 stands for 256
        header[at + 1] = char(side >= 256 ? 0 : side);
        put16(at + 4, 1);  // colour planes
        put16(at + 6, 32); // bits per pixel
        put32(at + 8, quint32(png.size()));
        put32(at + 12, quint32(header.size() + body.size()));
        body += png;
    }
    return header + body;
}

int usage()
{
    std::fputs("usage: yf_iconrender IN.svg OUT.png SIZE|WIDTHxHEIGHT\n"
               "       yf_iconrender --ico IN.svg OUT.ico SIZE...\n",
               stderr);
    return 2;
}

bool parseSide(const QString &text, int *side)
{
    bool ok = false;
    *side = text.toInt(&ok);
    return ok && *side >= 1 && *side <= 4096;
}

} // namespace

int main(int argc, char **argv)
{
    // Rendering needs no screen; the offscreen platform works on a build machine.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    const bool ico = args.value(1) == QLatin1String("--ico");
    if (ico)
        args.removeAt(1);
    if (args.size() < 4 || (!ico && args.size() != 4))
        return usage();
    QSvgRenderer svg(args.at(1));
    if (!svg.isValid()) {
        std::fprintf(stderr, "yf_iconrender: cannot read %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QByteArray out;
    if (ico) {
        QList<QImage> images;
        for (const QString &a : args.mid(3)) {
            int side = 0;
            if (!parseSide(a, &side) || side > 256)
                return usage();
            images << squareIcon(svg, side);
        }
        out = icoFile(images);
    } else {
        const QStringList wh = args.at(3).split(QLatin1Char('x'));
        int w = 0, h = 0;
        if (wh.size() == 1 && parseSide(wh.at(0), &w))
            out = pngBytes(squareIcon(svg, w));
        else if (wh.size() == 2 && parseSide(wh.at(0), &w) && parseSide(wh.at(1), &h))
            out = pngBytes(stretched(svg, QSize(w, h)));
        else
            return usage();
    }
    QFile file(args.at(2));
    if (out.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.flush()) {
        std::fprintf(stderr, "yf_iconrender: cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    return 0;
}
