// Set-up of the size-preset and size-value tests: the toolkit for the
// interface language, the built-in presets built in the language
// current at that moment, both undone after the test.
#pragma once

#include "common/SizePresets.h"
#include "support/GuiTestEnv.h"
#include "wxts/Translate.h"

#include <gtest/gtest.h>

class SizePresetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        amtest::EnsureToolkit();
        SetUILanguage(0);
    }
    void TearDown() override
    {
        ClearSizePresets();
        SetUILanguage(0);
    }

    // Switches the interface to German and builds the presets in it.
    void UseGerman()
    {
        SetUILanguage(FindLanguageIndex("de_DE", false));
        ClearSizePresets();
        BuildSizePresets(nullptr, 0);
    }
};
