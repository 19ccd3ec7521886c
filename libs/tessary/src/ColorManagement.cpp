// The process-wide Little CMS 2 context with its formatter plug-in, the source
// ICC profile, the built-in profiles and the one cached transform.
#include "ColorManagement.h"

#include "tessary/ConvertPixelRow.h"
#include "tessary/Hash.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

// Holds the Little CMS objects shared by the whole process and runs pixel rows through them. The
// context and built-in profiles are created on first use, and the source profile is replaced by
// SetSourceIccProfile. CmsTransformRow picks the profiles for a pair of pixel words and keeps the
// resulting transform until a different pair, profile use or source profile needs another.
// GlobalLcmsLock guards g_state, so the helpers that touch it expect the caller to hold the lock;
// the two atomics can be read without it.
const PixelFormat CmykPixelFormat8 = PixelFormat::FromLcmsType(TYPE_CMYK_8);
const PixelFormat CmykPixelFormat16 = PixelFormat::FromLcmsType(TYPE_CMYK_16);

namespace
{

// 16-bit grey with alpha read as grey into the first three input channels, so
// that the null transform into RGB replicates it; the alpha is skipped.
cmsUInt8Number* UnrollGrayAlpha16(struct _cmstransform_struct*, cmsUInt16Number values[],
                                  cmsUInt8Number* buffer, cmsUInt32Number)
{
    cmsUInt16Number grey;
    std::memcpy(&grey, buffer, 2);
    values[0] = values[1] = values[2] = grey;
    return buffer + 4;
}

cmsFormatter FormatterFactory(cmsUInt32Number type, cmsFormatterDirection dir, cmsUInt32Number flags)
{
    // A null Fmt16 makes Little CMS fall back to its own formatters, so only 16-bit grey-alpha
    // input is overridden.
    cmsFormatter f;
    f.Fmt16 = nullptr;
    if (type == TYPE_GRAYA_16 && dir == cmsFormatterInput && !(flags & CMS_PACK_FLAGS_FLOAT))
        f.Fmt16 = UnrollGrayAlpha16;
    return f;
}

cmsPluginFormatters g_formatterPlugin = {{cmsPluginMagicNumber, 2000, cmsPluginFormattersSig, nullptr},
                                         FormatterFactory};

struct CachedTransform
{
    cmsHTRANSFORM handle = nullptr;
    uint32_t inWord = 0, outWord = 0;
    bool profiled = false;
};

struct CmsState
{
    cmsContext context = nullptr;
    cmsHPROFILE source = nullptr;
    uint32_t sourceHash = 0;
    cmsHPROFILE lab = nullptr;
    cmsHPROFILE srgb = nullptr;
    cmsHPROFILE grey = nullptr;
    CachedTransform cache;
};

CmsState g_state;
std::atomic<bool> g_profileActive{false};
// ToneMapFloatRow needs a value above -50, so tone mapping stays off until an exposure is set.
std::atomic<float> g_exposure{-100.f};

void DropTransform()
{
    if (g_state.cache.handle)
        cmsDeleteTransform(g_state.cache.handle);
    g_state.cache = CachedTransform{};
}

void CloseProfile(cmsHPROFILE& p)
{
    if (p)
        cmsCloseProfile(p);
    p = nullptr;
}

cmsContext Context()
{
    if (!g_state.context)
        g_state.context = cmsCreateContext(&g_formatterPlugin, nullptr);
    return g_state.context;
}

cmsHPROFILE LabProfile()
{
    if (!g_state.lab)
        g_state.lab = cmsCreateLab2ProfileTHR(Context(), nullptr);
    return g_state.lab;
}

cmsHPROFILE SrgbProfile()
{
    if (!g_state.srgb)
        g_state.srgb = cmsCreate_sRGBProfileTHR(Context());
    return g_state.srgb;
}

// Grey output for profiled grey destinations: the sRGB curve on a D65 white.
cmsHPROFILE GreyProfile()
{
    if (!g_state.grey)
    {
        // Gamma, a, b, c and d of Y = (aX + b)^gamma from d upwards and Y = cX below it. An input
        // of 0.02 takes the linear part and gives about 0.0015; 1 gives 1.
        const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
        cmsToneCurve* curve = cmsBuildParametricToneCurve(Context(), 4, srgbCurve);
        cmsCIExyY d65;
        cmsWhitePointFromTemp(&d65, 6504);
        if (curve)
            g_state.grey = cmsCreateGrayProfileTHR(Context(), &d65, curve);
        cmsFreeToneCurve(curve);
    }
    return g_state.grey;
}

struct Registrar
{
    // Constructing the lock before registering the handler makes it outlive the handler, since
    // exit runs these in reverse order. ReleaseColorManagement takes that lock.
    Registrar()
    {
        GlobalLcmsLock();
        std::atexit(ReleaseColorManagement);
    }
} g_registrar;

} // namespace

