// The maker's product releases: code, release name (also the release's
// configuration name) and where the release keeps its settings file.
#pragma once

#include <wx/string.h>

inline constexpr int kNoProductCode = 0xFFFFFF;
// Given to a catalogue query, stands for the running application's own code.
inline constexpr int kRunningProductCode = 39;

struct ProductRelease
{
    int code;
    const wchar_t* releaseName;
    // True when the file is GetPreferencesFilePath(releaseName), false when it
    // is the toolkit's default local file for the name.
    bool fileInPreferencesFolder;
};

// The running application's product code (hvApp::GetProductId), or
// kNoProductCode when no framework application object exists.
int GetRunningProductCode();

// The catalogue entry of a code (kRunningProductCode: the running
// application's), or null when the catalogue has none.
const ProductRelease* FindProductRelease(int code);

// The first name the release is known by: its release name; empty for null.
wxString LookupNameString(const ProductRelease* release);
