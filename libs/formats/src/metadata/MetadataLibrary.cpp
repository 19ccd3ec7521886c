// One-time set-up and release of the metadata library: the XMP toolkit gets a
// lock (decoders run on job threads) and the library's own log is silenced
// (damage is reported through the format layer's messages instead).
#include "formats/MetadataLibrary.h"

#include "tessary/IxaThreadLock.h"

#include <exiv2/error.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <atomic>

namespace {

IxaThreadLock& XmpLock()
{
    static IxaThreadLock lock("XmpParser::lock");
    return lock;
}

IxaThreadLock& SetupLock()
{
    static IxaThreadLock lock("MetadataLibrary::setupLock");
    return lock;
}

std::atomic<bool> g_ready{false};

void LockXmp(void*, bool lock)
{
    if (lock)
        XmpLock().Lock("xmp", __LINE__, __FILE__);
    else
        XmpLock().Unlock(__LINE__, __FILE__);
}

} // namespace

void EnsureMetadataLibrary()
{
    if (g_ready.load())
        return;
    IxaThreadLockGuard guard(SetupLock());
    if (g_ready.load())
        return;
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize(LockXmp, nullptr);
    g_ready = true;
}

void ReleaseMetadataLibrary()
{
    IxaThreadLockGuard guard(SetupLock());
    if (!g_ready.load())
        return;
    Exiv2::XmpParser::terminate();
    g_ready = false;
}
