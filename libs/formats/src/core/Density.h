// Conversion between the density units of the format layer (dots per inch and
// per centimetre); mirrors the application's unit conversion rule.
#pragma once

// The source unit counts as given when it is 8, 9 or 10, else as 8 (dpi); when
// the target differs, a dpi value is divided by 2.54 and a dpcm value
// multiplied by it.
inline double ConvertDensityUnit(int from, int to, double value)
{
    if (from < 8 || from > 10)
        from = 8;
    if (to == from)
        return value;
    return from == 8 ? value / 2.54 : value * 2.54;
}
