// The record that describes every image crossing the format layer: size, pixel
// format, resolution, palette, and what travels with a file (alpha kind, ICC
// profile, Photoshop resources, metadata).
#pragma once

#include "tessary/PixelFormat.h"
#include "tessary/String.h"

#include <cstdint>
#include <memory>
#include <vector>

class hvMetadata;

// Resolution unit codes of the format layer (the size-unit numbering).
constexpr int kUnitDotsPerInch = 8;
constexpr int kUnitDotsPerCm = 9;
constexpr int kUnitKeep = 11; // in a setter: keep the present unit
// Density given to files that state none.
constexpr double kDefaultDpi = 96.0;

// A colour table: entryCount entries of entrySize bytes; an entry is an ARGB32
// colour stored little-endian (bytes blue, green, red, alpha).
class ImagePalette
{
public:
    // count entries of entrySize bytes, copied from source when it is given
    // (otherwise the bytes are zero). Throws std::bad_alloc.
    ImagePalette(uint32_t count, uint32_t entrySize, const void* source = nullptr);

    uint32_t GetEntryCount() const { return m_entryCount; }
    uint32_t GetEntrySize() const { return m_entrySize; }
    uint8_t* GetData() { return m_data.data(); }
    const uint8_t* GetData() const { return m_data.data(); }
    // Entry i as ARGB32; 0 for an index outside the table.
    uint32_t GetEntry(uint32_t i) const;
    // Stores an ARGB32 colour in entry i; an index outside the table is ignored.
    void SetEntry(uint32_t i, uint32_t argb);

private:
    uint32_t m_entryCount;
    uint32_t m_entrySize;
    std::vector<uint8_t> m_data;
};

// An embedded ICC profile: its bytes and a description.
class IccProfile
{
public:
    static constexpr const char* kDefaultDescription = "ICC Color Profile";
    // Copies size bytes; an empty name gives the default description. Throws std::bad_alloc.
    IccProfile(const void* data, uint32_t size, const char* name);

    const uint8_t* GetData() const { return m_data.data(); }
    uint32_t GetSize() const { return static_cast<uint32_t>(m_data.size()); }
    const String& GetDescription() const { return m_description; }

private:
    std::vector<uint8_t> m_data;
    String m_description;
};

// The raw Photoshop image-resource block ("8BIM" resources) of a source.
class PhotoshopResourceBlock
{
public:
    // Copies size bytes. Throws std::bad_alloc.
    PhotoshopResourceBlock(const void* data, uint32_t size);

    uint8_t* GetData() { return m_data.data(); }
    const uint8_t* GetData() const { return m_data.data(); }
    uint32_t GetSize() const { return static_cast<uint32_t>(m_data.size()); }

private:
    std::vector<uint8_t> m_data;
};

namespace hv {

// What any image has: size, pixel format, resolution with its unit, palette.
// The palette exists exactly while the pixel format is paletted.
class BasicImageInfo
{
public:
    BasicImageInfo() = default;
    BasicImageInfo(const BasicImageInfo& other);
    BasicImageInfo& operator=(const BasicImageInfo& other);
    virtual ~BasicImageInfo();

    // Size, pixel format and both resolutions in dots per inch.
    void Init(uint32_t width, uint32_t height, PixelFormat format, double xDpi, double yDpi);
    void SetSize(uint32_t width, uint32_t height, PixelFormat format);
    // Frees the palette; a paletted format of b bits gets a new one of 2^b
    // entries (not cleared: the decoder fills them). Throws std::bad_alloc.
    void SetPixelFormat(PixelFormat format);
    PixelFormat GetPixelFormat() const { return m_pixelFormat; }

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    int GetBitsPerPixel() const { return m_pixelFormat.GetBitsPerPixel(); }
    // (width x bits per pixel + 7) / 8, computed in 64 bits.
    uint64_t GetBytesPerLine() const;

