// Doubling a luminance plane two ways for the quality gate: by the scaling
// network as the adaptive scaling filter's first pass does it, and by
// Catmull-Rom interpolation; both centre-aligned, edges repeated.
#pragma once

#include "LumaPhotos.h"

class NeuralNetwork;

LumaPlane DoubleByNetwork(const LumaPlane& plane, const NeuralNetwork& network);
LumaPlane DoubleByCatmullRom(const LumaPlane& plane);
// PSNR in dB of a against b, leaving out a border of that many pixels.
double LumaPsnr(const LumaPlane& a, const LumaPlane& b, int border);
