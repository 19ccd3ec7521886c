// Time stamps and data of the update check. They live in the alternate scope
// when the application names one (hvApp::GetAltSettingsName), else in the
// product scope, under the scope's path.
#pragma once

#include <wx/string.h>

#include <cstdint>

// Seconds since 1970 of the last check and of the last question whether to
// check; 0 when missing or not a number.
int64_t ReadLastCheckForUpdate();
int64_t ReadLastAskedCheckForUpdate();
// Store the current time.
bool WriteLastCheckForUpdate();
bool WriteLastAskedCheckForUpdate();

// The number the update server handed out; 0 when missing or not a number.
int64_t ReadUpgradeData();
bool WriteUpgradeData(int64_t value);

// The update server's text; empty when missing.
wxString ReadUpgradeInfo();
bool WriteUpgradeInfo(const wxString& text);
