// A resize method for the model's tests: a switch with two dependents, a
// label, a yes/no setting; two shown presets and a hidden one.
#pragma once

#include "common/Filter.h"
#include "common/MethodId.h"
#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"

#include "support/ConfigSandbox.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/fileconf.h>

// Gives the tests a method with fixed settings and presets, and a fixture that registers it.
// RegisterTestMethod builds a TestMethod, hands it to the registry together with the sandboxed
// product configuration, and returns the pointer for the test to inspect. DefineSettings fills the
// model from two static tables, settings first and presets after. Id, availability and key come in
// through the constructor, so tests can register methods that differ in them while sharing the
// same tables.
class TestMethod : public Filter
{
public:
    explicit TestMethod(uint32_t id = MakeMethodId("tst1"), bool available = true, const wxString& key = "testmethod")
        : m_id(id), m_available(available), m_key(key)
    {
    }

    void DefineSettings() override
    {
        static const FilterSettingInfo kRows[] = {
            {1, "Unsharp masking", kSettingSwitch, -1, 1, 0, L"nousm", L"disable-unsharpmasking"},
            {1, "Intensity", kSettingNumber, 0, 5, 0, L"in", L"intensity"},
            {1, "Radius", kSettingNumber, 0, 10, 0, L"ra", L"radius"},
            {1, "Smoothing", kSettingLabel, -1, 1, 0, L"", L""},
            {1, "Anti-aliasing", kSettingYesNo, 0, 1, 0, L"aa", L"antialiasing"},
        };
        for (const auto& row : kRows)
            AddSetting(row);
        struct PresetRow
        {
            const wchar_t* name;
            int flags;
            // One pair for each row of kRows, in the same order, passed to Set as an int and a
            // float. In the hidden preset v[1] is {1, 3}, so Intensity gets Set(1, 3). A sixth
            // setting would need this bound and the loop below to grow with it.
            float v[5][2];
        };
        static const PresetRow kPresets[] = {
            {L"With Unsharp masking", kPresetShown | kPresetTranslated, {{1, 1}, {1, 1}, {1, 2.5f}, {1, 1}, {1, 1}}},
            {L"Hidden", kPresetTranslated, {{1, 1}, {1, 3}, {1, 3}, {1, 1}, {1, 1}}},
            {L"Without Unsharp masking", kPresetShown | kPresetTranslated, {{0, 1}, {0, 1}, {0, 2.5f}, {1, 1}, {1, 0}}},
        };
        for (const auto& p : kPresets)
        {
            auto* preset = new amMethodPreset(*this, p.name);
            preset->flags = p.flags;
            for (int i = 0; i < 5; ++i)
                preset->values[i]->Set(int(p.v[i][0]), p.v[i][1]);
            AddPreset(preset);
        }
    }
    uint32_t GetId() const override { return m_id; }
    float GetProgress() override { return 0; }
    // Passes on all three constructor arguments, so the new instance answers GetId, IsAvailable
    // and GetKey as this one does.
    Filter* NewInstance() const override { return new TestMethod(m_id, m_available, m_key); }
    bool Run(ImageAccessor*, const FloatRect&, ImageAccessor*, const IntRect&, amResizeJob*, bool, uint32_t) override
    {
        return false; // the model's tests never run a method
    }
    wxString GetName() const override { return "Test method"; }
    wxString GetKey() const override { return m_key; }
    bool IsAvailable() const override { return m_available; }

private:
    uint32_t m_id;
    bool m_available;
    wxString m_key;
};

// A sandboxed product configuration, and an empty registry at the end.
class MethodModelTest : public ::testing::Test
{
protected:
    MethodModelTest() : sandbox("Ampliora Model Test") {}
    // The body runs before the members are destroyed, so the registry is emptied while the sandbox
    // still exists.
    ~MethodModelTest() override { ClearResizeMethods(); }

    std::string ProductFileText() const { return sandbox.ProductFileText(); }

    // Registers a fresh TestMethod reading the product configuration.
    TestMethod* RegisterTestMethod(uint32_t id = MakeMethodId("tst1"), const wxString& key = "testmethod")
    {
        auto* method = new TestMethod(id, true, key);
        // The configuration is open just for the registration and is closed when this function
        // returns; the method stays reachable through the returned pointer until the registry is
        // cleared.
        std::unique_ptr<wxFileConfig> config = OpenProductConfig();
        RegisterResizeMethod(method, config.get());
        return method;
    }

    amtest::ConfigSandbox sandbox;
};
