// The session floor may use the protocol floor.
#include "protocol/Planted.h"
