#include "dialogs/U_splash.h"

#include "controls/AssetDrawing.h"
#include "controls/Widgets.h"
#include "dialogs/DialogParts.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QTimer>

namespace {

// The picture drawn over size with every pure white pixel made see-through.
QImage keyedImage(const AssetDrawing &drawing, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    if (!drawing.isValid() || size.isEmpty())
        return image;
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    drawing.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    p.end();
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == 0x00FFFFFF)
                line[x] = 0;
    }
    return image;
}

// The logo, stretched to the element, with its white ground see-through: the
// window's white is its transparent colour.
class KeyedPicture : public QWidget {
public:
    KeyedPicture(const QString &name, const QString &asset, QWidget *parent, int x, int y, int w, int h)
        : QWidget(parent), m_drawing(asset)
    {
        setObjectName(name);
        setGeometry(x, y, w, h);
        // Drawn once here: the shape comes from it, and so does the first paint.
        m_image = keyedImage(m_drawing, size());
        m_shape = QRegion(QBitmap::fromImage(m_image.createAlphaMask()));
    }

    // The pixels that are seen, in this element's coordinates.
    QRegion shape() const { return m_shape; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal dpr = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * dpr).toSize();
        if (m_image.size() != pixels || m_image.devicePixelRatio() != dpr) {
            m_image = keyedImage(m_drawing, pixels);
            m_image.setDevicePixelRatio(dpr);
        }
        QPainter p(this);
        p.drawImage(0, 0, m_image);
    }

private:
    AssetDrawing m_drawing;
    QImage m_image;
    QRegion m_shape;
};

} // namespace

TF_splash::TF_splash(QWidget *parent) : QWidget(parent, Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("F_splash"));
    setWindowTitle(QStringLiteral("F_splash"));
    // Only the logo and the line are painted; the rest of the window is see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWindowSize(this, QSize(375, 86));

    img1 = new KeyedPicture(QStringLiteral("img1"), QStringLiteral("logo_splash.svg"), this, 16, 16, 41, 41);
    describePicture(img1, QStringLiteral("云帆无线标志"));
    // Black outline, white (see-through) filling: a one-pixel line.
    shp1 = new Shape(QStringLiteral("shp1"), this, 16, 59, 341, 1, Qt::black, Qt::transparent);

    M1 = new QTimer(this);
    M1->setObjectName(QStringLiteral("M1"));
    M1->setInterval(30);
    connect(M1, &QTimer::timeout, this, &TF_splash::M1Timer);

    updateShape();
    centreOnDesktop(this);
}

void TF_splash::updateShape()
{
    // Where no compositor blends the see-through pixels, the window's shape keeps
    // them out: only the logo and the line belong to the window.
    const auto *logo = static_cast<KeyedPicture *>(img1);
    setMask(logo->shape().translated(img1->pos()).intersected(rect()) + shp1->geometry());
}

void TF_splash::M1Timer()
{
    img1->move(img1->x() + 10, img1->y());
    updateShape();
    if (img1->x() > 800) {
        M1->stop();
        hide();
    }
}
