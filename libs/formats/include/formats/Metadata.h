// The metadata of an image (Exif, IPTC, XMP, comment) as the image
// information record owns it.
#pragma once

#include "tessary/String.h"

#include <cstdint>

class IxaFile;
namespace hv {
class ImageInfo;
}
namespace Exiv2 {
class ExifData;
}

class hvMetadata
{
public:
    virtual ~hvMetadata();
    virtual bool HasExif() const = 0;
    virtual bool HasIptc() const = 0;
    virtual bool HasXmp() const = 0;
    // Reads all metadata of an open stream (from its start; its position is
    // restored). True when Exif, IPTC or XMP was found. Never throws.
    virtual bool ReadFromFile(IxaFile* file) = 0;
    // The first value of the first Exif entry with this tag number, in any
    // directory; false (out untouched) when there is none.
    virtual bool GetExifRational(uint16_t tag, float& out) const = 0;
    virtual bool GetExifShort(uint16_t tag, int16_t& out) const = 0;
    // Writes all metadata into the finished local file at path (UTF-8). Throws the
    // metadata library's errors.
    virtual void WriteToFile(const String& path) = 0;
    // Brings resolution and pixel dimensions up to date for the image being
    // written and removes the thumbnail.
    virtual void UpdateForOutput(const hv::ImageInfo& info) = 0;
    // Sets an Orientation entry present (Exif and XMP) to 1, top-left: for
    // pixels written turned or mirrored as they are to be shown.
    virtual void ResetOrientation() = 0;
    virtual Exiv2::ExifData& GetExifData() = 0;
};
