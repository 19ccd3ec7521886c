// Interface translation: English interface texts looked up in the built-in
// catalogue, the table of the 25 interface languages, and the choice of the
// interface language at start-up.
#pragma once

#include <wx/string.h>

/// Number of interface languages (index 0 is English, the language of the keys).
inline constexpr int kLanguageCount = 25;
/// Language argument that stands for the current interface language.
inline constexpr int kCurrentLanguage = 0x789abcde;

/// Translation of an English interface text into the current language.
/// Returns the argument pointer itself when the text has no translation (and
/// always when English is current); otherwise a pointer into the translation
/// cache, valid until the language changes or another language is looked up.
/// Lookups are serialised, so other threads may translate too, but a language
/// switch invalidates every returned pointer: callers copy the result at once.
const wchar_t* Translate(const wchar_t* text);
/// Same as above for a wide text held in a wxString; returns a copy.
wxString Translate(const wxString& text);
/// Same as above for a UTF-8 English text (for example a narrow literal).
wxString Translate(const char* text);

/// Translation of an English text into `language` (an index of the language
/// table; kCurrentLanguage or -1 mean the current language). A text that is no
/// key of the catalogue, or has no valid translation in that language, is
/// returned unchanged (same pointer). A text that differs from a key only in
/// case is translated when the exact search lands on that key.
const wchar_t* TranslateTo(const wchar_t* text, int language);
wxString TranslateTo(const wxString& text, int language);

/// For the toolkit's own texts: a leading '&' is removed before the lookup and
/// the result carries no '&'; other texts go through Translate. An untranslated
/// stripped text lives in a per-thread buffer valid until the next call.
const wchar_t* TranslateWithMnemonic(const wchar_t* text);
wxString TranslateWithMnemonic(const wxString& text);

/// Translate(key); when a language other than English is current and the key
/// has no translation, the translation of `alternative` instead (the
/// alternative itself when that has none either).
const wchar_t* TranslateChecked(const wchar_t* key, const wchar_t* alternative);
wxString TranslateChecked(const wxString& key, const wxString& alternative);

/// Index of the current interface language (0 until a language is set).
int GetUILanguage();

/// Code of a language ("de_DE"); kCurrentLanguage means the current one; an
/// index outside the table gives "en_GB".
wxString GetLanguageCode(int index);

/// Native name of a language as shown in the language menu, cached like the
/// translations (valid until the language changes); the English name when the
/// native name does not convert. Same index rules as GetLanguageCode.
const wchar_t* GetLanguageName(int index);

/// An HTML head element declaring the UTF-8 character set, for HTML pages
/// made of catalogue texts.
wxString GetLanguageCharsetTag();

/// True for the languages whose first two code letters (ignoring case) are
/// "ja", "zh", "ko", "th" or "ar".
bool GetLanguageGroupOfCode(const wxString& code);
/// GetLanguageGroupOfCode of the code of a language (GetLanguageCode rules).
bool GetLanguageGroup(int index);

/// Index of the first language whose code equals `code` ignoring case, else
/// of the first whose code has the same first two letters ("en_US" finds
/// "en_GB"); otherwise 0 when `englishIfMissing` is set, else -1.
int FindLanguageIndex(const wxString& code, bool englishIfMissing);

/// Chooses the interface language at start-up and returns its index. An empty
/// code means the stored setting, or the system's language when nothing (or
/// "EN_US") is stored. An unknown code leaves English current and makes no
/// toolkit locale (result 0).
int InitUILanguage(const wxString& code);

/// Makes a language current (an index outside the table counts as 0), empties
/// the translation cache and replaces the toolkit locale and the translation
/// of the toolkit's own texts. -1 only releases the toolkit locale and the
/// toolkit's translations (program exit).
void SetUILanguage(int index);

/// Converts every translation of a language into the cache; false as soon as
/// one is not valid UTF-8.
bool CheckLanguageDisplayable(int index);
