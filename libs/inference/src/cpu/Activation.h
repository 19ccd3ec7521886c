// The activations a convolution may end with, one value at a time.
#pragma once

#include "inference/Layers.h"

#include <algorithm>
#include <cmath>

namespace inference::cpu
{

// params holds what the activation needs (slope; min and max; alpha and beta).
inline float Activate(float x, Activation activation, const float* params)
{
    switch (activation)
    {
    case Activation::None:
        return x;
    case Activation::ReLU:
        return std::max(x, 0.f);
    case Activation::LeakyReLU:
        return x < 0.f ? x * params[0] : x;
    case Activation::Clip:
        return std::min(std::max(x, params[0]), params[1]);
    case Activation::Sigmoid:
        return 1.f / (1.f + std::exp(-x));
    case Activation::Mish:
        return x * std::tanh(std::log1p(std::exp(x)));
    case Activation::HardSwish:
    {
        const float alpha = params[0], beta = params[1];
        const float lower = -beta / alpha, upper = 1.f / alpha + lower;
        return x < lower ? 0.f : x > upper ? x : x * (x * alpha + beta);
    }
    }
    return x;
}

// The activations the 3x3 kernels apply themselves.
inline bool KernelActivation(Activation activation)
{
    return activation == Activation::None || activation == Activation::ReLU ||
           activation == Activation::LeakyReLU || activation == Activation::Clip;
}

} // namespace inference::cpu
