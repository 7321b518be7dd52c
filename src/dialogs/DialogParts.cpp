/*
 * Draws a framed rectangle as a plain widget and places windows in the middle of the primary
 * screen. The two helpers share no state.
 */
#include "dialogs/DialogParts.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

Shape::Shape(const QString &name, QWidget *parent, int x, int y, int w, int h, const QColor &pen, const QColor &brush)
    : QWidget(parent), m_pen(pen), m_brush(brush)
{
    setObjectName(name);
    setGeometry(x, y, w, h);
}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    if (m_brush.alpha() > 0)
        p.fillRect(r.adjusted(1, 1, -1, -1), m_brush);
    // The outline covers the edge pixels; a shape one pixel high is all outline.
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), m_pen);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), m_pen);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), m_pen);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), m_pen);
}

void centreOnDesktop(QWidget *w)
{
    // Subtracting the window's own centre turns the screen's centre into a top-left position. This
    // uses the present size, so size the window first; without a primary screen it stays put.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        w->move(screen->availableGeometry().center() - w->rect().center());
}
