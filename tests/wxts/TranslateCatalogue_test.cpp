// Invariants of the built-in interface-text catalogue: order, encoding,
// placeholders, mnemonics and completeness of every language row.
#include "wxts/Translate.h"
#include "wxts/TranslationCatalogue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// UTF-8 to code points; false for anything a strict decoder refuses.
bool DecodeUtf8(const std::string& s, std::u32string& out)
{
    // After a false return, out holds the characters decoded before the bad one.
    out.clear();
    for (std::size_t i = 0; i < s.size();)
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The number of continuation bytes follows from the lead byte. 80 to BF are continuation
        // bytes themselves, C0 and C1 could only start overlong forms, and F5 upwards would exceed
        // the Unicode range.
        int extra = c < 0x80                   ? 0
                    : (c >= 0xC2 && c <= 0xDF) ? 1
                    : (c >= 0xE0 && c <= 0xEF) ? 2
                    : (c >= 0xF0 && c <= 0xF4) ? 3
                                               : -1;
        // The last byte of the sequence must lie inside the string: a lone C3 has i + 1 = 1 and
        // size 1, so it is refused before the loop below reads past the end.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size())
            return false;
        // The mask keeps the lead byte's payload: 1F, 0F or 07 for 1, 2 or 3 further bytes. For C3
        // A9 that is 3, then 3 * 64 + 0x29 = 0xE9.
        char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // The bytes may be well formed and the character still forbidden: written longer than
        // needed (E0 80 80 would be 0), above 10FFFF, or a surrogate.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// The printf arguments a text consumes, as "position:conversion" in position
// order, plus the count of lone '%' signs. Sequential placeholders are numbered
// in order of appearance; mixing them with positional ones is an error.
struct PlaceholderSignature
{
    // Keyed by position, so two texts that name the same arguments in another order compare equal.
    std::map<int, char> arguments;
    int lonePercents = 0;
    bool valid = true;
    bool operator==(const PlaceholderSignature&) const = default;
};

PlaceholderSignature Placeholders(const std::string& text)
{
    PlaceholderSignature sig;
    int sequential = 0;
    bool positional = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
            continue;
        // An escaped percent sign takes no argument. Its second half is stepped over, or it would
        // be taken for the start of a placeholder.
        if (i + 1 < text.size() && text[i + 1] == '%')
        {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        int position = 0;
        // Digits are only looked at ahead: followed by a dollar sign they are a position, as in
        // "%2$s"; otherwise j stays put and they are read as a width further down, as in "%10d".
        std::size_t digits = j;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
            ++digits;
        if (digits > j && digits < text.size() && text[digits] == '$')
        {
            position = std::stoi(text.substr(j, digits - j));
            j = digits + 1;
        }
        // The space, also a printf flag, is not skipped here. If it were, "% for" would count as
        // the conversion f instead of a lone percent sign.
        while (j < text.size() && std::strchr("-+0#'", text[j]))
            ++j;
        while (j < text.size() && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.'))
            ++j;
        // Length modifiers do not enter the signature: "%ld" is recorded as d.
        while (j < text.size() && std::strchr("hlLqjzt", text[j]))
            ++j;
        if (j >= text.size() || !std::strchr("diouxXeEfFgGaAcsp", text[j]))
        {
            // i stays on the percent sign, so the scan resumes with the very next character and
            // misses no placeholder behind it.
            ++sig.lonePercents; // a literal '%' (for example "append a % for")
            continue;
        }
        char conversion = text[j];
        // printf treats i and d alike, so a translation may use either.
        if (conversion == 'i')
            conversion = 'd';
        if (position > 0)
            positional = true;
        else
            position = ++sequential;
        // One argument may be used repeatedly, but not with two conversions, as in "%1$s %1$d".
        if (sig.arguments.count(position) && sig.arguments[position] != conversion)
            sig.valid = false;
        sig.arguments[position] = conversion;
        // The loop's own increment then moves past the conversion letter.
        i = j;
    }
    if (positional && sequential > 0)
        sig.valid = false;
    return sig;
}

// Mnemonic markers: '&' before a letter or digit (a lone " & " is text).
int Mnemonics(const std::string& text)
{
    int count = 0;
    // The bound leaves out the last character, so an ampersand at the very end is not counted.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '&' && text[i + 1] != ' ' && text[i + 1] != '&')
            ++count;
    return count;
}

// Column 0 holds the keys. k must be below CatalogueKeyCount(): beyond it the catalogue returns
// null, from which no string can be built.
std::string Key(std::size_t k)
{
    return CatalogueText(k, 0);
}

// Column numbers of the languages that must have a text for every key. In the others a cell may be
// null.
constexpr int kCompleteLanguages[] = {7 /*de*/,  8 /*es*/,  11 /*fr*/, 12 /*it*/,
                                      13 /*ja*/, 16 /*nl*/, 19 /*pt_BR*/};

TEST(TranslateCatalogue, KeysAreUniqueAndSortedByCodePoint)
{
    ASSERT_GT(CatalogueKeyCount(), 400u);
    std::u32string previous;
    for (std::size_t k = 0; k < CatalogueKeyCount(); ++k)
    {
        std::u32string key;
        ASSERT_TRUE(DecodeUtf8(Key(k), key)) << k;
        ASSERT_FALSE(key.empty());
        if (k > 0)
        {
            // Strictly less proves both order and uniqueness. Comparison is by character, not by
            // number: "#14 Envelope" comes before "#9 Envelope".
            EXPECT_LT(previous, key) << "key " << k << " \"" << Key(k) << "\" is out of order";
        }
        previous = key;
    }
}

TEST(TranslateCatalogue, FirstAndLastKeys)
{
    const char* first[] = {"#10 Envelope", "#11 Envelope", "#12 Envelope", "#14 Envelope",
                           "#9 Envelope",  "%d of %d",     "%s\nRetry?",   "%s (resized)"};
    const char* last[] = {"pixels/cm", "pixels/inch", "point", "the Mac version of %s",
                          "the Windows version of %s"};
    const std::size_t n = CatalogueKeyCount();
    for (std::size_t i = 0; i < std::size(first); ++i)
        EXPECT_EQ(Key(i), first[i]);
    // Counted from the end: with five names, Key(n - 5) has to be "pixels/cm" and Key(n - 1) the
    // Windows text.
    for (std::size_t i = 0; i < std::size(last); ++i)
        EXPECT_EQ(Key(n - std::size(last) + i), last[i]);
}

TEST(TranslateCatalogue, ColumnsFollowTheLanguageTable)
{
    // The same number selects a language in both tables. If they drifted apart, a user would get
    // the texts of another language.
    for (int language = 0; language < kLanguageCount; ++language)
        EXPECT_EQ(wxString::FromAscii(CatalogueLanguageCode(language)), GetLanguageCode(language))
            << language;
    // The first index past either bound gives null.
    EXPECT_EQ(CatalogueLanguageCode(kLanguageCount), nullptr);
    EXPECT_EQ(CatalogueText(CatalogueKeyCount(), 7), nullptr);
    EXPECT_EQ(CatalogueText(0, kLanguageCount), nullptr);
}

// A translation that consumes other arguments than its key crashes the
// formatting call that uses it; so does a stray '%'.
TEST(TranslateCatalogue, EveryTranslationKeepsPlaceholdersMnemonicsAndEdges)
{
    int checked = 0;
    for (std::size_t k = 0; k < CatalogueKeyCount(); ++k)
    {
        const std::string key = Key(k);
        const PlaceholderSignature keySig = Placeholders(key);
        // Stops at a faulty key, since comparing translations with it would mean nothing.
        ASSERT_TRUE(keySig.valid) << key;
        // Starts at 1 because column 0 is the key itself.
        for (int language = 1; language < kLanguageCount; ++language)
        {
            const char* cell = CatalogueText(k, language);
            // A null cell is an absent translation, not an error here; the test for complete
            // languages deals with those.
            if (cell == nullptr)
                continue;
            const std::string text = cell;
            const std::string where =
                std::string(CatalogueLanguageCode(language)) + " \"" + key + "\" -> \"" + text + "\"";
            std::u32string decoded;
            EXPECT_TRUE(DecodeUtf8(text, decoded)) << where;
            EXPECT_FALSE(text.empty()) << where;
            const PlaceholderSignature sig = Placeholders(text);
            EXPECT_TRUE(sig.valid) << where;
            // Reordering is allowed as long as each position keeps its conversion: "%2$s / %1$d"
            // fits a key such as "%d x %s".
            EXPECT_EQ(sig.arguments, keySig.arguments) << where;
            EXPECT_EQ(sig.lonePercents, keySig.lonePercents) << where;
            EXPECT_EQ(Mnemonics(text), Mnemonics(key)) << where;
            // The edges must agree both ways: a translation may neither lose nor gain a closing
            // line break or an outer space.
            EXPECT_EQ(text.back() == '\n', key.back() == '\n') << where;
            EXPECT_EQ(text.back() == ' ', key.back() == ' ') << where;
            EXPECT_EQ(text.front() == ' ', key.front() == ' ') << where;
            ++checked;
        }
    }
    // Seven complete languages with more than 400 keys each give over 2800 cells. The bound fails
    // if most cells were null and thus skipped.
    EXPECT_GT(checked, 7 * 400);
}

TEST(TranslateCatalogue, CompleteLanguagesTranslateEveryKey)
{
    for (const int language : kCompleteLanguages)
    {
        // Gaps are gathered first, so a language reports one failure with a count and an example
        // instead of one per key.
        std::vector<std::string> missing;
        for (std::size_t k = 0; k < CatalogueKeyCount(); ++k)
            if (CatalogueText(k, language) == nullptr)
                missing.push_back(Key(k));
        EXPECT_TRUE(missing.empty()) << CatalogueLanguageCode(language) << " lacks " << missing.size()
                                     << " texts, first \"" << (missing.empty() ? "" : missing[0]) << "\"";
    }
}

// The signature parser itself, so that a blind spot cannot hide a mismatch.
TEST(TranslateCatalogue, PlaceholderSignatures)
{
    EXPECT_EQ(Placeholders("%d of %d").arguments, (std::map<int, char>{{1, 'd'}, {2, 'd'}}));
    EXPECT_EQ(Placeholders("%2$s / %1$d").arguments, (std::map<int, char>{{1, 'd'}, {2, 's'}}));
    // Two rules at once: i is recorded as d, and the doubled percent sign leaves no trace.
    EXPECT_EQ(Placeholders("%i%%").arguments, (std::map<int, char>{{1, 'd'}}));
    EXPECT_EQ(Placeholders("append a % for").lonePercents, 1);
    // Here the position 1 and the first sequential placeholder would both claim argument 1, so
    // mixing the two styles is invalid.
    EXPECT_FALSE(Placeholders("%1$s %s").valid);
    EXPECT_FALSE(Placeholders("%1$s %1$d").valid);
    // Sequential placeholders take their number from their place in the text, so swapping them
    // changes the types the arguments are read as.
    EXPECT_NE(Placeholders("%s x %d").arguments, Placeholders("%d x %s").arguments);
    EXPECT_EQ(Placeholders("%.4f;%u").arguments, (std::map<int, char>{{1, 'f'}, {2, 'u'}}));
    EXPECT_EQ(Mnemonics("&Open"), 1);
    EXPECT_EQ(Mnemonics("photos & more"), 0);
}

} // namespace
