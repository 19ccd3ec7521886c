// The application object's construction.
#include "studio/KRibbonApp.h"

#include "studio/AppSettings.h"
#include "wxts/ConfigHelpers.h"
#include "wxts/SettingKeyList.h"
#include "wxts/Units.h"

#include <wx/log.h>

namespace
{

constexpr int kProductCode = 16;
constexpr wchar_t kApplicationName[] = L"Ampliora Solo 9";

} // namespace

KRibbonApp::KRibbonApp()
{
    wxLog::DisableTimestamp();
    SetVendorName(kMakerName);
    SetAppName(kApplicationName);
    SetAppDisplayName(kApplicationName);
    SetSizeUnitKind(kSizeUnitKind);
    // After the names: the store takes the product configuration name from
    // this object's catalogue entry.
    SetSettingsStore(CreateAppSettingsStore());
}

int KRibbonApp::GetProductId() const
{
    return kProductCode;
}

wxString KRibbonApp::GetVersion() const
{
    return "9.0.2";
}
