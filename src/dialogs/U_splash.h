#pragma once
#include <QWidget>

class QTimer;

// The splash window shown during start-up.
class TF_splash : public QWidget {
    Q_OBJECT
public:
    explicit TF_splash(QWidget *parent = nullptr);
    QTimer *M1 = nullptr;
    void M1Timer();
};
