// The text form of filter parameter values: one "name=value" line each.
#include "gfxlib/FilterParams.h"

#include "FilterParamsPrivate.h"

#include <charconv>
#include <cstring>

namespace
{

// Writes parameters as "name=value" lines. ToText selects the parameters, escapes their names and
// appends what ValueToText makes of each value according to its type. Escape puts a backslash
// before '=', ';', '|' and the backslash itself and turns a newline into a backslash and n, so
// that an escaped name or text stays on one line; null gives an empty string.
String Escape(const char* text)
{
    String out;
    for (const char* p = text; p && *p; ++p)
    {
        if (*p == '\n')
        {
            out += "\\n";
            continue;
        }
        if (*p == '=' || *p == ';' || *p == '|' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out;
}

String Decimal(int64_t value)
{
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return String(buffer, result.ptr - buffer);
}

String Hex(uint32_t value)
{
    String digits;
    digits.FromHex(value, true);
    return "#" + digits;
}

bool InList(const char* list, const String& name)
{
    // Splitting first makes the name match a whole entry, not a part of one.
    Strings names;
    names.Split(list, "|");
    return names.Find(name.c_str(), 0, false) >= 0;
}

} // namespace

String FilterParams::ValueToText(int index) const
{
    switch (GetType(index))
    {
    case kParamInt:
    case kParamPct:
    case kParamBool:
    case kParamSeed:
    case kParamAngle:
        // Scale 0 leaves the value unscaled but normalised, so an angle of -90 is written as 270.
        // Seeds of 2^31 and above come out negative.
        return Decimal(GetInt(index, 0));
    case kParamOpt:
    {
        // The stored index is used directly, without the min and max that GetInt would apply.
        const int32_t item = ReadInt32(index, kParamOpt);
        Strings items;
        items.Split(GetAttribute(index, "items", "").c_str(), "|");
        // An index outside the item list has no name: it is written as the number.
        if (item >= 0 && static_cast<uint64_t>(item) < items.Count())
            return Escape(items[item].c_str());
        return Decimal(item);
    }
    case kParamColor:
        return Hex(static_cast<uint32_t>(ReadInt32(index, kParamColor)));
    case kParamDouble:
    {
        const uint8_t* p = ValueAt(index, kParamDouble, 8);
        if (!p)
            return String();
        double v;
        // The stored double is written without the clamping GetDouble does.
        std::memcpy(&v, p, sizeof v);
        String text;
        return text.FormatNumber(".0.7", v);
    }
    case kParamPos:
    {
        const uint8_t* p = ValueAt(index, kParamPos, 8);
        if (!p)
            return String();
        uint32_t xy[2];
        std::memcpy(xy, p, sizeof xy);
        // These are fractions of 65536, not pixels: the centre is "32768|32768".
        return Decimal(xy[0]) + "|" + Decimal(xy[1]);
    }
    case kParamFont:
    {
        FilterFontRecord font;
        if (!GetFont(index, font))
            return String();
        return "FONTv1|" + font.face + "|" + Decimal(font.size) + "|" + Hex(font.color) + "|" +
               Hex(font.color2) + "|" + Hex(font.color3);
    }
    case kParamText:
        return Escape(GetText(index).c_str());
    case kParamAspectRatio:
        // Escaping also covers the bar within the aspect text, so a ratio of 1.5 in mode 2 ends in
        // "\|L".
        return Escape(AspectText(GetAspectRatio(index)).c_str());
    case kParamHistogram:
    {
        const uint8_t* p = ValueAt(index, kParamHistogram, 16);
        if (!p)
            return String();
        int32_t v[4];
        std::memcpy(v, p, sizeof v);
        return Decimal(v[0]) + "|" + Decimal(v[1]) + "|" + Decimal(v[2]) + "|" + Decimal(v[3]);
    }
    default:
        return String();
    }
}

String FilterParams::ToText(const char* include, const char* exclude) const
{
    String text;
    bool first = true;
    for (int i = 0; i < GetCount(); ++i)
    {
        if (m_types[i] == kParamGuiLabel)
            continue;
        // A null include list admits every name, and a name in both lists is left out.
        if (include && !InList(include, m_names[i]))
            continue;
        if (exclude && InList(exclude, m_names[i]))
            continue;
        // The newline goes before each line but the first, so the text has none at its end.
        if (!first)
            text += '\n';
        first = false;
        text += Escape(m_names[i].c_str());
        text += '=';
        text += ValueToText(i);
    }
    return text;
}
