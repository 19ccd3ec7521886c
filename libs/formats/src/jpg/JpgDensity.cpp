// JFIF and Exif resolution rules.
#include "jpg/JpgDensity.h"

#include "formats/CodecHelpers.h"
#include "formats/ImageInfo.h"
#include "formats/Metadata.h"

#include <cmath>

namespace
{

// Chooses the resolution of a JPEG being read and prepares density values for one being written.
// On reading, a JFIF density with a real unit wins, and Exif is consulted only when JFIF gives
// none.
constexpr uint16_t kExifXResolution = 282;
constexpr uint16_t kExifYResolution = 283;
constexpr uint16_t kExifResolutionUnit = 296;

} // namespace

JpegResolution ResolveJpegResolution(int unit, int xDensity, int yDensity, const hvMetadata* metadata)
{
    JpegResolution r;
    if (unit == 1 || unit == 2)
    {
        r.x = xDensity;
        r.y = yDensity;
        r.xUnit = r.yUnit = FromInchCmUnit(unit);
        return r;
    }
    if (unit != 0)
        return r;
    int16_t exifUnit = 0;
    if (metadata && metadata->GetExifShort(kExifResolutionUnit, exifUnit))
    {
        // An Exif unit outside 1..3 ends the search, so the JFIF numbers are not tried as dpi
        // either.
        if (exifUnit < 1 || exifUnit > 3)
            return r;
        r.xUnit = r.yUnit = exifUnit == 3 ? kUnitDotsPerCm : kUnitDotsPerInch;
        float value = 0;
        if (metadata->GetExifRational(kExifXResolution, value))
            r.x = value;
        value = 0;
        if (metadata->GetExifRational(kExifYResolution, value))
            r.y = value;
        return r;
    }
    // An aspect ratio of 1:1 is no resolution; larger values are taken as dpi.
    if (xDensity >= 2)
        r.x = xDensity;
    if (yDensity >= 2)
        r.y = yDensity;
    return r;
}

uint16_t ToJfifDensity(double value)
{
    const double rounded = std::floor(value + 0.5);
    // Written as a negated comparison so that NaN also gives 1. A value of 0.3 rounds to 0 and
    // becomes 1, while 299.5 becomes 300.
    if (!(rounded >= 1))
        return 1;
    return rounded > 65535 ? 65535 : static_cast<uint16_t>(rounded);
}
