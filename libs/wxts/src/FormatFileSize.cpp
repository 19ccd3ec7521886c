// Byte counts with a binary unit word.
#include "wxts/FormatFileSize.h"

#include "wxts/FormatNumber.h"
#include "wxts/Translate.h"

namespace
{

// Each word is passed to Translate as a literal, so that the catalogue check
// finds it.
wxString UnitWord(int step)
{
    switch (step)
    {
    case 0:
        return Translate(L"bytes");
    case 1:
        return Translate(L"KB");
    case 2:
        return Translate(L"MB");
    case 3:
        return Translate(L"GB");
    default:
        return Translate(L"TB");
    }
}

} // namespace

wxString FormatFileSize(uint64_t bytes)
{
    int step = 0;
    double value = static_cast<double>(bytes);
    while (step < 4 && value >= 1024.0)
    {
        value /= 1024.0;
        ++step;
    }
    return wxString::Format("%s %s", FormatNumber(0, 0, 2, value), UnitWord(step));
}
