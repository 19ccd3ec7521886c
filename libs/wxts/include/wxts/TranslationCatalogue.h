// Read access to the built-in interface-text catalogue, for the toolkit's
// translation hook and for checks of the catalogue itself.
#pragma once

#include <cstddef>

/// Number of English keys in the catalogue.
std::size_t CatalogueKeyCount();

/// The UTF-8 text of key `key` (sorted by code point) in `language`; language 0
/// gives the English key. nullptr when the language has no translation of the
/// key, or when `key` or `language` is out of range.
const char* CatalogueText(std::size_t key, int language);

/// The language code that names column `language` of the catalogue's data
/// file; nullptr outside 0..kLanguageCount-1.
const char* CatalogueLanguageCode(int language);
