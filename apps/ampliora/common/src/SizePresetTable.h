// The built-in size presets.
#pragma once

#include "common/SizePresets.h"

#include <cstddef>

extern const SizePresetRow kBuiltInSizePresets[];
extern const size_t kBuiltInSizePresetCount;
