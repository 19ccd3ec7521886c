// The image information record: palette rule, resolutions, copying, and the
// extras that travel with a file.
#include "formats/ImageInfo.h"

#include "wxts/Units.h"
#include "formats/ExivMetadata.h"
#include "formats/Metadata.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>

// Keeps an image's size, pixel format, densities and palette, and the ICC profile, Photoshop
// resources and metadata that travel with it. Setting the pixel format is what creates or drops
// the palette. Each density is stored with its own unit and converted only when it is read.
// Copying runs in two layers, CopyFrom for the basic fields and palette and CopyExtras for the
// rest, and the basic layer must come first because a profile is accepted only if it fits the
// record's pixel format.
ImagePalette::ImagePalette(uint32_t count, uint32_t entrySize, const void* source)
    : m_entryCount(count), m_entrySize(entrySize),
      m_data(static_cast<size_t>(count) * entrySize)
{
    if (source && !m_data.empty())
        std::memcpy(m_data.data(), source, m_data.size());
}

uint32_t ImagePalette::GetEntry(uint32_t i) const
{
    // Four bytes are read below, so entries narrower than that give 0, as an index past the end
    // does.
    if (i >= m_entryCount || m_entrySize < 4)
        return 0;
    const uint8_t* p = m_data.data() + static_cast<size_t>(i) * m_entrySize;
    // The lowest byte comes first: bytes 10 20 30 FF (hex) give 0xFF302010. The last byte is
    // widened to unsigned before its shift, because 0x80 or more would otherwise reach the sign
    // bit of an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void ImagePalette::SetEntry(uint32_t i, uint32_t argb)
{
    if (i >= m_entryCount || m_entrySize < 4)
        return;
    // The entry size is the stride, so in entries wider than four bytes the remaining bytes stay
    // as they were.
    uint8_t* p = m_data.data() + static_cast<size_t>(i) * m_entrySize;
    p[0] = argb & 0xFF;
    p[1] = (argb >> 8) & 0xFF;
    p[2] = (argb >> 16) & 0xFF;
    p[3] = argb >> 24;
}

// data must cover size bytes. A null or empty name falls back to the default description.
IccProfile::IccProfile(const void* data, uint32_t size, const char* name)
    : m_data(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size),
      m_description(name && *name ? name : kDefaultDescription)
{
}

PhotoshopResourceBlock::PhotoshopResourceBlock(const void* data, uint32_t size)
    : m_data(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size)
{
}

namespace hv {

BasicImageInfo::BasicImageInfo(const BasicImageInfo& other)
{
    CopyFrom(other);
}

BasicImageInfo& BasicImageInfo::operator=(const BasicImageInfo& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

BasicImageInfo::~BasicImageInfo() = default;

void BasicImageInfo::Init(uint32_t width, uint32_t height, PixelFormat format, double xDpi, double yDpi)
{
    SetSize(width, height, format);
    SetXResolution(kUnitDotsPerInch, xDpi);
    SetYResolution(kUnitDotsPerInch, yDpi);
}

void BasicImageInfo::SetSize(uint32_t width, uint32_t height, PixelFormat format)
{
    m_width = width;
    m_height = height;
    SetPixelFormat(format);
}

// The old palette goes even when the format stays the same, so colours must be filled in after
// this call. A paletted format gets one 4-byte entry for every possible index: 8 bits per pixel
// make 256 entries, 1024 bytes.
void BasicImageInfo::SetPixelFormat(PixelFormat format)
{
    m_palette.reset();
    m_pixelFormat = format;
    if (format.IsPaletted())
        m_palette = std::make_unique<ImagePalette>(1u << format.GetBitsPerPixel(), 4);
}

uint64_t BasicImageInfo::GetBytesPerLine() const
{
    // Rounds up to whole bytes with no further row padding: 10 pixels of 1 bit take (10 + 7) / 8 =
    // 2 bytes. The product is formed in 64 bits so that a large width cannot wrap it.
    return (static_cast<uint64_t>(m_width) * static_cast<uint64_t>(GetBitsPerPixel()) + 7) / 8;
}

// With kUnitKeep the number is stored under the unit already set; nothing is converted in either
// case.
void BasicImageInfo::SetXResolution(int unit, double value)
{
    m_xResolution = value;
    if (unit != kUnitKeep)
        m_xUnit = unit;
}

void BasicImageInfo::SetYResolution(int unit, double value)
{
    m_yResolution = value;
    if (unit != kUnitKeep)
        m_yUnit = unit;
}

double BasicImageInfo::GetXResolution(int unit) const
{
    return unit == kUnitKeep ? m_xResolution : ConvertDensity(m_xUnit, unit, m_xResolution);
}

double BasicImageInfo::GetYResolution(int unit) const
{
    return unit == kUnitKeep ? m_yResolution : ConvertDensity(m_yUnit, unit, m_yResolution);
}

namespace {

// value + 0.5 truncated, saturated to the int range (0 for NaN): densities come
// from file headers and may be anything.
int RoundResolution(double value)
{
    const double rounded = value + 0.5;
    // Written as a negated comparison so that NaN, which fails every ordering test, lands here
    // too. Both limits must be tested before the cast, since converting an out-of-range double to
    // int is undefined.
    if (!(rounded > static_cast<double>(INT_MIN)))
        return std::isnan(rounded) ? 0 : INT_MIN;
    if (rounded >= static_cast<double>(INT_MAX))
        return INT_MAX;
    // For example, 71.6 becomes 72.1 and is cut to 72.
    return static_cast<int>(rounded);
}

} // namespace

int BasicImageInfo::GetXResolutionRounded(int unit) const
{
    return RoundResolution(GetXResolution(unit));
}

int BasicImageInfo::GetYResolutionRounded(int unit) const
{
    return RoundResolution(GetYResolution(unit));
}

// The format is assigned directly rather than through SetPixelFormat, which would allocate a blank
// palette only to have it replaced.
void BasicImageInfo::CopyFrom(const BasicImageInfo& other)
{
    if (this == &other)
        return;
    m_width = other.m_width;
    m_height = other.m_height;
    m_xResolution = other.m_xResolution;
    m_xUnit = other.m_xUnit;
    m_yResolution = other.m_yResolution;
    m_yUnit = other.m_yUnit;
    m_pixelFormat = other.m_pixelFormat;
    m_palette.reset();
    // A paletted source that has no palette gives a copy without one.
    if (other.m_pixelFormat.IsValid() && other.m_pixelFormat.IsPaletted() && other.m_palette)
        m_palette = std::make_unique<ImagePalette>(other.m_palette->GetEntryCount(),
                                                   other.m_palette->GetEntrySize(),
                                                   other.m_palette->GetData());
}

ImageInfo::ImageInfo() = default;

ImageInfo::ImageInfo(const ImageInfo& other)
    : BasicImageInfo(other)
{
    CopyExtras(other);
}

ImageInfo& ImageInfo::operator=(const ImageInfo& other)
{
    // Without this test a self-assignment would release the extras before they could be copied.
    if (this == &other)
        return *this;
    ReleaseExtras();
    // The pixel format has to be in place before CopyExtras, because SetIccProfile checks the
    // profile against this record's format, not the source's.
    CopyFrom(other);
    CopyExtras(other);
    return *this;
}

ImageInfo::~ImageInfo()
{
    ReleaseExtras();
}

void ImageInfo::ReleaseExtras()
{
    m_iccProfile.reset();
    m_photoshopResources.reset();
    m_metadata.reset();
}

void ImageInfo::CopyExtras(const ImageInfo& other)
{
    if (this == &other)
        return;
    m_alphaKind = other.m_alphaKind;
    m_iccProfile.reset();
    // The profile goes through the compatibility test again, and the copy gets this fixed
    // description instead of the source's own.
    if (other.m_iccProfile)
        SetIccProfile(other.m_iccProfile->GetData(), other.m_iccProfile->GetSize(), "ICC Profile");
    m_photoshopResources.reset();
    if (other.m_photoshopResources)
        SetPhotoshopResources(other.m_photoshopResources->GetData(), other.m_photoshopResources->GetSize());
    // Metadata is cloned because each record owns its object.
    m_metadata.reset(other.m_metadata ? hvExiv::Clone(*other.m_metadata) : nullptr);
}

// True does not mean that a profile was stored. Null or empty input leaves the present profile
// alone, an incompatible one removes it, and both return true; false means that memory ran out.
// Set the pixel format before calling this, as the test depends on it.
bool ImageInfo::SetIccProfile(const void* data, uint32_t size, const char* name)
{
    if (!data || size == 0)
        return true;
    m_iccProfile.reset();
    if (!IsIccProfileCompatible(data, size))
        return true;
    try {
        m_iccProfile = std::make_unique<IccProfile>(data, size, name);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

const uint8_t* ImageInfo::GetIccProfileData() const
{
    return m_iccProfile ? m_iccProfile->GetData() : nullptr;
}

uint32_t ImageInfo::GetIccProfileSize() const
{
    return m_iccProfile ? m_iccProfile->GetSize() : 0;
}

// Null or empty input keeps the present block. The new block is built before it replaces the old
// one, so a failed allocation keeps the old one as well.
bool ImageInfo::SetPhotoshopResources(const void* data, uint32_t size)
{
    if (!data || size == 0)
        return true;
    try {
        m_photoshopResources = std::make_unique<PhotoshopResourceBlock>(data, size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Takes ownership of metadata; null removes what was held.
void ImageInfo::SetMetadata(hvMetadata* metadata)
{
    m_metadata.reset(metadata);
}

} // namespace hv

void FillMissingResolution(double& x, int& xUnit, double& y, int& yUnit)
{
    // Units are settled first because the conversions below need a real unit on both sides.
    if (xUnit == kUnitKeep)
        xUnit = kUnitDotsPerInch;
    if (yUnit == kUnitKeep)
        yUnit = kUnitDotsPerInch;
    // Compared as truncated integers so that a density below 1 counts as missing;
    // NaN, infinite and negative values count as missing too.
    const bool xMissing = !(x >= 1.0) || std::isinf(x);
    const bool yMissing = !(y >= 1.0) || std::isinf(y);
    if (xMissing) {
        if (!yMissing) {
            // The missing axis takes the other's density, expressed in its own unit: with both in
            // dots per inch, x = 0 and y = 300 give x = 300.
            x = ConvertDensity(yUnit, xUnit, y);
        } else {
            x = y = kDefaultDpi;
            xUnit = yUnit = kUnitDotsPerInch;
        }
    }
    // yMissing was worked out before x was filled in, so this also runs when both were missing,
    // then between two equal units.
    if (yMissing)
        y = ConvertDensity(xUnit, yUnit, x);
}
