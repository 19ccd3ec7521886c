// Tone curves as look-up tables: a curve of points in 0..1 becomes a table
// with one entry per sample value of a bit depth, and lines are mapped
// through it. Also the curves of the contrast stretch and the exposure fix.
#pragma once

#include <cstdint>
#include <vector>

// Fills table with 2^bits entries (bits clamped to 1..16) from the curve's
// points: entry i samples the curve at i * (points - 1) / (2^bits - 1),
// between two points linearly when interpolate is set, scaled to
// 0..2^bits - 1 and rounded. A curve with no points gives the identity table.
void BuildCurveTable(const double* curve, int points, int bits, bool interpolate, std::vector<uint16_t>& table);

// Maps count samples through table (8-bit samples need a table of at least
// 256 entries, 16-bit samples one of 65536). src and destination may be the
// same buffer.
void MapSamples8(const uint16_t* table, const uint8_t* src, uint8_t* destination, int64_t count);
void MapSamples16(const uint16_t* table, const uint16_t* src, uint16_t* destination, int64_t count);

// The 255-point curve of a contrast stretch between a black and a white point
// (each 0..1); a black point above the white point inverts between them.
std::vector<double> StretchContrastCurve(double blackPoint, double whitePoint);

// The 256-point overlay curve of the exposure fix: above one half in the
// shadows by up to brighten / 200, below it in the highlights by up to
// darken / 200 (brighten and darken in percent, 0..100).
std::vector<double> FixExposureCurve(int brighten, int darken);
