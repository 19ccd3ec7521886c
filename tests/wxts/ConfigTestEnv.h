// Test surroundings of the configuration helpers: a private HOME and
// XDG_CONFIG_HOME, and a framework application object naming the product.
#pragma once

#include "support/TempDir.h"
#include "wxts/ConfigHelpers.h"
#include "wxts/SettingKeyList.h"
#include "wxts/hvApp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

class ConfigTestApp : public hvApp
{
public:
    int GetProductId() const override { return productId; }
    wxString GetAltSettingsName() const override { return altSettingsName; }

    int productId = 16;
    wxString altSettingsName;
};

class ConfigTest : public ::testing::Test
{
protected:
    ConfigTest()
    {
        app.SetVendorName(kMakerName);
        app.SetAppName("Ampliora Solo 9");
        SetProductSettingsNames("", "");
    }

    // The settings file of a configuration name.
    std::filesystem::path FileOf(const std::string& name) const
    {
        return configHome / "Halvorn" / (name + " Preferences");
    }

    std::string ProductFileText() const { return amtest::ReadFileBytes(FileOf("Ampliora Solo 9")); }
    std::string SharedFileText() const { return amtest::ReadFileBytes(FileOf("Shared")); }

    amtest::TempDir dir;
    std::filesystem::path configHome = dir / "home/.config";
    amtest::ScopedEnv home{"HOME", (dir / "home").string()};
    amtest::ScopedEnv xdg{"XDG_CONFIG_HOME", configHome.string()};
    ConfigTestApp app;
};
