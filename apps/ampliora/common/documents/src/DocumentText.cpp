// The text forms of a document: the per-image command line and the size and
// method descriptions shown with resize profiles.
#include "documents/FilterDoc.h"

#include "common/CommandLineText.h"
#include "common/Filter.h"
#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "wxts/FormatNumber.h"
#include "wxts/Translate.h"

namespace
{

// The document's file below the root folder ("2020/beach.jpg"); the full
// path for a file outside it, which no relative form can name.
wxString RelativeToRoot(const wxFileName& file, const wxFileName& root)
{
    const wxArrayString fileDirs = file.GetDirs(), rootDirs = root.GetDirs();
    // A file with fewer directories than the root cannot lie below it, and this check also keeps
    // the index in the loop below within fileDirs.
    if (file.GetVolume() != root.GetVolume() || fileDirs.size() < rootDirs.size())
        return file.GetFullPath();
    for (size_t i = 0; i < rootDirs.size(); ++i)
        if (fileDirs[i] != rootDirs[i])
            return file.GetFullPath();
    wxString relative;
    // Only the directories beyond the root's own count are left. With the root /photos,
    // /photos/2020/beach.jpg gives "2020" with a separator and then the name; a file directly in
    // the root gives its name alone.
    for (size_t i = rootDirs.size(); i < fileDirs.size(); ++i)
        relative += fileDirs[i] + wxFileName::GetPathSeparator();
    return relative + file.GetFullName();
}

wxString ShownNumber(double value, int unit)
{
    return FormatNumber(0, 0, unit == kUnitPixels ? 0 : 2, value);
}

bool IsPrintField(int field)
{
    return field == kFieldPrintWidth || field == kFieldPrintHeight;
}

} // namespace

// Joins the parts in a fixed order: input file, image operations, size options, method. Without a
// usable root folder the input is the full path, so the line does not depend on any folder.
wxString FilterDoc::GetCommandLine()
{
    wxString line;
    const wxFileName file(GetFilename());
    if (rootFolder.IsOk() && !rootFolder.GetPath().empty())
    {
        line += "--rootdir=" + QuoteCommandLineArgument(rootFolder.GetPath(wxPATH_GET_VOLUME)) + " ";
        line += "-i " + QuoteCommandLineArgument(RelativeToRoot(file, rootFolder)) + " ";
    }
    else
        line += "-i " + QuoteCommandLineArgument(file.GetFullPath()) + " ";
    line += GetImage().GetOperations().ToText();
    line += ToText();
    if (m_method)
        line += m_method->GetCommandLineText();
    // The parts bring their own trailing space as separator, so the last one leaves a space to
    // remove.
    line.Trim(true);
    return line;
}

// Finds the value to show for one side: its own pixel field, then its own print field, then a
// value derived from the other side. The field output tells which one supplied it. On false the
// outputs hold nothing usable, since unit may already have been written.
bool FilterDoc::GetDimensionValue(bool horizontal, double& value, int& unit, int& field)
{
    const int pixelField = horizontal ? kFieldWidth : kFieldHeight;
    const int printField = pixelField + 2;
    for (int own : {pixelField, printField})
        if (IsSet(own))
        {
            value = GetValue(own);
            unit = GetUnit(own);
            field = own;
            return true;
        }
    // The other dimension's absolute value decides the unit of the derived one.
    for (int other : {GetPairedSizeField(pixelField), GetPairedSizeField(printField)})
    {
        // A percentage on the other side names no absolute unit in which this side could be
        // expressed.
        if (!IsSet(other) || IsPercentUnit(GetUnit(other)))
            continue;
        // The pair of the other field is this side's field of the same kind. With only a print
        // height in cm set, the width is reported as a print width in cm.
        const int own = GetPairedSizeField(other);
        unit = GetUnit(other);
        double w = 0, h = 0;
        const bool sized =
            IsPrintField(own) ? GetOutputPrintSize(w, unit, h, unit) : GetOutputDimensions(w, unit, h, unit);
        if (!sized)
            return false;
        value = horizontal ? w : h;
        field = own;
        return true;
    }
    return false;
}

