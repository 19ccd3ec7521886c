// ReadTiffRational: one directory entry read from the file itself.
#include "tif/TifRational.h"

#include "shared/ByteOrder.h"
#include "tessary/IxaFile.h"

#include <vector>

namespace
{

// Looks up one tag in a directory with 12-byte entries and 32-bit offsets, reading the stream
// directly. ReadTiffRational saves the stream position, lets FindRational seek and read as it
// needs, and puts the position back whether or not the tag was found.
constexpr uint16_t kTypeRational = 5;
constexpr uint32_t kEntrySize = 12;

// Leaves the stream just past the bytes read, which FindRational relies on to continue with the
// entries after the count.
bool ReadAt(IxaFile& file, uint64_t offset, void* buffer, uint32_t size)
{
    return file.SeekExact(static_cast<int64_t>(offset), IxaFile::kFromStart) &&
           file.Read(buffer, size) == size;
}

bool FindRational(IxaFile& file, uint64_t dirOffset, bool bigEndian, uint16_t tag, uint32_t& num,
                  uint32_t& den)
{
    uint8_t count[2];
    if (!ReadAt(file, dirOffset, count, 2))
        return false;
    const uint32_t entries = GetU16(count, bigEndian);
    // The 16-bit count bounds this buffer to 65535 * 12 = 786420 bytes.
    std::vector<uint8_t> dir(static_cast<size_t>(entries) * kEntrySize);
    if (entries == 0 || file.Read(dir.data(), static_cast<uint32_t>(dir.size())) != dir.size())
        return false;
    for (uint32_t i = 0; i < entries; ++i)
    {
        const uint8_t* e = dir.data() + static_cast<size_t>(i) * kEntrySize;
        if (GetU16(e, bigEndian) != tag)
            continue;
        // The first entry with the tag decides: a wrong type or a zero count ends the search.
        if (GetU16(e + 2, bigEndian) != kTypeRational || GetU32(e + 4, bigEndian) == 0)
            return false;
        uint8_t value[8];
        // A rational takes 8 bytes and cannot fit the entry's 4-byte value field, so that field
        // holds an offset from the start of the file.
        if (!ReadAt(file, GetU32(e + 8, bigEndian), value, sizeof value))
            return false;
        num = GetU32(value, bigEndian);
        den = GetU32(value + 4, bigEndian);
        return true;
    }
    return false;
}

} // namespace

bool ReadTiffRational(IxaFile& file, uint64_t dirOffset, bool bigEndian, uint16_t tag, uint32_t& numerator,
                      uint32_t& denominator)
{
    const int64_t saved = file.Tell();
    const bool found = FindRational(file, dirOffset, bigEndian, tag, numerator, denominator);
    // A negative position means Tell failed, so there is nothing to go back to.
    if (saved >= 0)
        file.Seek(saved, IxaFile::kFromStart);
    return found;
}
