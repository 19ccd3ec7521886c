// The lookup of interface texts in the current interface language, as the
// translation service declares it.
#pragma once

const wchar_t* Translate(const wchar_t* text);
