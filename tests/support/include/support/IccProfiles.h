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

} // namespace amtest
