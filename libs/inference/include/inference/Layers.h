// The layers a network description may hold, with their parameters and
// weights as read from the files: what every back end implements.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace inference
{

enum class LayerType
{
    Input,
    Convolution,
    PReLU,
    Eltwise,
    BinaryOp,
    Concat,
    Split,
    Interp,
    PixelShuffle,
};

// Activations a convolution may apply to its result (the file's numbering).
enum class Activation
{
    None = 0,
    ReLU = 1,
    LeakyReLU = 2, // slope
    Clip = 3,      // min, max
    Sigmoid = 4,
    Mish = 5,
    HardSwish = 6, // alpha, beta
};

struct InputParams
{
    int w = 0, h = 0, c = 0; // 0: free
};

struct ConvolutionParams
{
    int numOutput = 0, numInput = 0;
    int kernelW = 0, kernelH = 0;
    int dilationW = 1, dilationH = 1;
    int strideW = 1, strideH = 1;
    int padLeft = 0, padRight = 0, padTop = 0, padBottom = 0;
    float padValue = 0.f;
    bool bias = false;
    Activation activation = Activation::None;
    std::vector<float> activationParams;
    std::vector<float> weights; // [output][input][kernelH][kernelW]
    std::vector<float> biases;  // numOutput when bias

    // The form the fast kernels serve: 3x3, stride 1, dilation 1, one zero
    // pixel of padding on every side.
    bool IsPlain3x3() const;
};

struct PReLUParams
{
    int numSlope = 0; // 1 (shared) or the channel count
    std::vector<float> slopes;
};

enum class EltwiseOp
{
    Product = 0,
    Sum = 1,
    Max = 2,
};

struct EltwiseParams
{
    EltwiseOp op = EltwiseOp::Product;
    std::vector<float> coeffs; // Sum only: one per input, or none for 1
};

enum class BinaryOpType
{
    Add = 0,
    Sub,
    Mul,
    Div,
    Max,
    Min,
    Pow,
    RSub,
    RDiv,
    RPow,
    Atan2,
    RAtan2,
};

struct BinaryOpParams
{
    BinaryOpType op = BinaryOpType::Add;
    bool withScalar = false; // second operand is b
    float b = 0.f;
};

enum class ResizeType
{
    Nearest = 1,
    Bicubic = 3,
};

struct InterpParams
{
    ResizeType type = ResizeType::Nearest;
    float heightScale = 1.f, widthScale = 1.f;
    int outputHeight = 0, outputWidth = 0; // 0: from the scale
};

struct PixelShuffleParams
{
    int factor = 1;
    int mode = 0; // 0: channel = c*r*r + i*r + j; 1: channel = (i*r + j)*C + c
};

using LayerParams = std::variant<InputParams, ConvolutionParams, PReLUParams, EltwiseParams, BinaryOpParams,
                                 std::monostate /* Concat, Split */, InterpParams, PixelShuffleParams>;

struct Layer
{
    LayerType type = LayerType::Input;
    std::string name;
    std::vector<int> inputs, outputs; // blob indexes
    LayerParams params;
};

// The type's name in a network description ("Convolution").
const char* LayerTypeName(LayerType type);

} // namespace inference
