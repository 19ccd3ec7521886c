// Row conversion for the format layer over the base library's converters.
#include "core/RowConversion.h"

#include "tessary/ConvertPixelRow.h"

#include <bit>
#include <vector>

bool ConvertRowThroughPalette(const void* src, void* dst, PixelFormat srcFormat, PixelFormat dstFormat,
                              uint32_t count, const ImagePalette* palette, bool useSourceProfile)
{
    if (!palette || !srcFormat.IsPaletted() || palette->GetEntryCount() == 0)
        return ConvertPalettedRow(src, dst, srcFormat, dstFormat, false, useSourceProfile, count, nullptr, 0);
    // Entries are ARGB32 stored little-endian: on this host they are the words.
    static_assert(std::endian::native == std::endian::little);
    std::vector<uint32_t> words;
    const uint32_t* entries = nullptr;
    if (palette->GetEntrySize() == 4) {
        entries = reinterpret_cast<const uint32_t*>(palette->GetData());
    } else {
        words.resize(palette->GetEntryCount());
        for (uint32_t i = 0; i < palette->GetEntryCount(); ++i)
            words[i] = palette->GetEntry(i);
        entries = words.data();
    }
    return ConvertPalettedRow(src, dst, srcFormat, dstFormat, false, useSourceProfile, count, entries,
                              static_cast<int>(palette->GetEntryCount()));
}
