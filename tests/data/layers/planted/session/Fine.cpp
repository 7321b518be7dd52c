// The session floor may use the protocol floor, its own headers in any form, and Qt Core.
#include "protocol/Planted.h"
#include "ModuleSession.h"
#include "../session/ModuleSession.h"
#include <session/ModuleSession.h>
#include <QString>
#include <QtCore/QObject>
