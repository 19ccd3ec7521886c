// Whether an embedded ICC profile's colour space fits a record's pixel format.
#include "formats/ImageInfo.h"

#include <lcms2.h>

namespace {

struct SpaceModel
{
    cmsColorSpaceSignature space;
    int colorModel;
};

// Colour models: 2 grey, 3 grey with alpha, 4 RGB, 5 RGB stored R,G,B,
// 6 RGB with alpha, 7 CMYK, 8 Lab.
constexpr SpaceModel kCompatible[] = {
    {cmsSigLabData, 8},  {cmsSigRgbData, 4},  {cmsSigRgbData, 5},  {cmsSigRgbData, 6},
    {cmsSigGrayData, 2}, {cmsSigGrayData, 3}, {cmsSigCmykData, 7}, {cmsSigCmyData, 7},
};

} // namespace

namespace hv {

bool ImageInfo::IsIccProfileCompatible(const void* data, uint32_t size) const
{
    if (!data || size == 0)
        return false;
    cmsHPROFILE profile = cmsOpenProfileFromMem(data, size);
    if (!profile)
        return false;
    const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    cmsCloseProfile(profile);
    const PixelFormat format = GetPixelFormat();
    if (!format.IsValid() || format.IsPaletted())
        return false;
    const int model = static_cast<int>(format.GetColorModel(true));
    for (const SpaceModel& row : kCompatible)
        if (row.space == space && row.colorModel == model)
            return true;
    return false;
}

} // namespace hv
