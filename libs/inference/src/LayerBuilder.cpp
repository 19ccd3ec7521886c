// What each layer type accepts. Forms the processor back end cannot run are
// refused here with their name, so a network either loads whole or not.
#include "LayerBuilder.h"

#include <cmath>
#include <limits>

namespace inference::detail
{

namespace
{

// Turns one parsed description line into a typed Layer. BuildLayer finds the line's type in
// kTypes, and the entry there points to an instance of Build that runs the matching reader on a
// fresh parameter struct and moves it into layer.params. The readers take their keys through a
// KeyReader, which remembers the first failure, so they can go on reading after a bad key. They
// test the outcome before they index, divide or compare with a value that must be in range.
class KeyReader
{
public:
    KeyReader(const LayerLine& line, std::string& error) : m_line(line), m_error(error) {}

    // Keeps only the first message: once a key is bad, later complaints are often just its
    // consequences. The result is false throughout, so a reader can return the call directly.
    bool Fail(const std::string& what)
    {
        if (m_ok)
            m_error = "line " + std::to_string(m_line.lineNumber) + ": " + m_line.type + " " + m_line.name +
                      ": " + what;
        m_ok = false;
        return false;
    }
    bool Ok() const { return m_ok; }

    // An absent key gives the fallback without a failure. A value of the wrong kind gives it too,
    // through the comma operator, but marks the reader as failed, so the result counts only while
    // Ok() holds.
    int Int(int key, int fallback)
    {
        const ParamValue& value = m_line.params.Get(key);
        if (value.kind == ParamKind::None)
            return fallback;
        if (value.kind != ParamKind::Int)
            return Fail("key " + std::to_string(key) + " must be an integer"), fallback;
        // The number is held as a double, which represents every 32-bit int exactly, so the cast
        // loses nothing.
        return int(value.number);
    }
    // Both bounds are inclusive and the fallback is checked as well. A fallback outside the range
    // therefore makes the key mandatory: numOutput has fallback 0 and low bound 1, so a line
    // without key 0 fails with "key 0 = 0 is outside 1..2147483647". An out-of-range value is
    // still returned.
    int IntIn(int key, int fallback, int low, int high)
    {
        const int value = Int(key, fallback);
        if (m_ok && (value < low || value > high))
            Fail("key " + std::to_string(key) + " = " + std::to_string(value) + " is outside " +
                 std::to_string(low) + ".." + std::to_string(high));
        return value;
    }
    float Float(int key, float fallback)
    {
        const ParamValue& value = m_line.params.Get(key);
        if (value.kind == ParamKind::None)
            return fallback;
        // Integers are let through, so "2=1" serves for a float key as well as "2=1.0"; only an
        // array is refused.
        if (value.kind == ParamKind::Array)
            return Fail("key " + std::to_string(key) + " must be a number"), fallback;
        return float(value.number);
    }
    std::vector<float> FloatArray(int key)
    {
        const ParamValue& value = m_line.params.Get(key);
        if (value.kind == ParamKind::None)
            return {};
        if (value.kind != ParamKind::Array)
            return Fail("key " + std::to_string(key) + " must be an array"), std::vector<float>();
        return std::vector<float>(value.array.begin(), value.array.end());
    }
    // A key whose only supported value is 0 (or absent).
    bool Unsupported(int key, const char* what)
    {
        // Also false after any earlier failure, so a caller that returns on it never goes on with
        // bad values. A float here fails inside Int, which then gives 0, and the last line returns
        // the cleared m_ok.
        if (m_ok && Int(key, 0) != 0)
            return Fail(std::string(what) + " (key " + std::to_string(key) + ") is not supported");
        return m_ok;
    }
    // The bounds are inclusive. Most readers ignore the result because the failure stays recorded
    // in m_ok.
    bool Blobs(size_t inputsLow, size_t inputsHigh, size_t outputsLow, size_t outputsHigh)
    {
        const size_t in = m_line.inputs.size(), out = m_line.outputs.size();
        if (in < inputsLow || in > inputsHigh || out < outputsLow || out > outputsHigh)
            return Fail("wrong number of input or output blobs (" + std::to_string(in) + " and " +
                        std::to_string(out) + ")");
        return true;
    }

private:
    // Both references belong to the caller of BuildLayer and must outlive the reader.
    const LayerLine& m_line;
    std::string& m_error;
    bool m_ok = true;
};

constexpr int kAny = std::numeric_limits<int>::max();
constexpr size_t kMany = size_t(kAny);

// Reads the shape first, then derives the number of input channels, which the line does not state,
// from the weight count. Height keys fall back to the width's value: key 1 = 5 without key 11
// gives a 5 x 5 kernel.
bool Convolution(const LayerLine&, KeyReader& keys, ConvolutionParams& p)
{
    keys.Blobs(1, 1, 1, 1);
    p.numOutput = keys.IntIn(0, 0, 1, kAny);
    p.kernelW = keys.IntIn(1, 0, 1, kAny);
    p.kernelH = keys.IntIn(11, p.kernelW, 1, kAny);
    p.dilationW = keys.IntIn(2, 1, 1, kAny);
    p.dilationH = keys.IntIn(12, p.dilationW, 1, kAny);
    p.strideW = keys.IntIn(3, 1, 1, kAny);
    p.strideH = keys.IntIn(13, p.strideW, 1, kAny);
    // Read without a range first, so that the two automatic modes get their own message; any other
    // negative padding fails in IntIn below.
    const int pad = keys.Int(4, 0);
    if (keys.Ok() && (pad == -233 || pad == -234))
        return keys.Fail("automatic padding (key 4 = " + std::to_string(pad) + ") is not supported");
    // Left is the fallback for right and top, and top for bottom, so the order of these reads
    // matters. Key 4 = 1 with key 14 = 2 gives left 1, right 1, top 2, bottom 2.
    p.padLeft = keys.IntIn(4, 0, 0, kAny);
    p.padRight = keys.IntIn(15, p.padLeft, 0, kAny);
    p.padTop = keys.IntIn(14, p.padLeft, 0, kAny);
    p.padBottom = keys.IntIn(16, p.padTop, 0, kAny);
    p.padValue = keys.Float(18, 0.f);
    p.bias = keys.IntIn(5, 0, 0, 1) != 0;
    const int weightCount = keys.IntIn(6, 0, 1, kAny);
    if (!keys.Unsupported(8, "quantised weights") || !keys.Unsupported(19, "weights from a blob"))
        return false;
    // The range 0..6 matches the enumerators. After a failed read the cast may hold another
    // number, which is why Ok() is tested before the value indexes the table below.
    p.activation = Activation(keys.IntIn(9, 0, 0, 6));
    p.activationParams = keys.FloatArray(10);
    if (!keys.Ok())
        return false;
    // Indexed by the activation's number; the order must follow the enum Activation.
    static constexpr size_t kActivationParamCount[] = {0, 0, 1, 2, 0, 0, 2};
    // ReLU may carry a slope of 0, written by some converters.
    const size_t need = kActivationParamCount[int(p.activation)];
    if (p.activationParams.size() != need &&
        !(p.activation == Activation::ReLU && p.activationParams.size() <= 1))
        return keys.Fail("activation " + std::to_string(int(p.activation)) + " needs " +
                         std::to_string(need) + " parameters (key 10), found " +
                         std::to_string(p.activationParams.size()));
    // Element 0 exists here because the count check above has already demanded two parameters for
    // hard-swish.
    if (p.activation == Activation::HardSwish && p.activationParams[0] == 0.f)
        return keys.Fail("hard-swish alpha must not be 0");
    // kernel area first: the product of three counts from the file could
    // overflow, two cannot
    const int64_t area = int64_t(p.kernelW) * p.kernelH;
    // The first test must come first: it bounds the area by an int, so area x numOutput fits 64
    // bits. If one input's worth of weights exceeds the count, the remainder is the count itself,
    // not 0, and the line is refused.
    if (area > weightCount || weightCount % (area * p.numOutput) != 0)
        return keys.Fail("weight count " + std::to_string(weightCount) + " is not a whole number of " +
                         std::to_string(p.numOutput) + " x " + std::to_string(p.kernelH) + " x " +
                         std::to_string(p.kernelW) + " filters");
    const int64_t perInput = area * p.numOutput;
    // With 64 filters of 3 x 3 and 1728 weights, the area is 9, one input takes 576 weights and
    // numInput becomes 3. The checks above make this at least 1.
    p.numInput = int(weightCount / perInput);
    return true;
}

bool PReLU(const LayerLine&, KeyReader& keys, PReLUParams& p)
{
    keys.Blobs(1, 1, 1, 1);
    p.numSlope = keys.IntIn(0, 0, 1, kAny);
    return keys.Ok();
}

bool Eltwise(const LayerLine& line, KeyReader& keys, EltwiseParams& p)
{
    keys.Blobs(1, kMany, 1, 1);
    p.op = EltwiseOp(keys.IntIn(0, 0, 0, 2));
    p.coeffs = keys.FloatArray(1);
    // Two inputs with coefficients {1, 0.2} pass for a sum; three coefficients, or any with a
    // product or maximum, are refused.
    if (keys.Ok() && !p.coeffs.empty() && (p.op != EltwiseOp::Sum || p.coeffs.size() != line.inputs.size()))
        return keys.Fail("coefficients (key 1) need the sum and one per input");
    return keys.Ok();
}

bool BinaryOp(const LayerLine&, KeyReader& keys, BinaryOpParams& p)
{
    p.op = BinaryOpType(keys.IntIn(0, 0, 0, 11));
    p.withScalar = keys.IntIn(1, 0, 0, 1) != 0;
    p.b = keys.Float(2, 0.f);
    // Checked last because the count depends on key 1: one input blob with a scalar, two without.
    keys.Blobs(p.withScalar ? 1 : 2, p.withScalar ? 1 : 2, 1, 1);
    return keys.Ok();
}

bool Concat(const LayerLine&, KeyReader& keys, std::monostate&)
{
    keys.Blobs(1, kMany, 1, 1);
    const int axis = keys.Int(0, 0);
    // Blobs are ordered channel, row, column, so -3 counted from the end is the same axis as 0.
    // Nothing is stored, since both mean the same.
    if (keys.Ok() && axis != 0 && axis != -3)
        return keys.Fail("only the channel axis (0) is supported, not " + std::to_string(axis));
    return keys.Ok();
}

bool Interp(const LayerLine&, KeyReader& keys, InterpParams& p)
{
    keys.Blobs(1, 1, 1, 1);
    // The range is wider than what is supported so that 0 and 2 get the message naming the two
    // valid types. As the fallback is 0, a line without key 0 is refused too.
    const int type = keys.IntIn(0, 0, 0, 3);
    if (keys.Ok() && type != int(ResizeType::Nearest) && type != int(ResizeType::Bicubic))
        return keys.Fail("only nearest (1) and bicubic (3) resizing are supported, not " +
                         std::to_string(type));
    p.type = ResizeType(type);
    p.heightScale = keys.Float(1, 1.f);
    p.widthScale = keys.Float(2, 1.f);
    p.outputHeight = keys.IntIn(3, 0, 0, kAny);
    p.outputWidth = keys.IntIn(4, 0, 0, kAny);
    if (!keys.Unsupported(5, "a size from another blob") || !keys.Unsupported(6, "corner alignment"))
        return false;
    // Written as a negated comparison so that a NaN would fail as well as zero and negatives. The
    // scales are checked even when output sizes are given.
    if (keys.Ok() && (!(p.heightScale > 0.f) || !(p.widthScale > 0.f)))
        return keys.Fail("scales must be positive");
    return keys.Ok();
}

bool PixelShuffle(const LayerLine&, KeyReader& keys, PixelShuffleParams& p)
{
    keys.Blobs(1, 1, 1, 1);
    // The upper bound keeps factor x factor at 16777216 or less, well inside an int.
    p.factor = keys.IntIn(0, 1, 1, 4096);
    p.mode = keys.IntIn(1, 0, 0, 1);
    return keys.Ok();
}

bool Input(const LayerLine&, KeyReader& keys, InputParams& p)
{
    // Network::LoadParam reads outputs[0] of an Input layer and relies on this count.
    keys.Blobs(0, 0, 1, 1);
    p.w = keys.IntIn(0, 0, 0, kAny);
    p.h = keys.IntIn(1, 0, 0, kAny);
    p.c = keys.IntIn(2, 0, 0, kAny);
    return keys.Ok();
}

bool Split(const LayerLine&, KeyReader& keys, std::monostate&)
{
    return keys.Blobs(1, 1, 1, kMany);
}

// Gives readers with different parameter structs one signature, so that a single table can hold
// them. The struct is moved into the variant even when reading failed; the layer is usable only
// when the result is true.
template <class P, bool (*Read)(const LayerLine&, KeyReader&, P&)>
bool Build(const LayerLine& line, KeyReader& keys, Layer& layer)
{
    P params;
    const bool ok = Read(line, keys, params);
    layer.params = std::move(params);
    return ok;
}

struct TypeName
{
    const char* name;
    LayerType type;
    bool (*build)(const LayerLine& line, KeyReader& keys, Layer& layer);
};
// Searched by name in BuildLayer and by type in LayerTypeName. A new layer type needs its entry
// here, or its lines are refused as unknown and its name comes out empty. Names match exactly,
// case included.
constexpr TypeName kTypes[] = {
    {"Input", LayerType::Input, &Build<InputParams, Input>},
    {"Convolution", LayerType::Convolution, &Build<ConvolutionParams, Convolution>},
    {"PReLU", LayerType::PReLU, &Build<PReLUParams, PReLU>},
    {"Eltwise", LayerType::Eltwise, &Build<EltwiseParams, Eltwise>},
    {"BinaryOp", LayerType::BinaryOp, &Build<BinaryOpParams, BinaryOp>},
    {"Concat", LayerType::Concat, &Build<std::monostate, Concat>},
    {"Split", LayerType::Split, &Build<std::monostate, Split>},
    {"Interp", LayerType::Interp, &Build<InterpParams, Interp>},
    {"PixelShuffle", LayerType::PixelShuffle, &Build<PixelShuffleParams, PixelShuffle>},
};

} // namespace

// Leaves layer.inputs and layer.outputs alone: they are blob indexes, which only
// Network::LoadParam can assign.
bool BuildLayer(const LayerLine& line, Layer& layer, std::string& error)
{
    KeyReader keys(line, error);
    const TypeName* found = nullptr;
    for (const TypeName& t : kTypes)
        if (line.type == t.name)
            found = &t;
    if (!found)
        return keys.Fail("unknown layer type");
    layer.type = found->type;
    layer.name = line.name;
    return found->build(line, keys, layer);
}

} // namespace inference::detail

namespace inference
{

const char* LayerTypeName(LayerType type)
{
    for (const auto& t : detail::kTypes)
        if (t.type == type)
            return t.name;
    return "";
}

// With this padding and stride the result keeps the input's size: a width of 64 gives 64 + 2 - 3 +
// 1 = 64. Bias, activation and channel counts play no part in the answer.
bool ConvolutionParams::IsPlain3x3() const
{
    return kernelW == 3 && kernelH == 3 && strideW == 1 && strideH == 1 && dilationW == 1 && dilationH == 1 &&
           padLeft == 1 && padRight == 1 && padTop == 1 && padBottom == 1 && padValue == 0.f;
}

} // namespace inference
