// Lookups of interface texts, the per-language cache and the language table.
#include "TranslateTestSupport.h"

#include "wxts/Translate.h"
#include "wxts/TranslationCatalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace
{

// These numbers are rows of the language table that the LanguageTable test below pins, and the
// same numbers select the catalogue's columns. Inserting a language in the middle of the table
// shifts them.
constexpr int kGerman = 7;
constexpr int kSpanish = 8;
constexpr int kFrench = 11;
constexpr int kItalian = 12;
constexpr int kJapanese = 13;
constexpr int kDutch = 16;
constexpr int kBrazilian = 19;

using TranslateTest = trtest::LanguageFixture;

struct PinnedText
{
    int language;
    const wchar_t* key;
    const wchar_t* expected;
};

// The expected texts are written out here instead of being read from the catalogue, so a shifted
// column or an altered cell shows up, which a comparison of the catalogue with itself would not
// reveal.
TEST_F(TranslateTest, PinnedTranslations)
{
    const PinnedText rows[] = {
        {kGerman, L"Languages", L"Sprachen"},
        {kFrench, L"Languages", L"Langues"},
        {kJapanese, L"Languages", L"言語"},
        {kGerman, L"%s (resized)", L"%s (neue Groesse)"},
        {kFrench, L"%s (resized)", L"%s (redimensionné)"},
        {kGerman, L"Auto preview", L"Auto-Vorschau"},
        {kGerman, L"Auto Preview", L"Auto-Vorschau"},
    };
    for (const PinnedText& row : rows)
    {
        SetUILanguage(row.language);
        EXPECT_STREQ(Translate(row.key), row.expected) << GetLanguageCode(row.language);
        // The same text through the other entry points.
        EXPECT_EQ(Translate(wxString(row.key)), wxString(row.expected));
        // The narrow overload takes UTF-8. The temporary buffer lives until the end of the full
        // expression, long enough for the call and the comparison.
        EXPECT_EQ(Translate(wxString(row.key).utf8_str().data()), wxString(row.expected));
        EXPECT_STREQ(TranslateTo(row.key, row.language), row.expected);
    }
}

TEST_F(TranslateTest, EveryLanguageLooksUpItsOwnColumn)
{
    // The key of a mid-catalogue row, in each complete language, comes back as that cell.
    const std::size_t key = CatalogueKeyCount() / 2;
    const wxString english = wxString::FromUTF8(CatalogueText(key, 0));
    // Only languages with a cell in this row can be listed, because CatalogueText gives null for a
    // missing translation.
    for (const int language : {kGerman, kSpanish, kFrench, kItalian, kJapanese, kDutch, kBrazilian})
    {
        SetUILanguage(language);
        EXPECT_EQ(wxString(Translate(english.wc_str())), wxString::FromUTF8(CatalogueText(key, language)))
            << GetLanguageCode(language);
    }
}

TEST_F(TranslateTest, EnglishReturnsTheArgumentWithoutLookup)
{
    const wchar_t* texts[] = {L"Languages", L"%s (resized)", L"not a key at all", L""};
    for (const wchar_t* text : texts)
    {
        // EXPECT_EQ on two `const wchar_t*` compares the addresses, while EXPECT_STREQ compares
        // the characters. Here the very same pointer must come back, which holds for real keys,
        // unknown texts and the empty text alike.
        EXPECT_EQ(Translate(text), text);
        EXPECT_EQ(TranslateTo(text, 0), text);
    }
}

// Case is ignored only in the final comparison with the row where the search lands, not in the
// search itself. A text in different case is therefore translated only if it happens to land on
// its own row: "Kb" does, "kB" does not.
TEST_F(TranslateTest, CaseFoldingFollowsTheExactSearch)
{
    SetUILanguage(kGerman);
    // "Kb" lands on "KB", which equals it ignoring case: the translation comes
    // back (German writes it the same, so tell it by the pointer).
    const wchar_t* kb = L"Kb";
    EXPECT_NE(Translate(kb), kb);
    EXPECT_STREQ(Translate(kb), L"KB");
    EXPECT_STREQ(TranslateTo(kb, kFrench), L"Ko");
    // "kB" and "languages" land on "inch": the same pointer comes back.
    const wchar_t* kB = L"kB";
    const wchar_t* languages = L"languages";
    EXPECT_EQ(Translate(kB), kB);
    EXPECT_EQ(Translate(languages), languages);
    const wchar_t* unknown = L"No such interface text";
    EXPECT_EQ(Translate(unknown), unknown);
    // Null is passed through as null even with a translating language current.
    EXPECT_EQ(Translate(static_cast<const wchar_t*>(nullptr)), nullptr);
}

// Looks up each key in turn, since a key the search cannot reach comes back in English and so
// differs from its German cell. Keys that German writes the same as English cannot show this.
TEST_F(TranslateTest, EveryKeyIsFoundByTheSearch)
{
    SetUILanguage(kGerman);
    for (std::size_t k = 0; k < CatalogueKeyCount(); ++k)
    {
        const wxString key = wxString::FromUTF8(CatalogueText(k, 0));
        EXPECT_EQ(wxString(Translate(key.wc_str())), wxString::FromUTF8(CatalogueText(k, kGerman))) << key;
    }
}

TEST_F(TranslateTest, LookupsFromSeveralThreadsFillTheCacheOnce)
{
    // Texts are translated wherever they are raised, so worker threads fill the
    // cache beside each other; every thread must see the catalogue's cells.
    std::vector<std::wstring> keys;
    std::vector<wxString> expected;
    for (std::size_t k = 0; k < CatalogueKeyCount(); ++k)
    {
        keys.push_back(wxString::FromUTF8(CatalogueText(k, 0)).ToStdWstring());
        const char* cell = CatalogueText(k, kFrench);
        // A missing French cell is expected to come back as the English key, the same fallback
        // that Translate uses.
        expected.push_back(wxString::FromUTF8(cell ? cell : CatalogueText(k, 0)));
    }
    std::atomic<int> mismatches{0};
    // Clashes between threads depend on timing, so the filling is repeated, each round starting
    // from a newly set language.
    for (int round = 0; round < 10; ++round)
    {
        SetUILanguage(kFrench); // an empty cache, filled by the threads together
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                ready.fetch_add(1);
                // Each thread waits until all four have arrived, so that they start on the empty
                // cache together instead of the first one filling it alone. The 4 must match the
                // number of threads started, or the loop never ends.
                while (ready.load() < 4)
                    std::this_thread::yield();
                for (std::size_t k = 0; k < keys.size(); ++k)
                {
                    const std::wstring mnemonic = L"&" + keys[k];
                    // Both results are copied into a wxString at once and compared by content,
                    // with or without the '&'. Mismatches are only counted here and reported by a
                    // single check after the last round.
                    if (wxString(Translate(keys[k].c_str())) != expected[k] ||
                        wxString(TranslateWithMnemonic(mnemonic.c_str())) != expected[k])
                        mismatches.fetch_add(1);
                }
            });
        // The threads hold references to `ready` and `keys`, so they must be joined before the
        // round's variables go out of scope.
        for (std::thread& thread : threads)
            thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

TEST_F(TranslateTest, MissingTranslationFallsBackToEnglish)
{
    // Find a language and key with no translation in the partial rows.
    for (int language = 1; language < kLanguageCount; ++language)
    {
        for (std::size_t k = 0; k < CatalogueKeyCount(); ++k)
        {
            if (CatalogueText(k, language) != nullptr)
                continue;
            SetUILanguage(language);
            const wxString key = wxString::FromUTF8(CatalogueText(k, 0));
            const wchar_t* text = key.wc_str();
            EXPECT_EQ(Translate(text), text) << GetLanguageCode(language) << " " << key;
            // One gap is enough to show the fallback, so the test ends with the first one; the
            // skip below is reached only if no language has a gap.
            return;
        }
    }
    GTEST_SKIP() << "every language translates every key";
}

TEST_F(TranslateTest, CachedTranslationIsStableUntilTheLanguageChanges)
{
    SetUILanguage(kGerman);
    const wchar_t* first = Translate(L"Languages");
    // Equal addresses show that the second lookup returned the cached text and did not build
    // another.
    EXPECT_EQ(Translate(L"Languages"), first);
    // A lookup for another language takes the cache over.
    EXPECT_STREQ(TranslateTo(L"Languages", kFrench), L"Langues");
    // Only the content is compared from here on: the French lookup has taken the cache over, so
    // `first` must not be used any more.
    EXPECT_STREQ(Translate(L"Languages"), L"Sprachen");
    SetUILanguage(kFrench);
    EXPECT_STREQ(Translate(L"Languages"), L"Langues");
}

TEST_F(TranslateTest, TranslateToResolvesTheCurrentLanguage)
{
    SetUILanguage(kFrench);
    EXPECT_STREQ(TranslateTo(L"Languages", kCurrentLanguage), L"Langues");
    // A negative number stands for the current language here, whereas kLanguageCount, one past the
    // last row, behaves like English and returns the argument itself.
    EXPECT_STREQ(TranslateTo(L"Languages", -1), L"Langues");
    EXPECT_STREQ(TranslateTo(L"Languages", kGerman), L"Sprachen");
    const wchar_t* text = L"Languages";
    EXPECT_EQ(TranslateTo(text, 0), text);
    EXPECT_EQ(TranslateTo(text, kLanguageCount), text);
}

TEST_F(TranslateTest, MnemonicIsStrippedBeforeTheLookup)
{
    SetUILanguage(kFrench);
    EXPECT_STREQ(TranslateWithMnemonic(L"&Languages"), L"Langues");
    EXPECT_STREQ(TranslateWithMnemonic(L"Languages"), L"Langues");
    // Untranslated: the stripped text, without the '&'.
    EXPECT_STREQ(TranslateWithMnemonic(L"&Nothing here"), L"Nothing here");
    const wchar_t* plain = L"Nothing here";
    // With no '&' to strip and no translation to give, the caller's own pointer comes back.
    EXPECT_EQ(TranslateWithMnemonic(plain), plain);
    EXPECT_EQ(TranslateWithMnemonic(wxString("&Languages")), wxString(L"Langues"));
    SetUILanguage(0);
    // English still strips the '&', unlike Translate, which hands an English text back untouched.
    EXPECT_STREQ(TranslateWithMnemonic(L"&Languages"), L"Languages");
}

TEST_F(TranslateTest, CheckedFallsBackToTheAlternative)
{
    SetUILanguage(kGerman);
    EXPECT_STREQ(TranslateChecked(L"Auto preview", L"Auto Preview"), L"Auto-Vorschau");
    EXPECT_STREQ(TranslateChecked(L"No such key", L"Languages"), L"Sprachen");
    // When neither text is a key, the alternative is returned as it stands, not the first text.
    EXPECT_STREQ(TranslateChecked(L"No such key", L"Nor this one"), L"Nor this one");
    EXPECT_EQ(TranslateChecked(wxString("No such key"), wxString("Languages")), wxString("Sprachen"));
    SetUILanguage(0);
    // English never swaps in the alternative.
    EXPECT_STREQ(TranslateChecked(L"No such key", L"Languages"), L"No such key");
}

TEST_F(TranslateTest, LanguageTable)
{
    struct Row
    {
        const char* code;
        const wchar_t* nativeName;
        bool group;
    };
    // A row's position is its language number, so the order matters as much as the content. The
    // explicit size makes a surplus row a compile error.
    const Row rows[kLanguageCount] = {
        {"en_GB", L"English", false},
        {"ar", L"Arabic", true},
        {"id_ID", L"Bahasa Indonesia", false},
        {"zh_CN", L"简体字 (Simplified Chinese)", true},
        {"zh_TW", L"繁體字 (Traditional Chinese)", true},
        {"cs_CZ", L"Czech", false},
        {"da_DK", L"Dansk", false},
        {"de_DE", L"Deutsch", false},
        {"es_ES", L"Español", false},
        {"el_GR", L"Ελληνικά", false},
        {"fa_IR", L"فارسی (Farsi)", false},
        {"fr_FR", L"Français", false},
        {"it_IT", L"Italiano", false},
        {"ja_JP", L"日本語 (Japanese)", true},
        {"ko_KR", L"Korean", true},
        {"hu_HU", L"Magyar", false},
        {"nl_NL", L"Nederlands", false},
        {"ru_RU", L"русский (Russian)", false},
        {"pl_PL", L"Polski", false},
        {"pt_BR", L"Português (Brasileiro)", false},
        {"ro_RO", L"Română", false},
        {"sr_YU", L"Srpski", false},
        {"fi_FI", L"Suomi", false},
        {"sv_SE", L"Svenska", false},
        {"tr_TR", L"Türkçe", false},
    };
    for (int i = 0; i < kLanguageCount; ++i)
    {
        EXPECT_EQ(GetLanguageCode(i), wxString(rows[i].code)) << i;
        EXPECT_STREQ(GetLanguageName(i), rows[i].nativeName) << i;
        EXPECT_EQ(GetLanguageGroup(i), rows[i].group) << i;
        EXPECT_EQ(FindLanguageIndex(rows[i].code, false), i);
        EXPECT_TRUE(CheckLanguageDisplayable(i)) << i;
    }
    // Numbers outside the table, above or below, read as the English row. kCurrentLanguage is the
    // exception and resolves to the language that was set last, as the Japanese checks show.
    EXPECT_EQ(GetLanguageCode(99), wxString("en_GB"));
    EXPECT_EQ(GetLanguageCode(-5), wxString("en_GB"));
    EXPECT_STREQ(GetLanguageName(99), L"English");
    SetUILanguage(kJapanese);
    EXPECT_EQ(GetLanguageCode(kCurrentLanguage), wxString("ja_JP"));
    EXPECT_TRUE(GetLanguageGroup(kCurrentLanguage));
    EXPECT_STREQ(GetLanguageName(kCurrentLanguage), L"日本語 (Japanese)");
}

TEST_F(TranslateTest, FindLanguageIndex)
{
    struct Row
    {
        const char* code;
        bool englishIfMissing;
        int expected;
    };
    // A full code matches in any case, so "zh_TW" gives 4. Failing that, the first row with the
    // same two-letter language is taken: "zh_HK" gives 3 and "pt_PT" gives 19, the pt_BR row.
    // Codes with no match, including "" and the too short "x", give -1, or 0 when English is asked
    // for as the fallback.
    const Row rows[] = {
        {"EN_us", false, 0},  {"en_US", false, 0}, {"xx", false, -1}, {"xx", true, 0},
        {"pt_PT", false, 19}, {"DE_de", false, 7}, {"de", false, 7},  {"zh_HK", false, 3},
        {"zh_TW", false, 4},  {"", false, -1},     {"", true, 0},     {"x", false, -1},
        {"ar_EG", false, 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FindLanguageIndex(row.code, row.englishIfMissing), row.expected) << row.code;
}

// The answer depends on the language letters, not on a table row: "th_TH" belongs to the group
// although the table has no Thai. A single letter or an empty code is not enough to match.
TEST_F(TranslateTest, LanguageGroupOfCode)
{
    for (const char* code : {"ja_JP", "ZH_cn", "ko", "th_TH", "ar"})
        EXPECT_TRUE(GetLanguageGroupOfCode(code)) << code;
    for (const char* code : {"en_GB", "de_DE", "j", "", "fa_IR"})
        EXPECT_FALSE(GetLanguageGroupOfCode(code)) << code;
}

TEST_F(TranslateTest, CharsetTagDeclaresUtf8)
{
    const wxString tag = GetLanguageCharsetTag();
    EXPECT_TRUE(tag.StartsWith("<head>"));
    EXPECT_TRUE(tag.EndsWith("</head>"));
    EXPECT_NE(tag.Find("charset=UTF-8"), wxNOT_FOUND);
}

} // namespace
