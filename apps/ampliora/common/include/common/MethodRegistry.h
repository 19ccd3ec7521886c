// The resize-method registry: one prototype of every method in registration
// order, and the per-method tables (descriptors, presets, default-preset
// names) that the registry index keys. Main thread only; no lock.
#pragma once

#include "common/MethodSettings.h"

#include <cstdint>
#include <vector>

class Filter;
class wxConfigBase;

// The first registration creates the preview cache (GetPreviewCache).
// Takes ownership of the prototype, defines its settings and presets, loads
// its custom presets and default-preset name from config (may be null) and
// gives it its default preset's values. An object already registered is left
// alone.
void RegisterResizeMethod(Filter* method, wxConfigBase* config);

int64_t GetResizeMethodCount();
// The prototype at index (still owned by the registry); null out of range.
Filter* GetResizeMethod(int64_t index);
// A new instance of method index (-1: the default method) carrying its
// default preset's values; the caller owns it. Null out of range.
Filter* CreateResizeMethod(int64_t index);
// The index of the default method: for each of the ids krx2, extr, krmx, krxl,
// krbn in turn, the last registered available method with that id; 0 when
// none matches.
int64_t GetDefaultResizeMethodIndex();
// Deletes the method (null allowed) and sets the pointer to null.
void DeleteResizeMethod(Filter*& method);
// At exit, after SaveDefaultPresets: frees the presets, the tables, the
// prototypes and the preview cache.
void ClearResizeMethods();

// The descriptor rows of method index in setting order; empty out of range.
const std::vector<const FilterSettingInfo*>& GetSettingDescriptors(int64_t index);
