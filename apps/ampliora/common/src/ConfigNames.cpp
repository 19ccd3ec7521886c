// Percent-escaping of configuration path components.
#include "common/ConfigNames.h"

namespace {

// Turns a name into a single configuration path component and back. Separators, control
// characters, a leading dot and the percent sign itself become % and two hex digits; escaping the
// percent sign too is what makes the way back unambiguous.
bool NeedsEscape(wxUniChar c, bool first)
{
    const auto v = c.GetValue();
    return v == '%' || v == '/' || v == '\\' || v < 0x20 || v == 0x7F || (first && v == '.');
}

int HexValue(wxUniChar c)
{
    const auto v = c.GetValue();
    if (v >= '0' && v <= '9')
        return int(v - '0');
    if (v >= 'A' && v <= 'F')
        return int(v - 'A' + 10);
    if (v >= 'a' && v <= 'f')
        return int(v - 'a' + 10);
    return -1;
}

} // namespace

wxString EscapeConfigName(const wxString& name)
{
    wxString out;
    bool first = true;
    for (wxUniChar c : name)
    {
        // For example .a/b becomes %2Ea%2Fb, while the dot in a.b stays.
        if (NeedsEscape(c, first))
            out += wxString::Format("%%%02X", unsigned(c.GetValue()));
        else
            out += c;
        first = false;
    }
    return out;
}

wxString UnescapeConfigName(const wxString& stored)
{
    wxString out;
    for (size_t i = 0; i < stored.length(); ++i)
    {
        // Both digits must be present and valid: %2F gives 2 * 16 + 15 = 47, a slash, while 5% and
        // %zz are copied unchanged.
        if (stored[i] == '%' && i + 2 < stored.length())
        {
            const int hi = HexValue(stored[i + 1]), lo = HexValue(stored[i + 2]);
            if (hi >= 0 && lo >= 0)
            {
                out += wxUniChar(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += stored[i];
    }
    return out;
}
