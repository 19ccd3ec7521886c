// Lookup of interface texts in the built-in catalogue, with a per-language
// cache of the converted (UTF-32) translations.
#include "LanguageTable.h"
#include "TranslationCache.h"

#include "wxts/Translate.h"
#include "wxts/TranslationCatalogue.h"

#include <wx/strconv.h>
#include <wx/wxcrt.h>

#include <cwchar>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// Names no language, so the first lookup always empties the cache.
constexpr int kNoLanguage = 0x789abcdf;
// Longest translation, in wide characters with its terminator, that is converted.
constexpr std::size_t kMaxTranslationLength = 16384;

struct TranslationState
{
    // Lookups may come from any thread (the toolkit translates its messages
    // where they are raised); the cache is filled under this lock.
    std::mutex lock;
    int current = 0;
    int lastLookupLanguage = kNoLanguage;
    std::vector<std::wstring> keys;  // decoded once
    std::vector<std::wstring> cache; // one slot per key, then one per language name

    TranslationState()
    {
        const std::size_t n = CatalogueKeyCount();
        keys.reserve(n);
        for (std::size_t k = 0; k < n; ++k)
            keys.push_back(wxString::FromUTF8(CatalogueText(k, 0)).ToStdWstring());
        cache.resize(n + kLanguageCount);
    }

    void ClearCache()
    {
        for (std::wstring& slot : cache)
            slot.clear();
    }

    // Makes the cache belong to `language`.
    void UseCacheFor(int language)
    {
        if (language != lastLookupLanguage)
        {
            ClearCache();
            lastLookupLanguage = language;
        }
    }
};

TranslationState& State()
{
    static TranslationState state;
    return state;
}

// Strict UTF-8 to wide; false for invalid text or text beyond the length bound.
bool DecodeStrict(const char* utf8, std::wstring& out)
{
    const wxMBConvStrictUTF8 conv;
    const std::size_t length = conv.ToWChar(nullptr, 0, utf8);
    if (length == wxCONV_FAILED || length > kMaxTranslationLength)
        return false;
    out.assign(length, L'\0');
    if (conv.ToWChar(out.data(), length, utf8) == wxCONV_FAILED)
        return false;
    out.resize(length - 1); // drop the terminator the converter wrote
    return !out.empty();
}

// Index of the last key not greater than `text` (0 when all are greater),
// found by bit steps over the sorted keys; `exact` tells an equal key.
std::size_t FindKey(const std::vector<std::wstring>& keys, std::wstring_view text, bool& exact)
{
    const std::size_t n = keys.size();
    int exponent = 2;
    while ((std::size_t(1) << exponent) <= n)
        ++exponent;
    std::size_t index = 0;
    exact = false;
    for (int bit = exponent; bit >= 0; --bit)
    {
        const std::size_t candidate = index | (std::size_t(1) << bit);
        if (candidate >= n)
            continue;
        const int order = std::wstring_view(keys[candidate]).compare(text);
        if (order <= 0)
        {
            index = candidate;
            if (order == 0)
            {
                exact = true;
                break;
            }
        }
    }
    return index;
}

int ResolveLanguage(TranslationState& state, int language)
{
    return (language == kCurrentLanguage || language == -1) ? state.current : language;
}

} // namespace

void SetCurrentLanguageIndex(int index)
{
    TranslationState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.current = index;
    state.ClearCache();
}

int GetUILanguage()
{
    TranslationState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.current;
}

const wchar_t* TranslateTo(const wchar_t* text, int language)
{
    if (text == nullptr)
        return text;
    TranslationState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    language = ResolveLanguage(state, language);
    if (language <= 0 || language >= kLanguageCount || state.keys.empty())
        return text; // English (or no such language): no lookup at all

    bool exact = false;
    const std::size_t key = FindKey(state.keys, text, exact);
    if (!exact && wxStricmp(state.keys[key].c_str(), text) != 0)
        return text;

    state.UseCacheFor(language);
    std::wstring& slot = state.cache[key];
    if (!slot.empty())
        return slot.c_str();
    const char* translation = CatalogueText(key, language);
    if (translation == nullptr || !DecodeStrict(translation, slot))
    {
        slot.clear();
        return text;
    }
    return slot.c_str();
}

wxString TranslateTo(const wxString& text, int language)
{
    const std::wstring wide = text.ToStdWstring();
    return wxString(TranslateTo(wide.c_str(), language));
}

const wchar_t* Translate(const wchar_t* text)
{
    return TranslateTo(text, kCurrentLanguage);
}

wxString Translate(const wxString& text)
{
    return TranslateTo(text, kCurrentLanguage);
}

wxString Translate(const char* text)
{
    return TranslateTo(wxString::FromUTF8(text ? text : ""), kCurrentLanguage);
}

const wchar_t* TranslateWithMnemonic(const wchar_t* text)
{
    if (text == nullptr || text[0] != L'&')
        return Translate(text);
    thread_local std::wstring stripped;
    stripped.assign(text + 1);
    return Translate(stripped.c_str());
}

wxString TranslateWithMnemonic(const wxString& text)
{
    const std::wstring wide = text.ToStdWstring();
    return wxString(TranslateWithMnemonic(wide.c_str()));
}

const wchar_t* TranslateChecked(const wchar_t* key, const wchar_t* alternative)
{
    const wchar_t* result = Translate(key);
    if (GetUILanguage() != 0 && key != nullptr && alternative != nullptr && std::wcscmp(result, key) == 0)
        return Translate(alternative);
    return result;
}

wxString TranslateChecked(const wxString& key, const wxString& alternative)
{
    const std::wstring wideKey = key.ToStdWstring();
    const std::wstring wideAlternative = alternative.ToStdWstring();
    return wxString(TranslateChecked(wideKey.c_str(), wideAlternative.c_str()));
}

const wchar_t* GetLanguageName(int index)
{
    const LanguageTableRow& row = LanguageRow(index);
    const std::size_t language = static_cast<std::size_t>(&row - kLanguageTable);
    TranslationState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    std::wstring& slot = state.cache[state.keys.size() + language];
    if (slot.empty() && !DecodeStrict(row.nativeName, slot))
        slot = wxString::FromUTF8(row.englishName).ToStdWstring();
    return slot.c_str();
}

bool CheckLanguageDisplayable(int index)
{
    TranslationState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    const int language = ResolveLanguage(state, index);
    if (language <= 0 || language >= kLanguageCount)
        return true; // English: nothing to convert
    state.UseCacheFor(language);
    for (std::size_t key = 0; key < state.keys.size(); ++key)
    {
        const char* translation = CatalogueText(key, language);
        std::wstring& slot = state.cache[key];
        if (translation != nullptr && slot.empty() && !DecodeStrict(translation, slot))
        {
            slot.clear();
            return false;
        }
    }
    return true;
}
