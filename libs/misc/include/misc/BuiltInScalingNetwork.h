// The trained network of the adaptive scaling filters, in the serialised
// form LoadNeuralNetwork reads (a 49-24-24-24-24-24-1 network; written by
// tools/trainscaler from freely licensed photographs).
#pragma once

#include <cstdint>

extern const unsigned char BuiltInScalingNetwork[];
extern const uint64_t BuiltInScalingNetworkSize;
