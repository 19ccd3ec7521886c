// The text form of a network description, read into lines of tokens and
// typed key/value pairs; what the keys mean is the layers' business.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace inference::detail
{

enum class ParamKind
{
    None,
    Int,
    Float,
    Array,
};

struct ParamValue
{
    ParamKind kind = ParamKind::None;
    double number = 0;           // Int or Float
    std::vector<double> array;   // Array
    bool arrayHasFloats = false; // an element was written as a float
};

// The key/value pairs of one layer line: keys 0 .. kMaxKeys - 1, each once.
class ParamDict
{
public:
    static constexpr int kMaxKeys = 32;
    const ParamValue& Get(int key) const { return m_values[key]; }
    bool Has(int key) const { return m_values[key].kind != ParamKind::None; }
    ParamValue& At(int key) { return m_values[key]; }

private:
    ParamValue m_values[kMaxKeys];
};

struct LayerLine
{
    int lineNumber = 0;
    std::string type, name;
    std::vector<std::string> inputs, outputs;
    ParamDict params;
};

struct ParamText
{
    int layerCount = 0, blobCount = 0;
    std::vector<LayerLine> layers;
};

// Splits the text into its header and layer lines. Checks the magic number,
// the counts against the lines present, every token's syntax and range;
// error says which line failed and why.
bool ParseParamText(const char* text, size_t length, ParamText& out, std::string& error);

} // namespace inference::detail
