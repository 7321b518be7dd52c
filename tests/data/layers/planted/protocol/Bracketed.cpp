// The session floor reached in brackets.
#include <session/ModuleSession.h>
