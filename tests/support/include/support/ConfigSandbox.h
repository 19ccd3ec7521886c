// Test helper (header only; include it where the toolkit is linked): a
// private HOME and configuration folder, and a console application object
// whose name names the product's settings file, for the scope of a test.
#pragma once

#include "support/TempDir.h"
#include "wxts/ConfigHelpers.h"

#include <wx/app.h>

#include <filesystem>
#include <string>

namespace amtest {

class ConfigSandbox
{
public:
    explicit ConfigSandbox(const std::string& productName = "Ampliora Test") : m_product(productName)
    {
        // The toolkit leaves argc unset; its command-line parser reads argv[0]
        // of the application whenever argc is above 0.
        m_app.argc = 0;
        m_app.SetVendorName(kMakerName);
        m_app.SetAppName(wxString::FromUTF8(productName));
        SetProductSettingsNames("", "");
    }

    std::filesystem::path ProductFile() const { return m_configHome / "Halvorn" / (m_product + " Preferences"); }
    std::string ProductFileText() const { return ReadFileBytes(ProductFile()); }

private:
    std::string m_product;
    TempDir m_dir;
    std::filesystem::path m_configHome = m_dir / "home/.config";
    ScopedEnv m_home{"HOME", (m_dir / "home").string()};
    ScopedEnv m_xdg{"XDG_CONFIG_HOME", m_configHome.string()};
    wxAppConsole m_app;
};

} // namespace amtest
