// The table of interface languages, in the order of the catalogue's columns.
#pragma once

struct LanguageTableRow
{
    const char* englishName; // UTF-8
    const char* nativeName;  // UTF-8, shown in the language menu
    const char* code;        // locale-style code ("de_DE")
};

/// The 25 interface languages; the array has kLanguageCount rows.
extern const LanguageTableRow kLanguageTable[];

/// The row of a language index after the index rules of GetLanguageCode:
/// kCurrentLanguage means the current language, an index outside the table
/// means English.
const LanguageTableRow& LanguageRow(int index);
