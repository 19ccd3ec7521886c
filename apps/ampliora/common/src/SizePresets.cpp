// The process-wide size-preset list, its lookup by name and the menu labels.
#include "common/SizePresets.h"

#include "SizePresetTable.h"
#include "common/SizeValue.h"
#include "tessary/PtrList.h"
#include "wxts/Translate.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

namespace
{

// Deletes what is left at exit, so that an application that never cleared
// the list leaves nothing behind.
class PresetList : public DynList<Dimension>
{
public:
    ~PresetList() override { DeleteAll(); }
};

// The list is built on the first call, so code that runs during static initialisation can use it
// too.
PresetList& Presets()
{
    static PresetList list;
    return list;
}

// A leading sign stays out of the translation lookup: a name like "+Large" looks up "Large" and
// gets its "+" put back afterwards.
wxString RowName(const SizePresetRow& row)
{
    const wxString name = wxString::FromUTF8(row.name);
    if (!row.translate)
        return name;
    if (name.StartsWith("+") || name.StartsWith("-"))
        return name.Left(1) + Translate(name.Mid(1));
    return Translate(name);
}

bool IsAsciiAlnum(wxUniChar c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Letters and digits only, ASCII letters lower-cased; characters beyond ASCII
// count as letters and are kept as they are.
wxString NormalizePresetName(const wxString& name)
{
    // For example "A4 (Wide)" becomes "a4wide", so spacing, punctuation and ASCII case play no
    // part in a lookup.
    wxString out;
    out.reserve(name.length());
    for (wxUniChar c : name)
    {
        if (c >= 'A' && c <= 'Z')
            out += wxUniChar(c.GetValue() - 'A' + 'a');
        else if (IsAsciiAlnum(c) || c.GetValue() >= 0x80)
            out += c;
    }
    return out;
}

} // namespace

// A null table selects the built-in rows and ignores the count passed in. Rows are appended, so a
// rebuild needs ClearSizePresets first: doubled names would leave FindSizePreset no single match
// for a shortened name.
void BuildSizePresets(const SizePresetRow* table, size_t count)
{
    if (!table)
    {
        table = kBuiltInSizePresets;
        count = kBuiltInSizePresetCount;
    }
    for (size_t i = 0; i < count; ++i)
        Presets().Add(new Dimension(RowName(table[i]), table[i].width, table[i].height, table[i].unit));
}

void ClearSizePresets()
{
    // Pointers handed out earlier by GetSizePreset or FindSizePreset are invalid after this.
    Presets().DeleteAll();
}

size_t GetSizePresetCount()
{
    return Presets().Count();
}

const Dimension* GetSizePreset(size_t index)
{
    return Presets().Item(index);
}

const Dimension* FindSizePreset(const wxString& text)
{
    const wxString wanted = NormalizePresetName(text);
    // Text made only of punctuation or blanks normalises to nothing, and every name begins with
    // the empty string.
    if (wanted.empty())
        return nullptr;
    // Kept in list order, so that names[i] belongs to Item(i) in the search below.
    std::vector<wxString> names;
    names.reserve(Presets().Count());
    size_t longest = 0;
    for (const Dimension* preset : Presets())
    {
        names.push_back(NormalizePresetName(preset->GetName()));
        if (names.back() == wanted)
            return preset;
        longest = std::max(longest, names.back().length());
    }
    // Tries names that are k characters longer than the text, shortest first. With "Letter" and
    // "Letterhead" in the list, "let" finds "Letter" at k = 3 and never reaches k = 7. Several
    // matches of one length decide nothing, and the search goes on to longer names.
    for (size_t k = 1; wanted.length() + k <= longest; ++k)
    {
        const Dimension* found = nullptr;
        int matches = 0;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i].length() == wanted.length() + k && names[i].StartsWith(wanted))
            {
                found = Presets().Item(i);
                ++matches;
            }
        if (matches == 1)
            return found;
    }
    return nullptr;
}

wxString Dimension::GetLabel() const
{
    wxString label;
    if (!m_name.empty())
        label = m_name + ", ";
    if (IsPercentUnit(m_unit))
        return label + FormatMixedFraction(m_width) + MakeUnitSuffix(m_unit);

    label += wxString::Format("%s x %s %s", FormatMixedFraction(m_width), FormatMixedFraction(m_height),
                              MakeUnitName(m_unit, false));
    if (m_unit != kUnitPixels)
        return label;
    // The casts drop fractions of a pixel. 1920 x 1080 has the divisor 120 and gives 16:9.
    const int64_t w = static_cast<int64_t>(m_width);
    const int64_t h = static_cast<int64_t>(m_height);
    const int64_t g = std::gcd(w, h);
    if (w <= 0 || h <= 0 || g == 0)
        return label;
    int64_t a = w / g;
    int64_t b = h / g;
    // Shows 8:5 in its familiar form: 1920 x 1200 reduces to 8:5 and is labelled 16:10.
    if (b == 5)
    {
        a *= 2;
        b *= 2;
    }
    bool approximate = false;
    if (a > 16)
    {
        // Integer division cuts the quotient to two decimals. 1366 x 768 reduces to 683:384, q is
        // 177 and the label says about 16:9; 1024 x 600 reduces to 128:75, q is 170 and gives
        // about 17:10. Other ratios stay as reduced.
        const int64_t q = a * 100 / b;
        if (q == 177)
        {
            a = 16;
            b = 9;
            approximate = true;
        }
        else if (q == 170)
        {
            a = 17;
            b = 10;
            approximate = true;
        }
    }
    const wxString ratio = wxString::Format("%s%d:%d", approximate ? wxString(L" \u2248") : wxString(),
                                            static_cast<int>(a), static_cast<int>(b));
    return label + wxString::Format(" (%s)", ratio);
}
