// Shared set-up of the translation and language-menu tests: the toolkit,
// a sandboxed settings folder, and the interface language reset around a test.
#pragma once

#include "support/TempDir.h"
#include "wxts/Translate.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdlib>
#include <memory>

namespace trtest {

// The GUI toolkit, once per process; false when there is no display to open.
inline bool EnsureWxGui()
{
    static const bool started = [] {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0'))
            return false;
        static char name[] = "wxts_tests";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new wxApp);
        wxTheApp->SetAppName(wxS("Ampliora Test"));
        if (!wxEntryStart(argc, argv))
            return false;
        // Shut the toolkit down at exit, so that what it holds is released.
        std::atexit([] { wxEntryCleanup(); });
        return wxTheApp->CallOnInit();
    }();
    return started;
}

// The toolkit's services (locale, translations): the GUI toolkit when a
// display exists, else its base part.
inline void EnsureWxBase()
{
    if (EnsureWxGui())
        return;
    static wxInitializer initializer;
    ASSERT_TRUE(initializer.IsOk());
}

// Settings land in a fresh folder; English is current before and after.
class LanguageFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureWxBase();
        m_home = std::make_unique<amtest::ScopedEnv>("HOME", m_dir.Path().string());
        m_config = std::make_unique<amtest::ScopedEnv>("XDG_CONFIG_HOME", (m_dir / "config").string());
        SetUILanguage(0);
    }
    void TearDown() override { SetUILanguage(0); }

    amtest::TempDir m_dir;
    std::unique_ptr<amtest::ScopedEnv> m_home;
    std::unique_ptr<amtest::ScopedEnv> m_config;
};

} // namespace trtest
