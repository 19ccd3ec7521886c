// The typed parameter values of one filter instance, declared by the "params"
// text of the filter's descriptor.
//
// Parameter text: items separated by ';'. "type name" declares a parameter,
// "attribute=value" belongs to the latest declaration ("int Opacity; max=256;
// def=256;"). Callers find a parameter by name once (ASCII case ignored) and
// then read and write it by index. An index that names no parameter (such as
// the -1 of a name not found) is accepted everywhere: getters answer 0, an
// empty text or the stated default, setters do nothing. Nothing is reported
// for malformed text; it is read as far as it can be.
#pragma once

#include "gfxlib/ParamNumbers.h"

#include "tessary/Geometry.h"
#include "tessary/String.h"
#include "tessary/Strings.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Parameter type codes, in the order of their type words.
enum FilterParamType : int32_t
{
    kParamUnknown = -1,
    kParamInt = 0,     // "int": int32 clamped to "min" (0) .. "max" (100) when max >= min
    kParamPct,         // "pct": int32 in 0..100
    kParamBool,        // "bool"
    kParamSeed,        // "seed": uint32, a fresh random value per value block
    kParamAngle,       // "angle": int32 degrees, read as 0..359
    kParamOpt,         // "opt": index into the "items" list (bar-separated)
    kParamColor,       // "color": uint32
    kParamDouble,      // "double": clamped to "min" (0) .. "max" (1) when max >= min
    kParamPos,         // "pos": two uint32 16.16 fractions
    kParamFont,        // "font": face, size and three colours
    kParamText,        // "text": NUL-terminated string
    kParamAspectRatio, // "aspectratio": double ratio and int32 mode (0 A, 1 P, 2 L)
    kParamHistogram,   // "histogram": four int32 (a version mark 1, then three values)
    kParamGuiLabel,    // "gui_label": stores nothing
};

struct FilterFontRecord
{
    String face;
    int32_t size = 0;
    uint32_t color = 0;
    uint32_t color2 = 0;
    uint32_t color3 = 0;
};

struct FilterAspectRatio
{
    int32_t mode = 0; // 0 any ("A"), 1 portrait ("P"), 2 landscape ("L")
    double ratio = 1.0;
};

class FilterParams
{
public:
    FilterParams() = default;
    // SetDescription(text).
    explicit FilterParams(const char* text);
    virtual ~FilterParams() = default;
    FilterParams(const FilterParams&) = default;
    FilterParams& operator=(const FilterParams&) = default;

    // Parses text and rebuilds every value from its declared default.
    void SetDescription(const char* text);
    // Rebuilds types, names and attributes from text; the values are untouched.
    void Parse(const char* text);

    const String& GetDescription() const { return m_text; }
    int GetCount() const { return static_cast<int>(m_types.size()); }
    // The type code of a parameter; kParamUnknown for an invalid index.
    FilterParamType GetType(int index) const;
    // The declared name (case kept); empty for an invalid index.
    String GetName(int index) const;

    // Index of the first parameter named name (ASCII case ignored), or -1.
    int FindParam(const char* name) const;

    // The text of an attribute (name compared ignoring case), or def when the
    // parameter has none or the index is invalid.
    String GetAttribute(int index, const char* attribute, const char* def) const;
    // The attribute read as a number; def when it is missing or empty.
    int32_t GetAttributeInt(int index, const char* attribute, int32_t def) const;
    double GetAttributeDouble(int index, const char* attribute, double def) const;
    // The attribute read as position text "x|y" (one number sets both); def when missing.
    IntPoint GetAttributePos(int index, const char* attribute, IntPoint def) const;

    // The value as an integer, clamped by its type's rules; with a non-zero
    // scale, int and pct values are mapped from their range onto 0..scale.
    // 0 for an invalid index or a type without an integer reading.
    int32_t GetInt(int index, int32_t scale = 0) const;
    // Stores value unchanged in parameters of the types int to color, as a
    // double in a double parameter; other types are left alone.
    void SetInt(int index, int32_t value);
    // The value as a double, clamped to its range; with |scale| > 1e-8 and a
    // non-empty range, mapped from the range onto 0..scale.
    double GetDouble(int index, double scale = 0) const;
    // Stores value in a double parameter, truncated in those of the types int to color.
    void SetDouble(int index, double value);

    // The position; a non-zero width or height turns that coordinate into
    // pixels (size * fraction / 65536). (0, 0) for an invalid index.
    IntPoint GetPos(int index, int width = 0, int height = 0) const;
    // Stores two raw 16.16 fractions in a pos parameter.
    void SetPos(int index, uint32_t x, uint32_t y);

    // A text parameter's text; another parameter's "def" attribute, else "Text";
    // empty for an invalid index.
    String GetText(int index) const;
    // Replaces a text parameter's text, keeping every value after it.
    void SetText(int index, const char* text);

    // Fills record from a font parameter; false (record untouched) otherwise.
    bool GetFont(int index, FilterFontRecord& record) const;
    // (0, 1.0) for any other parameter.
    FilterAspectRatio GetAspectRatio(int index) const;
    // Fills the three values of a histogram parameter whose version mark is 1.
    bool GetHistogram(int index, int32_t values[3]) const;

    // Hash of the value block; equal values give equal hashes.
    uint32_t GetHash() const;

    // One line "name=value" per parameter (gui_label excluded), lines joined by
    // '\n'. include and exclude are optional bar-separated name lists (case
    // ignored). Names and texts are escaped: '\' before '=', ';', '|' and '\',
    // and a newline as "\n".
    String ToText(const char* include = nullptr, const char* exclude = nullptr) const;
    // One value's text; empty for an invalid index or a type without a value.
    String ValueToText(int index) const;

private:
    bool IsValid(int index) const { return index >= 0 && index < GetCount(); }
    // Byte offset of a value in the block; npos when the block is malformed.
    size_t ValueOffset(int index) const;
    // Bytes a value takes at offset; npos when it does not fit in the block.
    size_t ValueSize(int index, size_t offset) const;
    // Pointer to a value of type type with at least bytes bytes, or null.
    const uint8_t* ValueAt(int index, FilterParamType type, size_t bytes) const;
    uint8_t* ValueAt(int index, FilterParamType type, size_t bytes);
    int32_t ReadInt32(int index, FilterParamType type, size_t at = 0) const;
    void WriteInt32(int index, FilterParamType type, int32_t value);
    void AppendDefault(int index);

    // The parameter text with its NUL, then every value in declaration order,
    // packed without gaps in native byte order.
    std::vector<uint8_t> m_block;
    String m_text;
    std::vector<FilterParamType> m_types;
    Strings m_names;
    std::vector<Strings> m_attributeNames; // lower case
    std::vector<Strings> m_attributeValues;
};
