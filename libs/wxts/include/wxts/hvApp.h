// The maker's application base over the toolkit's application object: the
// product's identity in the catalogue and the application's settings store.
#pragma once

#include <wx/app.h>

#include <memory>

class SettingKeyList;

class hvApp : public wxApp
{
public:
    hvApp();
    ~hvApp() override;

    // The application's product code in the product catalogue, or
    // kNoProductCode.
    virtual int GetProductId() const = 0;
    // The version text; empty by default.
    virtual wxString GetVersion() const;
    // The configuration name of the alternate settings scope; empty by
    // default, which keeps the update-check data in the product scope.
    virtual wxString GetAltSettingsName() const;
    // The application's main frame, the parent of its progress dialogs; the
    // toolkit's top window unless the application says otherwise.
    virtual wxWindow* GetMainWindow() const;

    // The application's indexed settings store, null until the application
    // sets one; the application object owns it.
    SettingKeyList* GetSettingsStore() const { return m_settingsStore.get(); }
    void SetSettingsStore(std::unique_ptr<SettingKeyList> store);

private:
    std::unique_ptr<SettingKeyList> m_settingsStore;
};

// The running application as an hvApp, or null when there is none.
hvApp* GetFrameworkApp();
