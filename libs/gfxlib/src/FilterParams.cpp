// FilterParams: the parameter text grammar, the value block and the typed
// getters and setters.
#include "gfxlib/FilterParams.h"

#include "FilterParamsPrivate.h"
#include "TextViews.h"

#include "tessary/Hash.h"
#include "tessary/IxaThreadLock.h"
#include "tessary/RandomGen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace
{

// Turns a description text into typed parameters and keeps their current values in one packed byte
// block. SetDescription parses the text into parallel lists of types, names and attributes, then
// fills the block with the text itself, its terminating zero and one default value per
// declaration, in order. No offsets are stored: ValueOffset finds a value by adding up the sizes
// before it, and ValueAt checks type and size before handing out a pointer. Ranges and scaling are
// applied on reading, so the block holds raw values.
constexpr size_t npos = static_cast<size_t>(-1);

// Parse casts the position in this list to FilterParamType, so the order here must match the enum.
constexpr std::array<const char*, 14> kTypeWords = {"int",  "pct",         "bool",      "seed",     "angle",
                                                    "opt",  "color",       "double",    "pos",      "font",
                                                    "text", "aspectratio", "histogram", "gui_label"};

constexpr uint32_t kFontVersion = 1;
// Positions are fractions of 65536, so 0x8000 is the middle: GetPos turns it into 320 for a width
// of 640.
constexpr int32_t kPosCentre = 0x8000;

bool IsIntegerType(FilterParamType t)
{
    // The range test needs int, pct, bool, seed, angle, opt and color to stay consecutive in the
    // enum; each of them is stored in four bytes.
    return t >= kParamInt && t <= kParamColor;
}

// Seeds come from one generator for the whole process, so that two instances
// of a filter kind get different ones.
uint32_t NextSeed()
{
    static IxaThreadLock lock;
    static RandomGen generator;
    IXA_LOCK_GUARD(lock);
    return generator.Next();
}

int32_t TruncateToInt32(double v)
{
    // NaN is the one value unequal to itself. It has to be caught here, since clamp would let it
    // through to an undefined cast.
    if (!(v == v))
        return 0;
    v = std::clamp(v, double(std::numeric_limits<int32_t>::min()),
                   double(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(v);
}

int32_t ClampToInt32(__int128 v)
{
    return static_cast<int32_t>(
        std::clamp<__int128>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

template <typename T> void AppendValue(std::vector<uint8_t>& block, T value)
{
    // Values are appended byte by byte in native order, without padding.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    block.insert(block.end(), bytes, bytes + sizeof(T));
}

void AppendText(std::vector<uint8_t>& block, const char* text)
{
    block.insert(block.end(), text, text + std::strlen(text) + 1);
}

template <typename T> T Load(const uint8_t* p)
{
    // A value can follow a text of any length, so p may be unaligned; copying the bytes avoids a
    // misaligned access.
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T> void Store(uint8_t* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

} // namespace

FilterAspectRatio ParseAspectText(const char* text)
{
    const std::string_view s(text ? text : "");
    const size_t bar = s.find('|');
    // For "1.5|L" the bar is at 3, the ratio text is "1.5" and the letter l selects mode 2.
    // Without a bar the whole text is the ratio and the mode is 0.
    const String ratioText = ToString(s.substr(0, bar));
    FilterAspectRatio result;
    result.ratio = ratioText.IsEmpty() ? 1.0 : ParseParamDouble(ratioText.c_str());
    const char letter = bar == std::string_view::npos || bar + 1 >= s.size() ? 0 : AsciiLower(s[bar + 1]);
    result.mode = letter == 'l' ? 2 : letter == 'p' ? 1 : 0;
    return result;
}

String AspectText(const FilterAspectRatio& aspect)
{
    String text;
    text.FormatNumber(".0.7", aspect.ratio);
    text += aspect.mode == 2 ? "|L" : aspect.mode == 1 ? "|P" : "|A";
    return text;
}

FilterParams::FilterParams(const char* text)
{
    SetDescription(text);
}

void FilterParams::Parse(const char* text)
{
    m_types.clear();
    m_names.Clear();
    m_attributeNames.clear();
    m_attributeValues.clear();
    m_text = text;

    // rest and item are views into m_text, which therefore must not change during the loop.
    std::string_view rest = TrimBlanks(m_text.c_str());
    while (!rest.empty())
    {
        const size_t cut = rest.find(';');
        const std::string_view item = TrimBlanks(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : TrimBlanks(rest.substr(cut + 1));

        // The first blank or '=' decides what an item is. "int Radius; min=1; max=10" declares one
        // int named Radius with two attributes, whereas a blank before the '=' makes the item a
        // declaration.
        const size_t sep = item.find_first_of(" =");
        if (sep == std::string_view::npos)
            continue;
        const String key = ToString(item.substr(0, sep)).Lower();
        const std::string_view value = TrimLeadingBlanks(item.substr(sep + 1));

        if (item[sep] == '=')
        {
            // An attribute before the first declaration has no owner and is dropped.
            if (!m_types.empty())
            {
                m_attributeNames.back().Add(key);
                m_attributeValues.back().Add(ToString(value));
            }
            continue;
        }
        // An unknown type word still takes up an index, but it has no bytes in the block.
        FilterParamType type = kParamUnknown;
        for (size_t i = 0; i < kTypeWords.size(); ++i)
            if (key == kTypeWords[i])
                type = static_cast<FilterParamType>(i);
        m_types.push_back(type);
        m_names.Add(ToString(value));
        // The attribute lists grow with each declaration, so that one index serves all four lists.
        m_attributeNames.emplace_back();
        m_attributeValues.emplace_back();
    }
}

void FilterParams::SetDescription(const char* text)
{
    Parse(text);
    // The block starts with the description, so GetHash covers it along with the values, and
    // ValueOffset has to skip it.
    m_block.clear();
    AppendText(m_block, m_text.c_str());
    for (int i = 0; i < GetCount(); ++i)
        AppendDefault(i);
}

void FilterParams::AppendDefault(int i)
{
    // What is written for a type here must have exactly the size that ValueSize reports, or the
    // offsets of all later values shift.
    switch (m_types[i])
    {
    case kParamInt:
    case kParamPct:
    case kParamBool:
    case kParamAngle:
    case kParamOpt:
    case kParamColor:
        AppendValue(m_block, GetAttributeInt(i, "def", 0));
        break;
    case kParamSeed:
        // A seed ignores "def" and is drawn anew each time the description is set, even to the
        // same text.
        AppendValue(m_block, NextSeed());
        break;
    case kParamDouble:
        AppendValue(m_block, GetAttributeDouble(i, "def", 0));
        break;
    case kParamPos:
    {
        const IntPoint p = GetAttributePos(i, "def", IntPoint(kPosCentre, kPosCentre));
        AppendValue(m_block, static_cast<uint32_t>(p.x));
        AppendValue(m_block, static_cast<uint32_t>(p.y));
        break;
    }
    case kParamFont:
        // A font is its version, the face with its zero, the size and three colours. The default
        // takes 4 + 6 + 4 + 12 = 26 bytes.
        AppendValue(m_block, kFontVersion);
        AppendText(m_block, "Arial");
        AppendValue(m_block, int32_t(25));
        AppendValue(m_block, static_cast<uint32_t>(GetAttributeInt(i, "color", 0xFFFFFF)));
        AppendValue(m_block, uint32_t(0));
        AppendValue(m_block, uint32_t(0));
        break;
    case kParamText:
        AppendText(m_block, GetAttribute(i, "def", "Text").c_str());
        break;
    case kParamAspectRatio:
    {
        const FilterAspectRatio aspect = ParseAspectText(GetAttribute(i, "def", "1.0|A").c_str());
        AppendValue(m_block, aspect.ratio);
        AppendValue(m_block, aspect.mode);
        break;
    }
    case kParamHistogram:
        // The leading 1 is what GetHistogram checks for; the other three numbers are the values it
        // returns.
        for (int32_t v : {1, 0, 128, 255})
            AppendValue(m_block, v);
        break;
    case kParamGuiLabel:
    case kParamUnknown:
        break;
    }
}

size_t FilterParams::ValueSize(int index, size_t offset) const
{
    const size_t available = offset <= m_block.size() ? m_block.size() - offset : 0;
    const uint8_t* p = m_block.data() + offset;
    // Counts from p up to and including the zero, wherever the search starts; npos means that no
    // zero was found within the block.
    auto textSize = [&](size_t from) -> size_t
    {
        if (from > available)
            return npos;
        const void* nul = std::memchr(p + from, 0, available - from);
        return nul ? static_cast<const uint8_t*>(nul) - p + 1 : npos;
    };
    size_t size = 0;
    switch (m_types[index])
    {
    case kParamInt:
    case kParamPct:
    case kParamBool:
    case kParamSeed:
    case kParamAngle:
    case kParamOpt:
    case kParamColor:
        size = 4;
        break;
    case kParamDouble:
    case kParamPos:
        size = 8;
        break;
    case kParamAspectRatio:
        size = 12;
        break;
    case kParamHistogram:
        size = 16;
        break;
    case kParamText:
        return textSize(0);
    case kParamFont:
    {
        if (available < 4)
            return npos;
        // A font of another version counts as its version number alone, and GetFont refuses it.
        if (Load<uint32_t>(p) != kFontVersion)
            return 4;
        // The result already includes the four version bytes: for "Arial" it is 10, and the size
        // and three colours bring it to 26.
        const size_t face = textSize(4);
        size = face == npos ? npos : face + 16;
        break;
    }
    case kParamGuiLabel:
    case kParamUnknown:
        return 0;
    }
    // A value cut off by the end of the block gives npos, which ValueOffset and ValueAt treat as
    // not found.
    return size <= available ? size : npos;
}

size_t FilterParams::ValueOffset(int index) const
{
    const void* nul = std::memchr(m_block.data(), 0, m_block.size());
    if (!nul)
        return npos;
    size_t offset = static_cast<const uint8_t*>(nul) - m_block.data() + 1;
    // Texts and fonts vary in length, so the sizes have to be added up on each call. After a
    // 9-character description, an int and a double, the third value is at 10 + 4 + 8 = 22.
    for (int i = 0; i < index; ++i)
    {
        const size_t size = ValueSize(i, offset);
        if (size == npos)
            return npos;
        offset += size;
    }
    return offset;
}

const uint8_t* FilterParams::ValueAt(int index, FilterParamType type, size_t bytes) const
{
    // The type has to match exactly, so a caller cannot read one kind of value as another. A
    // returned pointer holds until SetText or SetDescription rebuilds the block.
    if (!IsValid(index) || m_types[index] != type)
        return nullptr;
    const size_t offset = ValueOffset(index);
    if (offset == npos)
        return nullptr;
    const size_t size = ValueSize(index, offset);
    return size != npos && size >= bytes ? m_block.data() + offset : nullptr;
}

uint8_t* FilterParams::ValueAt(int index, FilterParamType type, size_t bytes)
{
    // Casting const away is allowed because this overload is called on a non-const object.
    return const_cast<uint8_t*>(static_cast<const FilterParams*>(this)->ValueAt(index, type, bytes));
}

int32_t FilterParams::ReadInt32(int index, FilterParamType type, size_t at) const
{
    const uint8_t* p = ValueAt(index, type, at + 4);
    return p ? Load<int32_t>(p + at) : 0;
}

void FilterParams::WriteInt32(int index, FilterParamType type, int32_t value)
{
    if (uint8_t* p = ValueAt(index, type, 4))
        Store(p, value);
}

FilterParamType FilterParams::GetType(int index) const
{
    return IsValid(index) ? m_types[index] : kParamUnknown;
}

String FilterParams::GetName(int index) const
{
    return IsValid(index) ? m_names[index] : String();
}

int FilterParams::FindParam(const char* name) const
{
    const int64_t index = m_names.Find(name, 0, false);
    return index >= 0 ? static_cast<int>(index) : -1;
}

String FilterParams::GetAttribute(int index, const char* attribute, const char* def) const
{
    if (IsValid(index))
    {
        const int64_t at = m_attributeNames[index].Find(attribute, 0, false);
        if (at >= 0)
            return m_attributeValues[index][at];
    }
    return String(def);
}

int32_t FilterParams::GetAttributeInt(int index, const char* attribute, int32_t def) const
{
    const String text = GetAttribute(index, attribute, "");
    // An attribute that is present but empty counts as missing and gives the default.
    return text.IsEmpty() ? def : ParseParamInt(text.c_str());
}

double FilterParams::GetAttributeDouble(int index, const char* attribute, double def) const
{
    const String text = GetAttribute(index, attribute, "");
    return text.IsEmpty() ? def : ParseParamDouble(text.c_str());
}

IntPoint FilterParams::GetAttributePos(int index, const char* attribute, IntPoint def) const
{
    const String text = GetAttribute(index, attribute, "");
    if (text.IsEmpty())
        return def;
    const int64_t bar = text.Find('|');
    if (bar < 0)
    {
        // A single number sets both coordinates.
        const int32_t v = ParseParamInt(text.c_str());
        return IntPoint(v, v);
    }
    return IntPoint(ParseParamInt(text.Left(bar).c_str()), ParseParamInt(text.PtrAt(bar + 1)));
}

int32_t FilterParams::GetInt(int index, int32_t scale) const
{
    const FilterParamType type = GetType(index);
    const int32_t v = IsIntegerType(type) ? ReadInt32(index, type) : 0;
    switch (type)
    {
    case kParamInt:
    case kParamOpt:
    {
        const int32_t lo = GetAttributeInt(index, "min", 0);
        const int32_t hi = GetAttributeInt(index, "max", 100);
        // A max below min (written "max=-1") means: no bounds and no scaling.
        const int32_t clamped = hi >= lo ? std::clamp(v, lo, hi) : v;
        // Only kParamInt is scaled, from min..max to 0..scale. With min 10, max 110, value 60 and
        // scale 255 this is 50 * 255 / 100, truncated to 127. A range of zero width is left
        // unscaled, which avoids dividing by zero.
        if (type == kParamInt && scale != 0 && lo < hi)
            return ClampToInt32(__int128(int64_t(clamped) - lo) * scale / (int64_t(hi) - lo));
        return clamped;
    }
    case kParamPct:
    {
        const int32_t clamped = std::clamp(v, 0, 100);
        // 50 percent of a scale of 255 gives 127; the 64-bit product cannot overflow.
        return scale != 0 ? static_cast<int32_t>(int64_t(scale) * clamped / 100) : clamped;
    }
    case kParamBool:
        return v != 0 ? 1 : 0;
    case kParamAngle:
        // The remainder is negative for negative angles, so 360 is added before the second one:
        // -90 gives 270.
        return static_cast<int32_t>((int64_t(v) % 360 + 360) % 360);
    case kParamSeed:
    case kParamColor:
        return v;
    case kParamDouble:
        // GetDouble has already applied the range and the scale; the fraction is then cut towards
        // zero.
        return TruncateToInt32(GetDouble(index, scale));
    default:
        return 0;
    }
}

void FilterParams::SetInt(int index, int32_t value)
{
    const FilterParamType type = GetType(index);
    // The value is stored as given, since min and max apply on reading. Types other than the
    // integer ones and double are left alone.
    if (IsIntegerType(type))
        WriteInt32(index, type, value);
    else if (type == kParamDouble)
        SetDouble(index, value);
}

double FilterParams::GetDouble(int index, double scale) const
{
    const FilterParamType type = GetType(index);
    double v = 0, lo = 0, hi = 0;
    switch (type)
    {
    case kParamBool:
    case kParamSeed:
    case kParamOpt:
    case kParamColor:
        // These types have no range to map, so the scale is ignored.
        return GetInt(index, 0);
    case kParamInt:
        // Scale 0 asks GetInt for the clamped but unscaled value, so that scaling happens once,
        // below and without rounding.
        v = GetInt(index, 0);
        lo = GetAttributeInt(index, "min", 0);
        hi = GetAttributeInt(index, "max", 100);
        break;
    case kParamPct:
        v = GetInt(index, 0);
        hi = 100;
        break;
    case kParamAngle:
        v = GetInt(index, 0);
        hi = 360;
        break;
    case kParamDouble:
    {
        const uint8_t* p = ValueAt(index, type, 8);
        v = p ? Load<double>(p) : 0;
        lo = GetAttributeDouble(index, "min", 0);
        hi = GetAttributeDouble(index, "max", 1);
        // std::clamp needs lo <= hi; a max below min switches the bounds off, as in GetInt.
        if (hi >= lo)
            v = std::clamp(v, lo, hi);
        break;
    }
    default:
        return 0;
    }
    // A scale near zero means unscaled. Otherwise 0.25 in the range 0..1 with a scale of 200 gives
    // 50.
    if (std::fabs(scale) > 1e-8 && hi > lo)
        v = (v - lo) * scale / (hi - lo);
    return v;
}

void FilterParams::SetDouble(int index, double value)
{
    const FilterParamType type = GetType(index);
    if (type == kParamDouble)
    {
        if (uint8_t* p = ValueAt(index, type, 8))
            Store(p, value);
    }
    else if (IsIntegerType(type))
    {
        // Seeds and colours are unsigned: they saturate to 0..2^32-1, the others to the int32 range.
        const bool isUnsigned = type == kParamSeed || type == kParamColor;
        const double lo = isUnsigned ? 0.0 : double(std::numeric_limits<int32_t>::min());
        const double hi = isUnsigned ? double(std::numeric_limits<uint32_t>::max())
                                     : double(std::numeric_limits<int32_t>::max());
        const double clamped = value == value ? std::clamp(value, lo, hi) : 0.0;
        // The detour through int64 and uint32 keeps the low 32 bits: 4294967295 is stored as all
        // ones and so is -1. A direct cast to int32 would be undefined for large colours.
        WriteInt32(index, type, static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(clamped))));
    }
}

IntPoint FilterParams::GetPos(int index, int width, int height) const
{
    if (!IsValid(index))
        return IntPoint();
    IntPoint p = GetAttributePos(index, "def", IntPoint(kPosCentre, kPosCentre));
    // The cast to unsigned keeps fractions of 0x80000000 and above from turning negative when
    // widened.
    int64_t x = static_cast<uint32_t>(p.x), y = static_cast<uint32_t>(p.y);
    if (const uint8_t* v = ValueAt(index, kParamPos, 8))
    {
        x = Load<uint32_t>(v);
        y = Load<uint32_t>(v + 4);
    }
    // A zero width or height returns that coordinate as the raw fraction.
    if (width != 0)
        x = (int64_t(width) * x) >> 16;
    if (height != 0)
        y = (int64_t(height) * y) >> 16;
    return IntPoint(static_cast<int32_t>(x), static_cast<int32_t>(y));
}

void FilterParams::SetPos(int index, uint32_t x, uint32_t y)
{
    if (uint8_t* p = ValueAt(index, kParamPos, 8))
    {
        Store(p, x);
        Store(p + 4, y);
    }
}

String FilterParams::GetText(int index) const
{
    if (!IsValid(index))
        return String();
    // Parameters that are not text have no text in the block, so their "def" attribute answers
    // instead, or "Text" without one.
    if (m_types[index] != kParamText)
        return GetAttribute(index, "def", "Text");
    const uint8_t* p = ValueAt(index, kParamText, 1);
    return p ? String(reinterpret_cast<const char*>(p)) : String();
}

void FilterParams::SetText(int index, const char* text)
{
    const uint8_t* p = ValueAt(index, kParamText, 1);
    if (!p)
        return;
    const size_t offset = p - m_block.data();
    const size_t oldSize = ValueSize(index, offset);
    const char* newText = text ? text : "";
    const size_t newSize = std::strlen(newText) + 1;
    // A new text may differ in length, so the block is rebuilt around it. The old block stays
    // whole until the swap, which keeps it intact if an allocation fails and lets text point into
    // it.
    std::vector<uint8_t> block;
    block.reserve(m_block.size() - oldSize + newSize);
    block.insert(block.end(), m_block.begin(), m_block.begin() + offset);
    block.insert(block.end(), newText, newText + newSize);
    block.insert(block.end(), m_block.begin() + offset + oldSize, m_block.end());
    m_block.swap(block);
}

bool FilterParams::GetFont(int index, FilterFontRecord& record) const
{
    const uint8_t* p = ValueAt(index, kParamFont, 4);
    if (!p || Load<uint32_t>(p) != kFontVersion)
        return false;
    const char* face = reinterpret_cast<const char*>(p + 4);
    // The numbers start right after the face's zero, which ValueSize has already found to lie
    // within the block.
    const uint8_t* values = p + 4 + std::strlen(face) + 1;
    record.face = face;
    record.size = Load<int32_t>(values);
    record.color = Load<uint32_t>(values + 4);
    record.color2 = Load<uint32_t>(values + 8);
    record.color3 = Load<uint32_t>(values + 12);
    return true;
}

FilterAspectRatio FilterParams::GetAspectRatio(int index) const
{
    FilterAspectRatio aspect;
    if (const uint8_t* p = ValueAt(index, kParamAspectRatio, 12))
    {
        aspect.ratio = Load<double>(p);
        aspect.mode = Load<int32_t>(p + 8);
    }
    return aspect;
}

bool FilterParams::GetHistogram(int index, int32_t values[3]) const
{
    const uint8_t* p = ValueAt(index, kParamHistogram, 16);
    // On failure the caller's values stay untouched.
    if (!p || Load<int32_t>(p) != 1)
        return false;
    for (int i = 0; i < 3; ++i)
        values[i] = Load<int32_t>(p + 4 * (i + 1));
    return true;
}

uint32_t FilterParams::GetHash() const
{
    // A change to any stored value alters the hashed bytes, including a seed drawn afresh for the
    // same description.
    return HashBuffer(m_block.data(), m_block.size());
}
