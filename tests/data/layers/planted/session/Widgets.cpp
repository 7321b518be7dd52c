// Widgets and Gui in the session floor, in the module form and as class headers.
#include <QColor>
#include <QPushButton>
#include <QtWidgets/QWidget>
