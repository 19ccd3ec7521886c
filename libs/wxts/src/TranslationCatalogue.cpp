// Access to the generated catalogue table (see catalogue/ui-texts.tsv).
#include "wxts/TranslationCatalogue.h"

#include "wxts/Translate.h"

namespace catalogue_data
{
// Serves texts and language codes from the generated arrays by index, answering null for an index
// out of range.
extern const std::size_t kRowCount;
extern const char* const kLanguageCodes[kLanguageCount];
extern const char* const kCells[];
} // namespace catalogue_data

std::size_t CatalogueKeyCount()
{
    return catalogue_data::kRowCount;
}

const char* CatalogueText(std::size_t key, int language)
{
    if (key >= catalogue_data::kRowCount || language < 0 || language >= kLanguageCount)
        return nullptr;
    // The cells lie row by row with kLanguageCount cells each, so key 2 in language 3 is at 2 *
    // kLanguageCount + 3.
    return catalogue_data::kCells[key * kLanguageCount + static_cast<std::size_t>(language)];
}

const char* CatalogueLanguageCode(int language)
{
    if (language < 0 || language >= kLanguageCount)
        return nullptr;
    return catalogue_data::kLanguageCodes[language];
}
