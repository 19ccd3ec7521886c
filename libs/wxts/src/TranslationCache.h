// Shared by the lookup and the language switch: the current language lives
// with the translation cache it governs.
#pragma once

/// Makes `index` (0..kLanguageCount-1) the current language and empties the
/// translation cache.
void SetCurrentLanguageIndex(int index);
