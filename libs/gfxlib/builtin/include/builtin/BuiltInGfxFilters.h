// The built-in filter kinds of the engine's registry, from the engine's own
// filters, the interpolation and neural scalers and the tile cache.
#pragma once

#include "gfxlib/GfxFilterRegistry.h"

// Calls registerFunction once per built-in kind, in registry index order.
void RegisterBuiltInGfxFilters(GfxFilterRegisterFunction registerFunction);

// Makes the built-in kinds the registry's kind table; call before the first
// GfxFilterRegistry::Init (the application does at start-up). Idempotent.
void InstallBuiltInGfxFilters();