IxaThreadLock& GlobalLcmsLock()
{
    static IxaThreadLock lock("globalLcmsLock");
    return lock;
}

bool SourceProfileActive()
{
    return g_profileActive.load(std::memory_order_acquire);
}

void InitColorManagement()
{
    IXA_LOCK_GUARD(GlobalLcmsLock());
    Context();
}

void ReleaseColorManagement()
{
    IXA_LOCK_GUARD(GlobalLcmsLock());
    // The transform and profiles go before the context they were created in.
    DropTransform();
    CloseProfile(g_state.source);
    CloseProfile(g_state.lab);
    CloseProfile(g_state.srgb);
    CloseProfile(g_state.grey);
    // Without this reset, setting the same profile again after a release would look like no
    // change.
    g_state.sourceHash = 0;
    g_profileActive = false;
    if (g_state.context)
        cmsDeleteContext(g_state.context);
    g_state.context = nullptr;
}

bool SetSourceIccProfile(const void* blob, uint64_t length)
{
    // Hash 0 stands for no profile, so a null or empty blob removes the current one.
    const uint32_t hash = (blob && length) ? HashBuffer(blob, length) : 0;
    IXA_LOCK_GUARD(GlobalLcmsLock());
    if (hash == g_state.sourceHash)
        return false;
    // Stored even if the profile can't be opened: passing the same blob again then returns false
    // without another attempt. The result says that the setting changed, not that a profile is
    // active.
    g_state.sourceHash = hash;
    // The cache key records only whether a profile is used, not which one, so a transform built
    // from the old profile would otherwise still match.
    DropTransform();
    CloseProfile(g_state.source);
    if (hash && length <= UINT32_MAX)
        g_state.source = cmsOpenProfileFromMemTHR(Context(), blob, static_cast<cmsUInt32Number>(length));
    g_profileActive = g_state.source != nullptr;
    return true;
}

bool HasSourceIccProfile()
{
    return SourceProfileActive();
}

void SetHdrExposure(float stops)
{
    g_exposure = stops;
}

float GetHdrExposure()
{
    return g_exposure;
}

bool CmsTransformRow(uint32_t inWord, uint32_t outWord, bool applyProfile, const void* in, void* out,
                     int64_t count)
{
    // ConvertPixelRow already holds this lock on the same thread, so it has to be re-entrant.
    IXA_LOCK_GUARD(GlobalLcmsLock());
    applyProfile = applyProfile && g_state.source;
    CachedTransform& c = g_state.cache;
    if (!c.handle || c.inWord != inWord || c.outWord != outWord || c.profiled != applyProfile)
    {
        DropTransform();
        cmsHPROFILE input = applyProfile ? g_state.source : nullptr;
        // Lab input carries its own colour meaning and replaces the source profile even when
        // applyProfile is set.
        if (T_COLORSPACE(inWord) == PT_Lab && T_COLORSPACE(outWord) == PT_RGB)
            input = LabProfile();
        cmsHPROFILE output = nullptr;
        if (input)
            output = T_COLORSPACE(outWord) == PT_GRAY ? GreyProfile() : SrgbProfile();
        // Without an input profile the null transform only repacks samples, with no colour
        // conversion. Neither set of flags copies extra channels, which is why callers run
        // ApplyAlphaRules afterwards.
        const cmsUInt32Number flags =
            input ? (cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC)
                  : (cmsFLAGS_NOCACHE | cmsFLAGS_HIGHRESPRECALC | cmsFLAGS_NULLTRANSFORM);
        c.handle = cmsCreateTransformTHR(Context(), input, inWord, output, outWord, INTENT_PERCEPTUAL, flags);
        // The key fields are still at their defaults here, and the null handle forces a new
        // attempt on the next call.
        if (!c.handle)
            return false;
        c.inWord = inWord;
        c.outWord = outWord;
        c.profiled = applyProfile;
    }
    // lcms2 takes 32-bit pixel counts.
    const auto* src = static_cast<const uint8_t*>(in);
    auto* dst = static_cast<uint8_t*>(out);
    // Bytes per pixel including extra channels: 16-bit grey with alpha gives 2 * (1 + 1) = 4.
    const int64_t inBytes = T_BYTES(inWord) * (T_CHANNELS(inWord) + T_EXTRA(inWord));
    const int64_t outBytes = T_BYTES(outWord) * (T_CHANNELS(outWord) + T_EXTRA(outWord));
    while (count > 0)
    {
        const int64_t n = count < INT32_MAX ? count : INT32_MAX;
        cmsDoTransform(c.handle, src, dst, static_cast<cmsUInt32Number>(n));
        src += n * inBytes;
        dst += n * outBytes;
        count -= n;
    }
    return true;
}
