// Sketch edges: darkens each pixel in proportion to the local gradient, as a
// pencil line along the edges of the image.
#pragma once

#include <cstdint>

// The settings in the form the line kernel uses.
struct SketchEdgeSettings
{
    int opacity = 8192;    // 0..16384, the share of full darkening
    double multiply = 20;  // gradient scale (the parameter Multiply x 0.1)
    double exponent = 1.2; // the parameter Exponent x 0.1
};

// From the filter's parameters: Opacity 0..100, Multiply 1..2000, Exponent 4..32.
SketchEdgeSettings MakeSketchEdgeSettings(double opacity, int multiply, int exponent);

// One output line of count pixels of s samples, the first c of them colour.
// above, row and below are the input rows y - 1, y and y + 1, each starting
// one pixel left of the output line (count + 2 pixels). Colour samples are
// darkened, the others copied from the centre pixel.
void SketchEdgeLine8(const SketchEdgeSettings& settings, int s, int c, const uint8_t* above, const uint8_t* row,
                     const uint8_t* below, uint8_t* destination, int count);
void SketchEdgeLine16(const SketchEdgeSettings& settings, int s, int c, const uint16_t* above,
                      const uint16_t* row, const uint16_t* below, uint16_t* destination, int count);
