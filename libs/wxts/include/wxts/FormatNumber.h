// Number texts of size fields and settings: FormatNumber for texts shown to
// the user (the locale's decimal separator), FormatNumberC for machine texts
// ('.' in every locale).
#pragma once

#include <wx/string.h>

// The value printed with maxDecimals decimals after a nudge of 1e-12 away
// from zero (values closer to zero print as 0); trailing zeros are removed
// down to minDecimals decimals, with the separator when none remains; the
// integer part is padded with '0' to minIntDigits digits; a '-' leads a
// negative value, no '+' is written. Counts are clamped to 0..100 (minDecimals
// to maxDecimals). Any finite magnitude gives its full text; NaN and
// infinities give an empty text.
wxString FormatNumber(int minIntDigits, int minDecimals, int maxDecimals, double value);
wxString FormatNumberC(int minIntDigits, int minDecimals, int maxDecimals, double value);

// Reads a whole text (blanks around it allowed) as a finite number, in the C
// form first, then in the current locale's. False (value unchanged) when
// neither reads it.
bool StringToDouble(const wxString& text, double& value);
