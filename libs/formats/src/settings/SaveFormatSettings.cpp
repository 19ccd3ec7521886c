// The save-option record and its loaders over the shared settings.
#include "formats/SaveFormatSettings.h"

#include "wxts/ConfigHelpers.h"

#include <mutex>

namespace
{

// Keeps one process-wide record of save options, read and replaced as whole copies under this
// lock. Each format's loader takes a copy, changes the fields whose stored settings it can use and
// puts the copy back. The lock is held only while copying, not while settings are read.
std::mutex g_lock;
SaveFormatSettings g_settings;

// The stored integer when it is readable and within lo..hi.
bool ReadRanged(const wxString& key, int defaultValue, int lo, int hi, int& out)
{
    // An out-of-range value is dropped, not clamped: a JPEG quality of 150 leaves out as it was.
    int value = defaultValue;
    if (!ReadSharedSettingInt(key, value) || value < lo || value > hi)
        return false;
    out = value;
    return true;
}

} // namespace

SaveFormatSettings GetSaveFormatSettings()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_settings;
}

void SetSaveFormatSettings(const SaveFormatSettings& settings)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_settings = settings;
}

void LoadSaveFormatSettings()
{
    LoadJpegSaveSettings();
    LoadPngSaveSettings();
    LoadTiffSaveSettings();
}

void LoadJpegSaveSettings()
{
    SaveFormatSettings s = GetSaveFormatSettings();
    if (ReadRanged("/Image Formats/JPEG/Quality", 100, 0, 100, s.jpegQuality))
        SetSaveFormatSettings(s);
}

void LoadPngSaveSettings()
{
    SaveFormatSettings s = GetSaveFormatSettings();
    if (ReadRanged("/Image Formats/PNG/Compression", 1, 0, 9, s.pngCompression))
        SetSaveFormatSettings(s);
}

void LoadTiffSaveSettings()
{
    SaveFormatSettings s = GetSaveFormatSettings();
    wxString text;
    if (ReadSharedSettingString("/Image Formats/TIFF/Compression", text))
    {
        text.MakeLower();
        // Case does not matter, and any unlisted text means no compression. If the setting cannot
        // be read, the current choice stays.
        s.tiffCompression = text == "lzw"    ? kTiffCompressionLzw
                            : text == "zip"  ? kTiffCompressionZip
                            : text == "jpeg" ? kTiffCompressionJpeg
                                             : kTiffCompressionNone;
    }
    // The result can be ignored: on failure the copy keeps its present quality, and the other
    // fields must be stored anyway.
    ReadRanged("/Image Formats/TIFF/JpegQuality", 100, 0, 100, s.tiffJpegQuality);
    text.clear();
    // "be" in any case selects 'b'; other text that was read selects 'l'.
    if (ReadSharedSettingString("/Image Formats/TIFF/ByteOrder", text))
        s.tiffByteOrder = text.Upper() == "BE" ? 'b' : 'l';
    SetSaveFormatSettings(s);
}
