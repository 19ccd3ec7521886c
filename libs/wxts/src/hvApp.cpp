// The application base: identity and settings store.
#include "wxts/hvApp.h"

#include "wxts/SettingKeyList.h"

hvApp::hvApp() = default;

hvApp::~hvApp() = default;

wxString hvApp::GetVersion() const
{
    return wxString();
}

wxString hvApp::GetAltSettingsName() const
{
    return wxString();
}

wxWindow* hvApp::GetMainWindow() const
{
    return GetTopWindow();
}

void hvApp::SetSettingsStore(std::unique_ptr<SettingKeyList> store)
{
    // Ownership passes to the app here.
    m_settingsStore = std::move(store);
}

hvApp* GetFrameworkApp()
{
    // The cast gives null both when no application object exists yet and when the running one is
    // not an hvApp.
    return dynamic_cast<hvApp*>(wxAppConsole::GetInstance());
}
