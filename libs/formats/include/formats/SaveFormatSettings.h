// The save options of the formats that have them (JPEG quality, PNG
// compression level, TIFF compression, JPEG quality inside TIFF and byte
// order): one process-wide record that the loaders and the option panels
// fill and the encoders read when they begin a file.
#pragma once

// TIFF compression choices of the record.
enum TiffCompressionChoice
{
    kTiffCompressionUnset = -1,
    kTiffCompressionNone = 0,
    kTiffCompressionLzw = 1,
    kTiffCompressionZip = 2,
    kTiffCompressionJpeg = 3,
};

struct SaveFormatSettings
{
    int jpegQuality = 100;                       // 0..100
    int pngCompression = 1;                      // zlib level 0..9
    int tiffCompression = kTiffCompressionUnset; // TiffCompressionChoice
    int tiffJpegQuality = 100;                   // 0..100
    char tiffByteOrder = 'l';                    // 'l' little-endian, 'b' big-endian
};

// A copy of the record; safe on any thread.
SaveFormatSettings GetSaveFormatSettings();
// Replaces the record (the option panels do, on the main thread).
void SetSaveFormatSettings(const SaveFormatSettings& settings);

// Read the options from the maker's shared settings into the record: JPEG,
// PNG and TIFF in this order. A value outside its range, or a missing key,
// leaves the field as it was. Main thread only.
void LoadSaveFormatSettings();
// "/Image Formats/JPEG/Quality", 0..100.
void LoadJpegSaveSettings();
// "/Image Formats/PNG/Compression", 0..9.
void LoadPngSaveSettings();
// "/Image Formats/TIFF/Compression" ("lzw", "zip", "jpeg"; other text: none),
// "/Image Formats/TIFF/JpegQuality" (0..100), "/Image Formats/TIFF/ByteOrder"
// ("BE": big-endian, other text: little-endian).
void LoadTiffSaveSettings();
