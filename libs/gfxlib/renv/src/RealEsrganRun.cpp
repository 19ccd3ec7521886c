/*
 * Runs the enlarger in memory and turns its int result into a bool, with a blanked target and a
 * log entry on failure. The image variant wraps two images in accessors, builds a context round
 * them and hands over to the argument-list variant, which holds the runner lock for the run.
 */
#include "RunnerLock.h"

#include "gfxlib/IxaImageAccessor.h"
#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

#include <vector>

namespace
{

// The target of a failed run holds zeros, never stale or half-made pixels.
void ZeroFill(RealEsrganRunContext& context)
{
    ImageAccessor* target = context.target;
    if (!target || target->GetWidth() <= 0)
        return;
    const std::vector<uint8_t> zeros(size_t(target->GetWidth()) * size_t(target->GetBytesPerPixel()), 0);
    for (int y = 0; y < target->GetHeight(); ++y)
        target->PutLine(0, y, target->GetWidth(), zeros.data(), context.reader);
}

} // namespace

bool RunRealEsrganInMemory(const RealEsrganArgs& arguments, RealEsrganRunContext& context,
                           void* progressContext, RealEsrganProgressFn progress)
{
    std::lock_guard<std::mutex> lock(renv::RunnerLock());
    // The pointers lead into the caller's strings, so arguments must stay unchanged until the run
    // returns.
    std::vector<const char*> argv;
    argv.reserve(arguments.size());
    for (const std::string& a : arguments)
        argv.push_back(a.c_str());
    SetRealEsrganProgress(progress, progressContext);
    const int result = renv::RunRealEsrganMainLocked(int(argv.size()), argv.data(), context);
    // Cleared while the lock is still held, so a later run can't report to this caller's
    // progressContext.
    SetRealEsrganProgress(nullptr, nullptr);
    if (result >= 0)
        return true;
    ZeroFill(context);
    LogError("AI Enlargement failed.");
    return false;
}

bool RunRealEsrganOnImages(const RealEsrganArgs& arguments, IxaImage& source, IxaImage& target,
                           void* progressContext, RealEsrganProgressFn progress, std::string* error)
{
    IxaImageAccessor in(&source, 0);
    IxaImageAccessor out(&target, 1);
    RealEsrganRunContext context;
    context.rectangle = IntRect(0, 0, source.GetWidth(), source.GetHeight());
    context.source = &in;
    context.target = &out;
    context.reader = &context;
    const bool ok = RunRealEsrganInMemory(arguments, context, progressContext, progress);
    // Copied on success as well, so an old text in error does not survive.
    if (error)
        *error = context.error;
    return ok;
}
