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
