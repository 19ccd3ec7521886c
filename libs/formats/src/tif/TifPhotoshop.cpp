// Photoshop resources 1005 and 1032 through Exiv2's resource helpers.
#include "tif/TifPhotoshop.h"

#include "formats/CodecHelpers.h"
#include "formats/ImageInfo.h"
#include "shared/ByteOrder.h"

#include <exiv2/iptc.hpp>
#include <exiv2/jpgimage.hpp>

#include <cmath>
#include <limits>

namespace
{

// Reads and rewrites Photoshop resource blocks in place, with Exiv2 checking and locating the
// resources. Both public functions first pass the block through IsValidBlock, then use
// FindResource to get an offset and length they can index without further range checks. Reading
// turns two fixed-point values into doubles. Rewriting works on a copy: it patches the resolution,
// then the guides, and lets Exiv2 drop the IPTC resource last, because that step builds a new
// buffer.
constexpr uint16_t kResolutionInfo = 1005;
constexpr uint16_t kGridAndGuides = 1032;
constexpr uint32_t kResolutionInfoSize = 16;
constexpr uint32_t kGuidesHeader = 16;
constexpr uint32_t kGuideSize = 5;

// The null and zero-size tests come first because the Exiv2 helpers read the bytes they are given.
bool IsValidBlock(const uint8_t* block, uint32_t size)
{
    const long length = static_cast<long>(size);
    return block && size > 0 && Exiv2::Photoshop::isIrb(block, length) &&
           Exiv2::Photoshop::valid(block, length);
}

// The data of resource id inside the block: offset and size, checked to lie
// within it.
bool FindResource(const uint8_t* block, uint32_t size, uint16_t id, uint32_t& offset, uint32_t& length)
{
    const Exiv2::byte* record = nullptr;
    uint32_t header = 0, data = 0;
    if (Exiv2::Photoshop::locateIrb(block, static_cast<long>(size), id, &record, &header, &data) != 0 ||
        !record)
        return false;
    // The data begins after the resource's own header, whose length varies, so the start is the
    // record's distance from the block plus that header. The sum is 64-bit, so start + data cannot
    // wrap around and slip past the size test.
    const uint64_t start = static_cast<uint64_t>(record - block) + header;
    if (record < block || start + data > size)
        return false;
    offset = static_cast<uint32_t>(start);
    length = data;
    return true;
}

// Converts to unsigned 16.16 fixed point, rounding down: 72 becomes 72 * 65536 = 4718592. Negative
// values and NaN give 0, and values too large for 32 bits give the maximum.
uint32_t ToFixed16(double value)
{
    const double v = std::floor(value * 65536.0);
    // Written as a negated comparison so that NaN, for which every ordered comparison is false,
    // also ends here instead of reaching the cast.
    if (!(v > 0))
        return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

int32_t ScaleGuide(int32_t position, double scale)
{
    const double v = std::floor(position * scale + 0.5);
    if (!(v > std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return v >= std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                    : static_cast<int32_t>(v);
}

} // namespace

// Leaves out untouched when it returns false. The stored 16.16 values are divided by 65536, so
// 19660800 reads as 300.
bool ReadPhotoshopResolution(const uint8_t* block, uint32_t size, PhotoshopResolution& out)
{
    uint32_t offset = 0, length = 0;
    if (!IsValidBlock(block, size) || !FindResource(block, size, kResolutionInfo, offset, length) ||
        length < kResolutionInfoSize)
        return false;
    const uint8_t* p = block + offset;
    // Photoshop keeps pixels per inch whatever unit it displays.
    out.xUnit = FromInchCmUnit(GetU16BE(p + 4));
    out.yUnit = FromInchCmUnit(GetU16BE(p + 12));
    out.x = GetU32BE(p) / 65536.0;
    out.y = GetU32BE(p + 8) / 65536.0;
    // The stored number is per inch even when the unit says centimetres, so it is converted here:
    // 300 per inch becomes about 118.11 per cm.
    if (out.xUnit == kUnitDotsPerCm)
        out.x /= 2.54;
    if (out.yUnit == kUnitDotsPerCm)
        out.y /= 2.54;
    return true;
}

std::vector<uint8_t> RewritePhotoshopResources(const uint8_t* block, uint32_t size,
                                               const PhotoshopOutput& out)
{
    if (!IsValidBlock(block, size))
        return {};
    std::vector<uint8_t> copy(block, block + size);
    uint32_t offset = 0, length = 0;
    if (FindResource(copy.data(), size, kResolutionInfo, offset, length) && length >= kResolutionInfoSize)
    {
        // Only the two values and the unit after each are overwritten; bytes 6-7 and 14-15 of the
        // resource keep what the source held.
        uint8_t* p = copy.data() + offset;
        PutU32BE(p, ToFixed16(out.xDpi));
        PutU16BE(p + 4, static_cast<uint16_t>(ToInchCmUnit(out.xUnit)));
        PutU32BE(p + 8, ToFixed16(out.yDpi));
        PutU16BE(p + 12, static_cast<uint16_t>(ToInchCmUnit(out.yUnit)));
    }
    if (FindResource(copy.data(), size, kGridAndGuides, offset, length) && length >= kGuidesHeader)
    {
        uint8_t* p = copy.data() + offset;
        const uint64_t count = GetU32BE(p + 12);
        // The count comes from the block, so it is checked against the resource length before the
        // loop: two guides need 16 + 5 * 2 = 26 bytes. The 64-bit count keeps the product from
        // wrapping.
        if (kGuidesHeader + kGuideSize * count <= length)
        {
            for (uint64_t i = 0; i < count; ++i)
            {
                // Each guide is a signed big-endian 32-bit position followed by one direction
                // byte, which stays unchanged.
                uint8_t* guide = p + kGuidesHeader + kGuideSize * i;
                const double scale = guide[4] == 0 ? out.scaleX : out.scaleY; // 0: vertical guide
                PutU32BE(guide,
                         static_cast<uint32_t>(ScaleGuide(static_cast<int32_t>(GetU32BE(guide)), scale)));
            }
        }
    }
    // The IPTC data travels in the metadata instead.
    const Exiv2::DataBuf rewritten =
        Exiv2::Photoshop::setIptcIrb(copy.data(), static_cast<long>(size), Exiv2::IptcData());
    if (rewritten.size_ <= 0 || !rewritten.pData_)
        return {};
    return std::vector<uint8_t>(rewritten.pData_, rewritten.pData_ + rewritten.size_);
}
