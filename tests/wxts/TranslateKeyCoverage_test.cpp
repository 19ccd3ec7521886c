// Every literal text the program passes to the translation functions must be a
// key of the catalogue; otherwise it would silently stay English.
#include "wxts/TranslationCatalogue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// `found` is kept apart from `text` because an empty literal "" is still a literal, and an empty
// `text` alone could not tell it from a missing one.
struct Literal
{
    std::string text;
    bool found = false;
};

// Moves i past whitespace and both kinds of comment, in any mixture, and stops on the first other
// character or at the end of the text.
void SkipSpace(const std::string& src, std::size_t& i)
{
    for (;;)
    {
        while (i < src.size() && std::isspace(static_cast<unsigned char>(src[i])))
            ++i;
        // `compare` accepts a start equal to the size but throws beyond it, so i must never pass
        // src.size(); both comment branches keep to that when a comment is unterminated.
        if (src.compare(i, 2, "//") == 0)
        {
            i = src.find('\n', i);
            if (i == std::string::npos)
                i = src.size();
        }
        else if (src.compare(i, 2, "/*") == 0)
        {
            const std::size_t end = src.find("*/", i + 2);
            i = end == std::string::npos ? src.size() : end + 2;
        }
        else
        {
            return;
        }
    }
}

// Reads adjacent string literals ("a" L"b" u8"c") starting at i; found = false
// when the argument is not a literal.
Literal ReadLiteral(const std::string& src, std::size_t& i)
{
    Literal result;
    for (;;)
    {
        SkipSpace(src, i);
        std::size_t j = i;
        // "u8" has to be tried before the single letters: taking only the 'u' would leave j on the
        // '8' and the literal would be missed.
        if (src.compare(j, 2, "u8") == 0)
            j += 2;
        else if (j < src.size() && (src[j] == 'L' || src[j] == 'u' || src[j] == 'U'))
            ++j;
        // This is the loop's only exit. A prefix letter that merely begins an identifier also ends
        // here, and since only j moved past it, i still points at the identifier. After one or
        // more literals `found` stays true and i is on the next token, such as ',' or ')'.
        if (j >= src.size() || src[j] != '"')
            return result;
        ++j;
        while (j < src.size() && src[j] != '"')
        {
            if (src[j] == '\\' && j + 1 < src.size())
            {
                const char e = src[++j];
                result.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
            else
            {
                result.text += src[j];
            }
            ++j;
        }
        result.found = true;
        i = j + 1;
    }
}

struct Use
{
    std::string file;
    std::string text;
};

// Searches the raw text instead of parsing it, so a call written inside a comment counts as a use
// too. Only calls whose first argument is a literal are recorded; declarations and calls with a
// variable are passed over.
void CollectUses(const fs::path& file, std::vector<Use>& uses)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string src = buffer.str();
    for (const char* name : {"TranslateWithMnemonic", "TranslateChecked", "TranslateTo", "Translate"})
    {
        const std::string word = name;
        for (std::size_t at = src.find(word); at != std::string::npos; at = src.find(word, at + 1))
        {
            const bool identifierBefore =
                at > 0 && (std::isalnum(static_cast<unsigned char>(src[at - 1])) || src[at - 1] == '_');
            std::size_t i = at + word.size();
            // The name must stand alone on both sides. Searching for "Translate" also hits the
            // start of "TranslateTo", but the following 'T' rejects it there, so that call is
            // recorded only under its own name.
            if (identifierBefore || i >= src.size() || std::isalnum(static_cast<unsigned char>(src[i])) ||
                src[i] == '_')
                continue;
            SkipSpace(src, i);
            if (i >= src.size() || src[i] != '(')
                continue;
            ++i;
            Literal first = ReadLiteral(src, i);
            if (!first.found)
                continue;
            uses.push_back({file.string(), first.text});
            SkipSpace(src, i);
            // The second argument of this function is an alternative text that is looked up in its
            // turn, so a literal there must be a key as well.
            if (word == "TranslateChecked" && i < src.size() && src[i] == ',')
            {
                ++i;
                Literal second = ReadLiteral(src, i);
                if (second.found)
                    uses.push_back({file.string(), second.text});
            }
        }
    }
}

TEST(TranslateKeyCoverage, EveryTranslatedLiteralIsACatalogueKey)
{
    // Tests run in tests/wxts of the source tree.
    const fs::path root = fs::current_path() / ".." / "..";
    ASSERT_TRUE(fs::exists(root / "libs" / "wxts")) << root;

    std::set<std::string> keys;
    // Column 0 holds the English text, which is the key itself.
    for (std::size_t k = 0; k < CatalogueKeyCount(); ++k)
        keys.insert(CatalogueText(k, 0));

    std::vector<Use> uses;
    for (const char* top : {"libs", "apps", "privlibs"})
    {
        // Iterating over a folder that does not exist would throw, so an absent top folder is
        // skipped.
        if (!fs::exists(root / top))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top))
        {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".mm"))
                CollectUses(entry.path(), uses);
        }
    }
    // The language menu alone passes two texts; a parser that finds none is broken.
    ASSERT_GE(uses.size(), 3u);
    for (const Use& use : uses)
        EXPECT_TRUE(keys.count(use.text)) << use.file << ": \"" << use.text << "\" is not in the catalogue";
}

} // namespace