    ImagePalette* GetPalette() { return m_palette.get(); }
    const ImagePalette* GetPalette() const { return m_palette.get(); }

    // Store the value; the unit is replaced unless it is kUnitKeep.
    void SetXResolution(int unit, double value);
    void SetYResolution(int unit, double value);
    int GetXResolutionUnit() const { return m_xUnit; }
    int GetYResolutionUnit() const { return m_yUnit; }
    // The value converted from the stored unit into unit (kUnitKeep: as stored).
    double GetXResolution(int unit) const;
    double GetYResolution(int unit) const;
    // The same plus 0.5, truncated; saturated to the int range, 0 for NaN.
    int GetXResolutionRounded(int unit) const;
    int GetYResolutionRounded(int unit) const;
    double GetXDpi() const { return GetXResolution(kUnitDotsPerInch); }
    double GetYDpi() const { return GetYResolution(kUnitDotsPerInch); }

    // Copies size, resolutions with their units and the pixel format; the
    // palette is copied when the other's format is valid and paletted.
    void CopyFrom(const BasicImageInfo& other);

private:
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    PixelFormat m_pixelFormat;
    double m_xResolution = 0;
    int m_xUnit = kUnitDotsPerInch;
    double m_yResolution = 0;
    int m_yUnit = kUnitDotsPerInch;
    std::unique_ptr<ImagePalette> m_palette;
};

// Alpha kinds (the TIFF ExtraSamples meanings) and the unknown marker.
constexpr int kAlphaUnspecified = 0;
constexpr int kAlphaAssociated = 1;
constexpr int kAlphaUnassociated = 2;
constexpr int kAlphaUnknown = 255;

// What travels with a file besides the pixels.
class ImageInfo : public BasicImageInfo
{
public:
    ImageInfo();
    ImageInfo(const ImageInfo& other);
    ImageInfo& operator=(const ImageInfo& other);
    ~ImageInfo() override;

    // Copies alpha kind, ICC profile (described "ICC Profile"), resource block
    // and a clone of the metadata (or none).
    void CopyExtras(const ImageInfo& other);

    int GetAlphaKind() const { return m_alphaKind; }
    void SetAlphaKind(int kind) { m_alphaKind = kind; }

    // Null data or size 0: nothing happens, true. Otherwise the present
    // profile is freed and a copy kept only when IsIccProfileCompatible holds
    // (an incompatible profile is dropped silently). False only when the copy
    // cannot be allocated.
    bool SetIccProfile(const void* data, uint32_t size, const char* name);
    const IccProfile* GetIccProfile() const { return m_iccProfile.get(); }
    const uint8_t* GetIccProfileData() const;
    uint32_t GetIccProfileSize() const;
    // Whether an ICC profile's colour space fits this record's pixel format;
    // false for bytes that are no profile and for paletted or unknown formats.
    bool IsIccProfileCompatible(const void* data, uint32_t size) const;

    // With data and size > 0 the block is replaced by a copy (true; false when
    // it cannot be allocated); otherwise it is left unchanged (true).
    bool SetPhotoshopResources(const void* data, uint32_t size);
    const PhotoshopResourceBlock* GetPhotoshopResources() const { return m_photoshopResources.get(); }

    hvMetadata* GetMetadata() const { return m_metadata.get(); }
    // Takes ownership of metadata (null removes it).
    void SetMetadata(hvMetadata* metadata);

private:
    void ReleaseExtras();

    int m_alphaKind = kAlphaUnknown;
    std::unique_ptr<hvMetadata> m_metadata;
    std::unique_ptr<IccProfile> m_iccProfile;
    std::unique_ptr<PhotoshopResourceBlock> m_photoshopResources;
};

} // namespace hv

// Completes a resolution pair: unit kUnitKeep becomes dpi; an axis below 1 takes
// the other axis (converted into its unit); both below 1 give 96 x 96 dpi. NaN
// and infinite values count as below 1.
void FillMissingResolution(double& x, int& xUnit, double& y, int& yUnit);
