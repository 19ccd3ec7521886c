// ICC profiles for the codec tests beyond tests/support's: a CMYK profile and
// an RGB profile of a chosen (large) size.
#pragma once

#include "support/IccProfiles.h"

#include <lcms2.h>

#include <string>
#include <vector>

namespace fmttest
{

// A profile whose header states CMYK (all the codecs check of it).
inline std::vector<uint8_t> CmykIccProfile()
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsSetColorSpace(p, cmsSigCmykData);
    return amtest::SaveIccProfile(p);
}

// An sRGB profile carrying a copyright text that makes it at least bytes long.
inline std::vector<uint8_t> LargeRgbIccProfile(size_t bytes)
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    const std::string text(bytes, 'x');
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", text.c_str());
    cmsWriteTag(p, cmsSigCopyrightTag, mlu);
    cmsMLUfree(mlu);
    return amtest::SaveIccProfile(p);
}

} // namespace fmttest
