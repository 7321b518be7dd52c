// Widgets and Gui in the session floor, in the module form and as class headers.
#include <QtWidgets/QWidget>
#include <QPushButton>
#include <QColor>
