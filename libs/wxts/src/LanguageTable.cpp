// The interface languages with their names and codes, and the functions that
// answer questions about them.
#include "LanguageTable.h"

#include "wxts/Translate.h"

// Holds the languages and answers lookups by index or by code. A row's position is the language
// index used throughout, so rows must keep the order of the catalogue's columns, and row 0,
// English, must stay first because the lookups fall back to it. LanguageRow resolves an index for
// GetLanguageCode, and FindLanguageIndex goes the other way, from a code to an index.
const LanguageTableRow kLanguageTable[kLanguageCount] = {
    {"English", "English", "en_GB"},
    {"Arabic", "Arabic", "ar"},
    {"Indonesian", "Bahasa Indonesia", "id_ID"},
    {"Chinese (Simplified)", "简体字 (Simplified Chinese)", "zh_CN"},
    {"Chinese (Traditional)", "繁體字 (Traditional Chinese)", "zh_TW"},
    {"Czech", "Czech", "cs_CZ"},
    {"Danish", "Dansk", "da_DK"},
    {"German", "Deutsch", "de_DE"},
    {"Spanish", "Español", "es_ES"},
    {"Greek", "Ελληνικά", "el_GR"},
    {"Farsi", "فارسی (Farsi)", "fa_IR"},
    {"French", "Français", "fr_FR"},
    {"Italian", "Italiano", "it_IT"},
    {"Japanese", "日本語 (Japanese)", "ja_JP"},
    {"Korean", "Korean", "ko_KR"},
    {"Hungarian", "Magyar", "hu_HU"},
    {"Dutch", "Nederlands", "nl_NL"},
    {"Russian", "русский (Russian)", "ru_RU"},
    {"Polish", "Polski", "pl_PL"},
    {"Portuguese (Brazilian)", "Português (Brasileiro)", "pt_BR"},
    {"Romanian", "Română", "ro_RO"},
    {"Serbian", "Srpski", "sr_YU"},
    {"Finnish", "Suomi", "fi_FI"},
    {"Swedish", "Svenska", "sv_SE"},
    {"Turkish", "Türkçe", "tr_TR"},
};

const LanguageTableRow& LanguageRow(int index)
{
    // The current language is resolved before the range check, so its index is checked as well.
    if (index == kCurrentLanguage)
        index = GetUILanguage();
    if (index < 0 || index >= kLanguageCount)
        index = 0;
    return kLanguageTable[index];
}

wxString GetLanguageCode(int index)
{
    return wxString::FromAscii(LanguageRow(index).code);
}

wxString GetLanguageCharsetTag()
{
    // Every catalogue text is UTF-8, whatever the language.
    return wxS("<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head>");
}

// Only the first two letters count, in either case: "zh_TW" and "JA" give true, "de_DE" gives
// false. "th" has no table row and so matches only when a code is passed in directly.
bool GetLanguageGroupOfCode(const wxString& code)
{
    const wxString prefix = code.Left(2).Lower();
    return prefix == wxS("ja") || prefix == wxS("zh") || prefix == wxS("ko") || prefix == wxS("th") ||
           prefix == wxS("ar");
}

bool GetLanguageGroup(int index)
{
    return GetLanguageGroupOfCode(GetLanguageCode(index));
}

// Exact codes are tried over the whole table first; otherwise "zh_TW" would stop at row 3,
// "zh_CN", instead of its own row 4. An unlisted region such as "zh_HK" does get row 3.
int FindLanguageIndex(const wxString& code, bool englishIfMissing)
{
    for (int i = 0; i < kLanguageCount; ++i)
        if (code.CmpNoCase(wxString::FromAscii(kLanguageTable[i].code)) == 0)
            return i;
    // Same two-letter language, another region: "en_US" finds "en_GB".
    if (code.length() >= 2)
    {
        const wxString prefix = code.Left(2);
        for (int i = 0; i < kLanguageCount; ++i)
            if (prefix.CmpNoCase(wxString::FromAscii(kLanguageTable[i].code).Left(2)) == 0)
                return i;
    }
    // Callers that must tell an unknown code from English pass false and get -1.
    return englishIfMissing ? 0 : -1;
}
