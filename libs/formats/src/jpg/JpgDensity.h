// The resolution of a JPEG file from its JFIF density, or from its Exif
// resolution when JFIF gives only an aspect ratio, and the JFIF density
// written for an image.
#pragma once

#include <cstdint>

class hvMetadata;

struct JpegResolution
{
    double x = 0; // 0: not given
    double y = 0;
    int xUnit = 8; // 8 dpi, 9 dpcm
    int yUnit = 8;
};

// JFIF unit 1 or 2: the densities in dpi or dpcm. Unit 0: with an Exif
// ResolutionUnit in metadata (1 or 2 inch, 3 centimetre; another value gives
// nothing), the Exif XResolution and YResolution; without one, each density
// of 2 or more as dpi. Missing axes stay 0.
JpegResolution ResolveJpegResolution(int unit, int xDensity, int yDensity, const hvMetadata* metadata);

// JFIF density fields: a value rounded and kept within 1..65535.
uint16_t ToJfifDensity(double value);
