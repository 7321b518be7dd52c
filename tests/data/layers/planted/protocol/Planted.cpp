// A pure function that reaches up into the session floor.
#include "protocol/Planted.h"
#include "session/ModuleSession.h"
