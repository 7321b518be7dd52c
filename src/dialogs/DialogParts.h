#pragma once
#include <QColor>
#include <QWidget>

// A rectangle shape: a one-pixel outline in the pen colour around a filling in the
// brush colour. A transparent brush leaves the inside unpainted.
class Shape : public QWidget {
    Q_OBJECT
public:
    Shape(const QString &name, QWidget *parent, int x, int y, int w, int h, const QColor &pen = Qt::black,
          const QColor &brush = Qt::white);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QColor m_pen;
    QColor m_brush;
};

// Centres a window on the available area of the primary screen.
void centreOnDesktop(QWidget *w);

// A fixed-size label whose font has a taller line than the element grows to that
// line about its own centre, so that glyphs reaching far below the baseline (the
// underscore of QD_47A) are not cut off. Its glyphs stay where they were.
void growToLineHeight(QWidget *label);
