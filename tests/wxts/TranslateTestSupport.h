// Shared set-up of the translation and language-menu tests: the toolkit,
// a sandboxed settings folder, and the interface language reset around a test.
#pragma once

#include "support/GuiTestEnv.h"
#include "support/TempDir.h"
#include "wxts/Translate.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

namespace trtest
{

// Settings land in a fresh folder; English is current before and after.
class LanguageFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        amtest::EnsureToolkit();
        SetUILanguage(0);
    }
    void TearDown() override { SetUILanguage(0); }

    amtest::TempDir m_dir;
    amtest::ScopedEnv m_home{"HOME", m_dir.Path().string()};
    amtest::ScopedEnv m_config{"XDG_CONFIG_HOME", (m_dir / "config").string()};
};

} // namespace trtest
