// The toolkit asks its translation object for every text it shows; this
// loader answers with an in-memory message catalogue built from the built-in
// interface-text catalogue, so the toolkit speaks the interface language.
#include "ToolkitTranslations.h"

#include "wxts/Translate.h"
#include "wxts/TranslationCatalogue.h"

#include <wx/arrstr.h>
#include <wx/translation.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace
{

// InstallToolkitTranslations gives a new wxTranslations object its loader and language first, then
// has AddCatalog request this domain from the loader, and makes the finished object current last.
// The loader collects English texts and their translations in a sorted map, BuildMessageCatalogue
// lays the map out as a binary message file in memory, and wxMsgCatalog parses those bytes. The
// loader refuses other domains, so the name passed to AddCatalog must stay this one.
const char kDomain[] = "ampliora-ui";

void PutU32(std::string& out, std::size_t at, std::uint32_t v)
{
    // Lowest byte first whatever the host's byte order: 0x950412de becomes DE 12 04 95. The four
    // bytes at `at` must already exist, as this overwrites and does not grow the string.
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A GNU message catalogue (.mo layout, little-endian, no hash table).
std::string BuildMessageCatalogue(const std::map<std::string, std::string>& entries)
{
    const std::size_t count = entries.size();
    const std::size_t header = 28;
    const std::size_t origTable = header;
    const std::size_t transTable = origTable + 8 * count;
    // Both tables hold 8 bytes per entry, a length and an offset. With 2 entries they start at 28
    // and 44, and the strings follow at 60.
    std::size_t offset = transTable + 8 * count;
    std::string out(offset, '\0');
    PutU32(out, 0, 0x950412deu);
    PutU32(out, 4, 0);
    PutU32(out, 8, static_cast<std::uint32_t>(count));
    PutU32(out, 12, static_cast<std::uint32_t>(origTable));
    PutU32(out, 16, static_cast<std::uint32_t>(transTable));
    PutU32(out, 20, 0);
    PutU32(out, 24, static_cast<std::uint32_t>(offset));
    std::size_t i = 0;
    // The map's byte order gives the sorted originals that the format requires for lookup. The
    // offset is taken from out.size() before the text is appended, and the length leaves out the
    // closing NUL.
    for (const auto& [original, translation] : entries)
    {
        PutU32(out, origTable + 8 * i, static_cast<std::uint32_t>(original.size()));
        PutU32(out, origTable + 8 * i + 4, static_cast<std::uint32_t>(out.size()));
        out.append(original).push_back('\0');
        ++i;
    }
    i = 0;
    // Same iteration order as above, so slot i of both tables describes the same entry.
    for (const auto& entry : entries)
    {
        PutU32(out, transTable + 8 * i, static_cast<std::uint32_t>(entry.second.size()));
        PutU32(out, transTable + 8 * i + 4, static_cast<std::uint32_t>(out.size()));
        out.append(entry.second).push_back('\0');
        ++i;
    }
    return out;
}

class CatalogueTranslationsLoader : public wxTranslationsLoader
{
public:
    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override
    {
        if (domain != kDomain)
            return nullptr;
        const int language = FindLanguageIndex(lang, false);
        if (language <= 0)
            return nullptr;
        std::map<std::string, std::string> entries;
        // The entry with the empty original is the catalogue's header; its charset tells the
        // toolkit to decode the translations as UTF-8.
        entries[""] = "Content-Type: text/plain; charset=UTF-8\n";
        for (std::size_t key = 0; key < CatalogueKeyCount(); ++key)
        {
            const char* translation = CatalogueText(key, language);
            if (translation == nullptr)
                continue;
            const std::string english = CatalogueText(key, 0);
            // emplace keeps an existing entry, so the earlier row wins on a duplicate and an empty
            // English text cannot replace the header.
            entries.emplace(english, translation);
            // The toolkit writes its mnemonics as a leading '&' ("&Cancel").
            entries.emplace("&" + english, translation);
        }
        const std::string data = BuildMessageCatalogue(entries);
        // The data contains NUL bytes, so it is copied by size and not as a C string.
        wxCharBuffer buffer(data.size());
        std::memcpy(buffer.data(), data.data(), data.size());
        return wxMsgCatalog::CreateFromData(buffer, domain);
    }

    wxArrayString GetAvailableTranslations(const wxString& domain) const override
    {
        wxArrayString codes;
        if (domain == kDomain)
            for (int language = 1; language < kLanguageCount; ++language)
                codes.push_back(GetLanguageCode(language));
        return codes;
    }
};

} // namespace

void InstallToolkitTranslations(int language)
{
    if (language <= 0 || language >= kLanguageCount)
    {
        wxTranslations::Set(nullptr);
        return;
    }
    // The translations object takes ownership of the loader, and Set takes ownership of the
    // translations object and deletes the previous one.
    auto* translations = new wxTranslations;
    translations->SetLoader(new CatalogueTranslationsLoader);
    translations->SetLanguage(GetLanguageCode(language));
    translations->AddCatalog(kDomain);
    wxTranslations::Set(translations);
}
