// ICC profiles made by Little CMS in code, for tests and benchmarks. Header
// only: the user links lcms2 itself.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace amtest
{

// The profile's bytes; the profile is closed.
inline std::vector<uint8_t> SaveIccProfile(cmsHPROFILE profile)
{
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(profile, nullptr, &n);
    std::vector<uint8_t> blob(n);
    cmsSaveProfileToMem(profile, blob.data(), &n);
    cmsCloseProfile(profile);
    return blob;
}

inline std::vector<uint8_t> SrgbIccProfile()
{
    return SaveIccProfile(cmsCreate_sRGBProfile());
}

// The primaries and white point of Adobe RGB (1998) with its 2.2 curve.
inline std::vector<uint8_t> AdobeCompatibleIccProfile()
{
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.19921875);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    return SaveIccProfile(p);
}

// A grey profile with a D50 white and a pure gamma curve.
inline std::vector<uint8_t> GreyIccProfile(double gamma)
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return SaveIccProfile(p);
}

// An input profile for CMYK: a 5-point grid from ink to Lab, the inks
// subtracting light from paper white (no printing condition, just a smooth,
// monotonic device for tests).
inline std::vector<uint8_t> CmykIccProfile()
{
    auto sampler = [](const cmsUInt16Number in[], cmsUInt16Number out[], void*) -> cmsInt32Number
    {
        const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
        const double light = (1 - k) * (1 - (c + m + y) / 3.0);
        cmsCIELab lab = {100 * light, 60 * (m - c) * (1 - k), 60 * (y - (c + m) / 2) * (1 - k)};
        cmsFloat2LabEncoded(out, &lab);
        return TRUE;
    };
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 2.1);
    cmsSetDeviceClass(p, cmsSigInputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 5, 4, 3, nullptr);
    cmsStageSampleCLut16bit(grid, sampler, nullptr, 0);
    cmsPipelineInsertStage(lut, cmsAT_BEGIN, grid);
    cmsWriteTag(p, cmsSigAToB0Tag, lut);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipelineFree(lut);
    return SaveIccProfile(p);
}

} // namespace amtest
