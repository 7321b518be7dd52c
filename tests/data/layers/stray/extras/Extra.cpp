// A folder that is not in the table of floors.
#include "core/Pub.h"
