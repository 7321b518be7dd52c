// The other half.
#pragma once
