// The stored interface language, kept by the configuration helpers in the
// maker's shared settings.
#pragma once

#include <wx/string.h>

/// The stored language code: the shared value when present, else the
/// product's value, else `defaultValue`.
wxString ReadLanguageSetting(const wxString& defaultValue);

/// Stores the language code in the shared settings.
void WriteLanguageSetting(const wxString& value, bool quiet);
