/*
 * Draws an SVG asset through one QSvgRenderer, which load() creates on first need and later size
 * queries and renders share.
 */
#include "controls/AssetDrawing.h"

#include "controls/Widgets.h"

#include <QPainter>
#include <QSvgRenderer>

struct AssetDrawing::Data {
    QString path;
    std::unique_ptr<QSvgRenderer> renderer;
    QSize ownSize;
    bool ownSizeRead = false;
};

AssetDrawing::AssetDrawing(const QString &asset) : d(std::make_unique<Data>())
{
    d->path = QStringLiteral(":/assets/") + asset;
}

AssetDrawing::~AssetDrawing() = default;

QSize AssetDrawing::defaultSize() const
{
    if (!d->renderer && !d->ownSizeRead) {
        d->ownSize = svgOwnSize(d->path);
        d->ownSizeRead = true;
    }
    if (!d->renderer && d->ownSize.isValid())
        return d->ownSize;
    // A size svgOwnSize cannot read, such as a width of "100%", costs a full parse here.
    return load() ? d->renderer->defaultSize() : QSize();
}

bool AssetDrawing::load() const
{
    // A renderer that failed to load is kept too, so a missing file is not tried again.
    if (!d->renderer)
        d->renderer = std::make_unique<QSvgRenderer>(d->path);
    return d->renderer->isValid();
}

void AssetDrawing::render(QPainter *painter, const QRectF &target) const
{
    if (load())
        d->renderer->render(painter, target);
}

QIcon programIcon()
{
    return QIcon(QStringLiteral(":/assets/logo.svg"));
}
