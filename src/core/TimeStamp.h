#pragma once
#include <QString>
#include <QTime>

// Local time as hh:mm:ss, as used by log and traffic lines.
QString timeStamp(const QTime &t);
QString timeStampNow();
