#pragma once
#include <QIcon>
#include <QRectF>
#include <QSize>
#include <QString>

#include <memory>

class QPainter;

// A picture of the compiled-in assets, named by its SVG file ("logo.svg"). On Linux
// and macOS the SVG itself is drawn (Qt SVG). On Windows, where Qt SVG is not built,
// PNG files rendered from the same SVG at build time stand in: one at the picture's
// own size and one for each size the windows show it at, each also twice as large,
// and the one that fits the pixels to be drawn best is drawn, so that a screen at
// 200 % stays sharp.
//
// Nothing is read before it is needed: the own size comes from the file's header,
// the drawing itself at the first render.
class AssetDrawing {
public:
    explicit AssetDrawing(const QString &asset);
    ~AssetDrawing();
    AssetDrawing(const AssetDrawing &) = delete;
    AssetDrawing &operator=(const AssetDrawing &) = delete;

    // The picture's own size; invalid when there is no such picture.
    QSize defaultSize() const;
    // Reads the drawing; false when there is no such picture.
    bool load() const;
    bool isValid() const { return load(); }
    // Draws the picture stretched over target.
    void render(QPainter *painter, const QRectF &target) const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// The program's icon, from the logo: the SVG itself, or on Windows its square renders.
QIcon programIcon();
