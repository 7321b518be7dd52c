// One half of a circle.
#pragma once
