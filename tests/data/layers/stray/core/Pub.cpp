#include "core/Pub.h"
