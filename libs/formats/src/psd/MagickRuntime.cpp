// ImageMagick's process-wide set-up and release.
#include "psd/MagickRuntime.h"

#include "psd/PsdCache.h"

#include <magick/MagickCore.h>

#include <cstdlib>
#include <mutex>

namespace
{

// EnsureMagickCore starts MagickCore on its first call and queues this handler for exit, where the
// document cache goes first because destroying its image still needs MagickCore running.
void ReleaseMagickCore()
{
    ReleasePsdCache();
    MagickCoreTerminus();
}

} // namespace

void EnsureMagickCore()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       MagickCoreGenesis(nullptr, MagickFalse);
                       std::atexit(ReleaseMagickCore);
                   });
}