wxString FilterDoc::GetDimensionText(bool horizontal, bool withUnit)
{
    double value = 0;
    int unit = kUnitNone, field = 0;
    if (!GetDimensionValue(horizontal, value, unit, field))
        return wxString();
    const wxString number = ShownNumber(value, unit);
    if (!withUnit)
        return number;
    if (IsPercentUnit(unit))
        return number + "%";
    return number + " " + MakeUnitName(unit, false);
}

// Builds the text in three steps: the sides, the horizontal resolution after "@", and the scale in
// brackets when no percentage has been written yet.
wxString FilterDoc::GetSizeDescription()
{
    double w = 0, h = 0;
    int wUnit = kUnitNone, hUnit = kUnitNone, field = 0;
    const bool hasWidth = GetDimensionValue(true, w, wUnit, field);
    const bool hasHeight = GetDimensionValue(false, h, hUnit, field);
    wxString text;
    // With a common unit the suffix is written once, after the height, except that percent and
    // inch follow both numbers.
    if (hasWidth && hasHeight && wUnit == hUnit)
    {
        const bool suffixAfterWidth = IsPercentUnit(wUnit) || wUnit == kUnitInch;
        text = ShownNumber(w, wUnit) + (suffixAfterWidth ? MakeUnitSuffix(wUnit) : wxString()) + " x " +
               ShownNumber(h, hUnit) + MakeUnitSuffix(hUnit);
    }
    else
    {
        // With different units each side carries its own; a side without a value is left out
        // together with the "x".
        const wxString width = GetDimensionText(true, true), height = GetDimensionText(false, true);
        text = width + (!width.empty() && !height.empty() ? " x " : "") + height;
    }
    if (IsSet(kFieldXResolution))
    {
        const int unit = GetUnit(kFieldXResolution);
        if (!text.empty())
            text += " @ ";
        text += FormatNumber(0, 0, 4, GetValue(kFieldXResolution)) + (IsPercentUnit(unit) ? "" : " ") +
                MakeUnitName(unit, true);
    }
    // Nothing set means the original size. The percent sign also keeps the next block from adding
    // a scale.
    if (text.empty())
        text = "100%";
    if (text.Find('%') == wxNOT_FOUND)
    {
        uint32_t outWidth = 0, outHeight = 0;
        // The scale is measured against the user crop before aspect fitting, so a crop narrowed to
        // the output aspect can show two different percentages.
        const wxSize full = GetImage().GetFullSize();
        if (GetOutputPixelSize(outWidth, outHeight) && full.x > 0 && full.y > 0)
        {
            // The formatted texts are compared, not the numbers, so sides that look equal share
            // one figure. An output of 1500 x 1000 from 3000 x 2000 gives " (50%)".
            const wxString px = FormatNumber(0, 0, 2, ToPercent(full.x, outWidth));
            const wxString py = FormatNumber(0, 0, 2, ToPercent(full.y, outHeight));
            text += px == py ? " (" + px + "%)" : " (" + px + "% x " + py + "%)";
        }
    }
    return text;
}

wxString FilterDoc::GetMethodDescription() const
{
    if (!m_method)
        return wxString();
    // The first shown preset whose values equal the method's names it; only a method matching none
    // is spelled out setting by setting.
    for (const amMethodPreset* preset : GetShownPresets(*m_method))
        if (m_method->Equals(preset->values))
            return m_method->GetName() + " (" + preset->GetDisplayName() + ")";
    wxString text = m_method->GetName() + "(";
    // Descriptors and method settings are matched by index, so the loop stops at the shorter of
    // the two.
    const auto& rows = GetSettingDescriptors(m_method->registryIndex);
    for (size_t i = 0; i < rows.size() && i < m_method->GetCount(); ++i)
    {
        const FilterSettingInfo& info = *rows[i];
        const bool enabled = m_method->IsEnabled(i) != 0;
        wxString shown;
        if (info.type == kSettingNumber && enabled)
            shown = FormatNumber(0, 0, 2, m_method->GetValue(i));
        else if (info.type == kSettingYesNo && enabled)
            shown = m_method->IsSwitchOn(i) ? Translate(L"Yes") : Translate(L"No");
        else if (info.type == kSettingSwitch && !enabled)
            shown = Translate(L"Yes");
        else
            continue;
        text += wxString(info.key) + ":" + shown + ", ";
    }
    // Removes the separator after the last setting. When no setting was listed, the text ends as
    // "()".
    if (text.EndsWith(", "))
        text.RemoveLast(2);
    return text + ")";
}
