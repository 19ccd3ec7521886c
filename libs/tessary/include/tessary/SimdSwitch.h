// The one switch for every hand-vectorised or wider-vector code path: read
// once from the environment (AMPLIORA_NOVECTOR set to anything but "0" turns
// them off), changeable by tests and benchmarks that compare the paths.
#pragma once

// True when vector paths may be chosen. Thread-safe.
bool SimdEnabled();
// Overrides the environment's choice for the rest of the process.
void SetSimdEnabled(bool enabled);
