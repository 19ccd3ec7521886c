// Line and token reading of network descriptions. Numbers follow the format's
// rule: a value with '.', 'e' or 'E' is a float, any other an integer; a key
// at or below -23300 holds an array of key -23300 - k, written "n,v1,...,vn".
#include "ParamText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace inference::detail
{

namespace
{

// Splits a network description into layer lines with their blob names and keys, without knowing
// what any layer type means. ParseParamText checks the magic line and the line of counts, then
// reads one layer from each further line that is not blank. LineReader supplies the lines, Tokens
// cuts them at blanks and a LineParser stores each key=value in the layer's ParamDict. Lines and
// tokens are views into the caller's text, which must stay in place during the call.
constexpr int kMagic = 7767517;
constexpr int kArrayKeyBase = -23300;

class LineReader
{
public:
    LineReader(const char* text, size_t length) : m_text(text, length) {}

    // The next line that holds more than blanks, without its line break.
    bool Next(std::string_view& line)
    {
        // A last line without a line break ends at the end of the text, and m_pos then stops the
        // next call.
        while (m_pos < m_text.size())
        {
            const size_t end = m_text.find('\n', m_pos);
            const size_t stop = end == std::string_view::npos ? m_text.size() : end;
            std::string_view candidate = m_text.substr(m_pos, stop - m_pos);
            m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
            // Blank lines are counted too, so that messages give the line number an editor shows.
            ++m_lineNumber;
            // Takes off the carriage return of CRLF files, which would otherwise stick to the last
            // token or make a blank line look filled.
            if (!candidate.empty() && candidate.back() == '\r')
                candidate.remove_suffix(1);
            if (candidate.find_first_not_of(" \t") != std::string_view::npos)
            {
                line = candidate;
                return true;
            }
        }
        return false;
    }
    int LineNumber() const { return m_lineNumber; }

private:
    std::string_view m_text;
    size_t m_pos = 0;
    int m_lineNumber = 0;
};

// A run of spaces and tabs separates like a single one, so no token is empty.
std::vector<std::string_view> Tokens(std::string_view line)
{
    std::vector<std::string_view> tokens;
    size_t pos = 0;
    while (pos < line.size())
    {
        const size_t start = line.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos)
            break;
        size_t end = line.find_first_of(" \t", start);
        if (end == std::string_view::npos)
            end = line.size();
        tokens.push_back(line.substr(start, end - start));
        pos = end;
    }
    return tokens;
}

bool ParseInt(std::string_view token, int& value)
{
    const char* first = token.data();
    const char* last = token.data() + token.size();
    // std::from_chars does not accept a leading plus sign, so it is skipped here.
    if (first != last && *first == '+')
        ++first;
    const auto result = std::from_chars(first, last, value);
    // The whole token must be used up: "12x" stops before the end and is refused, as is a number
    // beyond the range of int. The value may be changed even then, so it counts only when the
    // result is true.
    return result.ec == std::errc() && result.ptr == last && first != last;
}

bool IsFloatText(std::string_view token)
{
    return token.find_first_of(".eE") != std::string_view::npos;
}

// A finite float in the format's spelling ("2.000000e-01", "-.5", "3.").
bool ParseFloat(std::string_view token, double& value)
{
    const char* first = token.data();
    const char* last = token.data() + token.size();
    if (first != last && *first == '+')
        ++first;
    // Parsed as float, not double, so that "1e39" is refused as out of range. The widening to
    // double is exact, and the later cast back to float gives the same value.
    float parsed = 0;
    const auto result = std::from_chars(first, last, parsed);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// The spelling alone decides the kind. "3000000000" is refused because it does not fit an int,
// while "3000000000.0" is read as a float.
bool ParseNumber(std::string_view token, double& value, bool& isFloat)
{
    isFloat = IsFloatText(token);
    if (isFloat)
        return ParseFloat(token, value);
    int integer = 0;
    if (!ParseInt(token, integer))
        return false;
    value = integer;
    return true;
}

// Makes text from the file fit for a message: at most 40 characters are shown, and control
// characters become '?'.
std::string Quoted(std::string_view text)
{
    constexpr size_t kShown = 40;
    std::string shown(text.substr(0, kShown));
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // replaced as if they were control characters.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return "\"" + shown + (text.size() > kShown ? "...\"" : "\"");
}

class LineParser
{
public:
    LineParser(int lineNumber, std::string& error) : m_lineNumber(lineNumber), m_error(error) {}

    bool Fail(const std::string& what)
    {
        m_error = "line " + std::to_string(m_lineNumber) + ": " + what;
        return false;
    }

    bool KeyValue(std::string_view token, ParamDict& dict)
    {
        const size_t equals = token.find('=');
        if (equals == std::string_view::npos)
            return Fail("expected key=value, found " + Quoted(token));
        int key = 0;
        if (!ParseInt(token.substr(0, equals), key))
            return Fail("bad key in " + Quoted(token));
        const std::string_view text = token.substr(equals + 1);
        // Key -23310 is an array with id -23300 + 23310 = 10, the id that the Convolution reader
        // asks for its activation parameters. Keys from -1 to -23299 are no arrays and keep a
        // negative id, which the range check refuses. Even the smallest int does not overflow the
        // subtraction.
        const bool isArray = key <= kArrayKeyBase;
        const int id = isArray ? kArrayKeyBase - key : key;
        if (id < 0 || id >= ParamDict::kMaxKeys)
            return Fail("key " + std::to_string(key) + " out of range");
        // Number and array forms share one id, so 10=... and -23310=... on the same line count as
        // the same key.
        if (dict.Has(id))
            return Fail("key " + std::to_string(id) + " given twice");
        ParamValue& value = dict.At(id);
        if (!isArray)
        {
            bool isFloat = false;
            if (!ParseNumber(text, value.number, isFloat))
                return Fail("bad value in " + Quoted(token));
            // The kind is set only after the value has parsed; the readers of LayerBuilder.cpp
            // judge by it whether a key is present.
            value.kind = isFloat ? ParamKind::Float : ParamKind::Int;
            return true;
        }
        return Array(token, text, value);
    }

private:
    bool Array(std::string_view token, std::string_view text, ParamValue& value)
    {
        // Through the loop below, comma is the separator before the next element, or npos when the
        // text is used up. For "2,0.0,1.0" it goes 1, 5, npos, and the two elements are "0.0" and
        // "1.0".
        size_t comma = text.find(',');
        int count = 0;
        // Without a comma, substr takes the whole text, so "0" is a valid array with no elements.
        if (!ParseInt(text.substr(0, comma), count) || count < 0)
            return Fail("bad array length in " + Quoted(token));
        // Every element needs at least two characters: the count is bounded
        // by the text itself before anything is reserved.
        if (size_t(count) > text.size() / 2)
            return Fail("array of " + std::to_string(count) + " elements in " + Quoted(token) + " is cut");
        value.array.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
        {
            if (comma == std::string_view::npos)
                return Fail("array in " + Quoted(token) + " has fewer than " + std::to_string(count) +
                            " elements");
            const size_t start = comma + 1;
            comma = text.find(',', start);
            const std::string_view element =
                text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            double number = 0;
            bool isFloat = false;
            if (!ParseNumber(element, number, isFloat))
                return Fail("bad array element " + Quoted(element));
            // One element spelled as a float is enough to mark the whole array.
            value.arrayHasFloats = value.arrayHasFloats || isFloat;
            value.array.push_back(number);
        }
        // A separator left over means more elements than announced: "1,5,6" stops after 5 with
        // comma at 3 and is refused.
        if (comma != std::string_view::npos)
            return Fail("array in " + Quoted(token) + " has more than " + std::to_string(count) +
                        " elements");
        value.kind = ParamKind::Array;
        return true;
    }

    int m_lineNumber;
    std::string& m_error;
};

// Zero is allowed here because an Input layer has no input blobs; the header check refuses it
// separately for the totals.
bool ParseCount(std::string_view token, int& value)
{
    return ParseInt(token, value) && value >= 0;
}

} // namespace

bool ParseParamText(const char* text, size_t length, ParamText& out, std::string& error)
{
    // Starts from an empty result. After a failure it may hold the layers read so far, so a caller
    // should use it only when the result is true.
    out = ParamText();
    if (text == nullptr && length > 0)
        return (error = "no description text"), false;
    // Only spaces and tabs separate tokens, so a NUL would otherwise become part of a name.
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\0')
            return (error = "the description holds a NUL byte at offset " + std::to_string(i)), false;

    LineReader reader(text, length);
    std::string_view line;
    if (!reader.Next(line))
        return (error = "the description is empty"), false;
    {
        const auto tokens = Tokens(line);
        int magic = 0;
        if (tokens.size() != 1 || !ParseInt(tokens[0], magic) || magic != kMagic)
            return (error = "line " + std::to_string(reader.LineNumber()) +
                            ": not a network description (magic " + Quoted(line) + ")"),
                   false;
    }
    if (!reader.Next(line))
        return (error = "the description ends before its layer and blob counts"), false;
    {
        const auto tokens = Tokens(line);
        if (tokens.size() != 2 || !ParseCount(tokens[0], out.layerCount) ||
            !ParseCount(tokens[1], out.blobCount) || out.layerCount == 0 || out.blobCount == 0)
            return (error = "line " + std::to_string(reader.LineNumber()) + ": bad layer and blob counts " +
                            Quoted(line)),
                   false;
    }
    // A layer line takes at least eight characters: no count beyond that is
    // believed before the lines are there.
    out.layers.reserve(std::min(size_t(out.layerCount), length / 8));

    while (reader.Next(line))
    {
        const int lineNumber = reader.LineNumber();
        LineParser parser(lineNumber, error);
        // Checked before the line is parsed, so a surplus line is reported as such whatever it
        // holds.
        if (int(out.layers.size()) == out.layerCount)
            return parser.Fail("more layer lines than the " + std::to_string(out.layerCount) + " declared");
        const auto tokens = Tokens(line);
        // Four tokens at least also keep the subtraction of 4 below from wrapping around.
        if (tokens.size() < 4)
            return parser.Fail("a layer line needs type, name and blob counts: " + Quoted(line));
        LayerLine layer;
        layer.lineNumber = lineNumber;
        layer.type = tokens[0];
        layer.name = tokens[1];
        int inputs = 0, outputs = 0;
        if (!ParseCount(tokens[2], inputs) || !ParseCount(tokens[3], outputs))
            return parser.Fail("bad blob counts in " + Quoted(line));
        // Added as size_t because the sum of two large counts could overflow an int. In
        // "Convolution c1 1 1 data b1 0=64" three tokens follow the first four: two blobs fit, and
        // one is left for a key.
        if (size_t(inputs) + size_t(outputs) > tokens.size() - 4)
            return parser.Fail("layer " + Quoted(layer.name) + " lists fewer blobs than its " +
                               std::to_string(inputs) + " inputs and " + std::to_string(outputs) +
                               " outputs");
        size_t t = 4;
        for (int i = 0; i < inputs; ++i)
            layer.inputs.emplace_back(tokens[t++]);
        for (int i = 0; i < outputs; ++i)
            layer.outputs.emplace_back(tokens[t++]);
        // Whatever follows the counted blobs must be key=value, so a blob name too many fails here
        // for want of '='.
        for (; t < tokens.size(); ++t)
            if (!parser.KeyValue(tokens[t], layer.params))
                return false;
        out.layers.push_back(std::move(layer));
    }
    // Only too few can arrive here, as a surplus was refused in the loop.
    if (int(out.layers.size()) < out.layerCount)
        return (error = "the description ends after " + std::to_string(out.layers.size()) + " of " +
                        std::to_string(out.layerCount) + " layers"),
               false;
    return true;
}

} // namespace inference::detail
