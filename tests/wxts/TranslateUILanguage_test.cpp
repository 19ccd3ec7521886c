// Choosing the interface language: stored setting, system language, toolkit
// locale, and the toolkit's own texts translated through the catalogue.
#include "TranslateTestSupport.h"

#include "wxts/ConfigHelpers.h"
#include "wxts/Translate.h"
#include "wxts/Units.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/intl.h>
#include <wx/translation.h>

namespace
{

using UILanguageTest = trtest::LanguageFixture;

TEST_F(UILanguageTest, ExplicitCodeMakesTheLanguageAndLocaleCurrent)
{
    struct Row
    {
        const char* code;
        int expected;
    };
    const Row rows[] = {{"de_DE", 7}, {"fr_FR", 11}, {"ja_JP", 13}, {"pt_PT", 19}, {"EN_us", 0}, {"nl", 16}};
    for (const Row& row : rows)
    {
        EXPECT_EQ(InitUILanguage(row.code), row.expected) << row.code;
        EXPECT_EQ(GetUILanguage(), row.expected);
        ASSERT_NE(wxGetLocale(), nullptr) << row.code;
        EXPECT_EQ(wxGetLocale()->GetCanonicalName(), GetLanguageCode(row.expected));
    }
}

TEST_F(UILanguageTest, UnknownCodeKeepsEnglishWithoutLocale)
{
    SetUILanguage(-1);
    EXPECT_EQ(InitUILanguage("xx_XX"), 0);
    EXPECT_EQ(GetUILanguage(), 0);
    EXPECT_EQ(wxGetLocale(), nullptr);
    const wchar_t* text = L"Languages";
    EXPECT_EQ(Translate(text), text);
}

TEST_F(UILanguageTest, EmptyCodeUsesTheStoredLanguage)
{
    WriteLanguageSetting("fr_FR", true);
    EXPECT_EQ(InitUILanguage(""), 11);
    EXPECT_STREQ(Translate(L"Languages"), L"Langues");
    // An unknown stored region falls back to the language's first row.
    WriteLanguageSetting("it_CH", false);
    EXPECT_EQ(InitUILanguage(""), 12);
}

TEST_F(UILanguageTest, NothingOrEnUsStoredFollowsTheSystem)
{
    amtest::ScopedEnv lcAll("LC_ALL", "");
    amtest::ScopedEnv lcMessages("LC_MESSAGES", "");
    amtest::ScopedEnv lang("LANG", "it_IT.UTF-8");
    EXPECT_EQ(InitUILanguage(""), 12);
    WriteLanguageSetting("en_us", false);
    EXPECT_EQ(InitUILanguage(""), 12);
    WriteLanguageSetting("en_GB", false);
    EXPECT_EQ(InitUILanguage(""), 0);
}

TEST_F(UILanguageTest, SetUILanguageBoundsAndRelease)
{
    SetUILanguage(7);
    EXPECT_EQ(GetUILanguage(), 7);
    SetUILanguage(99);
    EXPECT_EQ(GetUILanguage(), 0);
    const wchar_t* text = L"Languages";
    EXPECT_EQ(Translate(text), text);
    SetUILanguage(11);
    ASSERT_NE(wxGetLocale(), nullptr);
    // -1 releases the locale only: the language stays current.
    SetUILanguage(-1);
    EXPECT_EQ(wxGetLocale(), nullptr);
    EXPECT_EQ(GetUILanguage(), 11);
    EXPECT_STREQ(Translate(L"Languages"), L"Langues");
}

// The toolkit shuts down in the exit handlers, after the language's own
// static state is gone (it was made later): releasing the language then
// must not touch what was destroyed (an optimised build freed the locale
// twice).
TEST(UILanguageExitTest, ToolkitShutDownAtExitReleasesTheLanguageOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static wxInitializer toolkit;
            SetUILanguage(11);
            std::exit(wxGetLocale() ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(UILanguageTest, ToolkitTextsGoThroughTheCatalogue)
{
    SetUILanguage(7);
    const wxString usage(Translate(L"Usage: %s"));
    EXPECT_NE(usage, "Usage: %s");
    EXPECT_EQ(wxGetTranslation("Usage: %s"), usage);
    // The toolkit's mnemonic labels find the same entries.
    EXPECT_EQ(wxGetTranslation("&Cancel"), wxString(Translate(L"Cancel")));
    EXPECT_EQ(wxGetTranslation("Cancel"), wxString(Translate(L"Cancel")));
    EXPECT_EQ(wxGetTranslation("not a catalogue text"), "not a catalogue text");

    SetUILanguage(13);
    EXPECT_EQ(wxGetTranslation("&Cancel"), wxString(Translate(L"Cancel")));
    EXPECT_NE(wxGetTranslation("&Cancel"), "&Cancel");

    SetUILanguage(0);
    EXPECT_EQ(wxGetTranslation("&Cancel"), "&Cancel");
    EXPECT_EQ(wxGetTranslation("Usage: %s"), "Usage: %s");
}

TEST_F(UILanguageTest, LanguageWithoutSystemLocaleStillTranslates)
{
    // sr_YU has no system locale; the interface texts do not depend on one.
    SetUILanguage(21);
    EXPECT_EQ(GetUILanguage(), 21);
    EXPECT_EQ(GetLanguageCode(kCurrentLanguage), "sr_YU");
    EXPECT_STREQ(Translate(L"Languages"), L"Jezici");
}

// The units' names are interface texts: they follow the language (and the real
// lookup, not an English stand-in, is what the units code links against).
TEST_F(UILanguageTest, UnitNamesFollowTheInterfaceLanguage)
{
    SetUILanguage(7);
    EXPECT_EQ(MakeUnitName(kUnitPixels, false), "Pixel");
    EXPECT_EQ(MakeUnitName(kUnitInch, false), "Zoll");
    SetUILanguage(11);
    EXPECT_EQ(MakeUnitName(kUnitInch, false), "pouces");
    SetUILanguage(0);
    EXPECT_EQ(MakeUnitName(kUnitInch, false), "inch");
}

} // namespace
