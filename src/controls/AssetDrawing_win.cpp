#include "controls/AssetDrawing.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace {

// One rendering of the picture: its file and pixel size, decoded at its first use.
struct Rendering {
    QString path;
    QSize size;
    QImage image;
};

} // namespace

// The build renders "name.svg" as ":/assets/name.png" at its own size and as
// ":/assets/name.WxH.png" at every other size in pixels (src/CMakeLists.txt).
struct AssetDrawing::Data {
    QString base; // ":/assets/name"
    QSize ownSize;
    bool ownSizeRead = false;
    bool loaded = false;
    std::vector<Rendering> renderings; // smallest first
};

AssetDrawing::AssetDrawing(const QString &asset) : d(std::make_unique<Data>())
{
    QString name = asset;
    if (name.endsWith(QLatin1String(".svg")))
        name.chop(4);
    d->base = QStringLiteral(":/assets/") + name;
}

AssetDrawing::~AssetDrawing() = default;

QSize AssetDrawing::defaultSize() const
{
    if (!d->ownSizeRead) {
        d->ownSize = QImageReader(d->base + QStringLiteral(".png")).size();
        d->ownSizeRead = true;
    }
    return d->ownSize;
}

bool AssetDrawing::load() const
{
    if (d->loaded)
        return !d->renderings.empty();
    d->loaded = true;
    const int slash = int(d->base.lastIndexOf(QLatin1Char('/')));
    const QDir folder(d->base.left(slash));
    const QString name = d->base.mid(slash + 1);
    QStringList files = folder.entryList({name + QStringLiteral(".*.png")}, QDir::Files);
    files.prepend(name + QStringLiteral(".png"));
    for (const QString &file : std::as_const(files)) {
        const QString path = folder.filePath(file);
        const QSize size = QImageReader(path).size();
        if (size.isValid())
            d->renderings.push_back({path, size, QImage()});
    }
    std::sort(d->renderings.begin(), d->renderings.end(), [](const Rendering &a, const Rendering &b) {
        return qint64(a.size.width()) * a.size.height() < qint64(b.size.width()) * b.size.height();
    });
    return !d->renderings.empty();
}

void AssetDrawing::render(QPainter *painter, const QRectF &target) const
{
    if (!load() || target.isEmpty())
        return;
    // The pixels the target covers on the device: the painter's scale and the
    // device's pixel ratio (2 on a screen at 200 %).
    const QTransform t = painter->combinedTransform();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QRectF mapped = t.mapRect(target);
    const QSizeF pixels = mapped.size() * ratio;
    // The smallest rendering that covers them, else the largest: drawn no larger than
    // it is, or scaled down a little, it stays sharp.
    Rendering *best = &d->renderings.back();
    for (Rendering &r : d->renderings) {
        if (r.size.width() + 0.5 >= pixels.width() && r.size.height() + 0.5 >= pixels.height()) {
            best = &r;
            break;
        }
    }
    if (best->image.isNull())
        best->image = QImage(best->path);
    const bool smooth = painter->renderHints().testFlag(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, best->image);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

QIcon programIcon()
{
    QIcon icon;
    const QDir folder(QStringLiteral(":/assets/icons"));
    for (const QString &file : folder.entryList({QStringLiteral("logo.*.png")}, QDir::Files))
        icon.addFile(folder.filePath(file));
    return icon;
}
