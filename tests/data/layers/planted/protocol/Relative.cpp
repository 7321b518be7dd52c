// The session floor reached beside the file.
#include "../session/ModuleSession.h"
