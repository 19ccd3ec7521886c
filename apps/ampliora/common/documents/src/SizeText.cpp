// The size text: the size options of the per-image command line, written
// and read back through the toolkit's command-line parser.
#include "documents/amSizeSettings.h"

#include "common/CommandLineText.h"
#include "common/SizeValue.h"
#include "wxts/FormatNumber.h"

#include <wx/cmdline.h>

#include <vector>

namespace
{

const char* const kSizeKeys[kSizeValueCount] = {"w", "h", "printw", "printh", "res", "res"};

void AddSizeOptions(wxCmdLineParser& parser)
{
    parser.SetSwitchChars("-");
    parser.AddOption("w", "width",
                     "Pixel width of output image (By default in pixels, append a % for pixel-percentage)");
    parser.AddOption("h", "height",
                     "Pixel height of output image (By default in pixels, append a % for pixel-percentage)");
    parser.AddOption("printw", "printwidth", "Printing width of output file");
    parser.AddOption("printh", "printheight", "Printing height of output file");
    parser.AddOption("res", "resolution", "Resolution of the image in DPI");
}

// Every value given to the option, in order. The parser keeps only the last
// one, so each argument (with the next one when it needs it) is parsed on its
// own under the same option table and rules.
std::vector<wxString> AllValues(const wxArrayString& args, const char* option)
{
    std::vector<wxString> values;
    for (size_t k = 0; k < args.size();)
    {
        size_t used = 0;
        wxString value;
        for (size_t n = 1; n <= 2 && !used && k + n <= args.size(); ++n)
        {
            wxCmdLineParser single;
            AddSizeOptions(single);
            wxArrayString part;
            for (size_t i = k; i < k + n; ++i)
                part.push_back(args[i]);
            if (ParseArgumentsQuietly(single, part) == 0)
            {
                used = n;
                if (single.Found(option, &value))
                    values.push_back(value);
            }
        }
        k += used ? used : 1;
    }
    return values;
}

} // namespace

wxString amSizeSettings::ToText() const
{
    wxString text;
    for (int i = 0; i < kSizeValueCount; ++i)
    {
        if (!IsSet(i))
            continue;
        const int decimals = m_unit[i] == kUnitPixels ? 0 : 4;
        text += wxString("-") + kSizeKeys[i] + " " + FormatNumberC(0, 0, decimals, m_value[i]) +
                MakeUnitName(m_unit[i], true) + " ";
    }
    return text;
}

void amSizeSettings::FromText(const wxString& text, int flags)
{
    const wxArrayString args = SplitCommandLine(text);
    wxCmdLineParser parser;
    AddSizeOptions(parser);
    if (ParseArgumentsQuietly(parser, args) != 0)
        return;
    // Each option in turn; a value that does not read ends the reading. A
    // width or height in a print unit is a print size.
    struct Option
    {
        const char* name;
        int context;
        int field;
        void (amSizeSettings::*setPrint)(int, double);
    };
    const Option options[] = {
        {"w", kPixelSizeContext, kFieldWidth, &amSizeSettings::SetPrintWidth},
        {"h", kPixelSizeContext, kFieldHeight, &amSizeSettings::SetPrintHeight},
        {"printw", kPrintSizeContext, kFieldPrintWidth, &amSizeSettings::SetPrintWidth},
        {"printh", kPrintSizeContext, kFieldPrintHeight, &amSizeSettings::SetPrintHeight},
    };
    for (const Option& o : options)
    {
        wxString given;
        if (!parser.Found(o.name, &given))
            continue;
        double value = 0;
        int unit = kUnitNone;
        if (ParseSizeValue(given, value, unit, o.context, flags) != 0)
            return;
        if (o.context == kPrintSizeContext || GetUnitKind(unit) == kPrintUnitKind)
            (this->*o.setPrint)(unit, value);
        else
            SetValue(o.field, unit, value);
    }
    if (!IsSet(kFieldHeight) && !IsSet(kFieldPrintHeight))
        SetSizeMode(kSizeModeHeightFollows);
    else
        SetSizeMode(IsSet(kFieldWidth) || IsSet(kFieldPrintWidth) ? kSizeModeStretch : kSizeModeWidthFollows);
    // The horizontal resolution is written first and the vertical one, when
    // set, as a second "res".
    if (!parser.Found("res"))
        return;
    const std::vector<wxString> resolutions = AllValues(args, "res");
    for (size_t i = 0; i < resolutions.size() && i < 2; ++i)
    {
        double value = 0;
        int unit = kUnitNone;
        if (ParseResolutionValue(resolutions[i], value, unit, flags) != 0)
            return;
        SetValue(int(kFieldXResolution + i), unit, value);
    }
}
