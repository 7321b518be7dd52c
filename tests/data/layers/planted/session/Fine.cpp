// The session floor may use the protocol floor, its own headers in any form, and Qt Core.
#include "../session/ModuleSession.h"
#include "ModuleSession.h"
#include "protocol/Planted.h"
#include <QString>
#include <QtCore/QObject>
#include <session/ModuleSession.h>
