// Uses the circle, is no part of it.
#include "core/A.h"
