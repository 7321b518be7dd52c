#pragma once
#include <QWidget>

class QTimer;

// The splash window shown during start-up: the logo slides to the right along a
// thin line until the window hides itself. White is see-through.
class TF_splash : public QWidget {
    Q_OBJECT
public:
    explicit TF_splash(QWidget *parent = nullptr);
    QTimer *M1 = nullptr;
    // One step of the animation: the logo moves 10 pixels to the right; once its
    // left edge is beyond 800 the timer stops and the window hides.
    void M1Timer();

    QWidget *img1 = nullptr; // the logo
    QWidget *shp1 = nullptr; // the line under it

private:
    void updateShape();
};
