// The shared tile generator of the process and the source generation.
#include "korvel/ExternalTileGenerator.h"

#include "tessary/IxaThreadLock.h"

namespace
{

struct SharedGenerator
{
    IxaThreadLock lock{"TileGenCreateLock"};
    std::shared_ptr<ExternalTileGenerator> generator;
    std::atomic<uint64_t> generation{0};
};

// Built on the first call; the language makes that initialisation safe against concurrent first
// calls.
SharedGenerator& Shared()
{
    static SharedGenerator shared;
    return shared;
}

// Stops a generator let go of; runs that still hold it end, and the last
// holder deletes it (here when nobody does).
void LetGo(std::shared_ptr<ExternalTileGenerator> generator)
{
    if (generator)
        generator->Stop();
}

} // namespace

// The returned pointer keeps its generator alive even if another thread count replaces it later.
// generation may be null.
std::shared_ptr<ExternalTileGenerator> AcquireExternalTileGenerator(int threadCount, uint64_t* generation)
{
    SharedGenerator& s = Shared();
    std::shared_ptr<ExternalTileGenerator> before;
    std::shared_ptr<ExternalTileGenerator> current;
    {
        IXA_LOCK_GUARD(s.lock);
        if (!s.generator || s.generator->GetThreadCount() != threadCount)
        {
            before = std::move(s.generator);
            s.generator =
                std::make_shared<ExternalTileGenerator>(ExternalTileGenerator::kCacheLimit, threadCount);
        }
        current = s.generator;
        // Read under the lock that also covers the swap in DeleteExternalTileGenerator, so
        // generator and generation belong together.
        if (generation)
            *generation = s.generation.load();
    }
    // Outside the lock, so that stopping the old generator, and perhaps deleting it, doesn't hold
    // up other callers.
    LetGo(std::move(before));
    return current;
}

// Takes ownership of the raw pointer, which must not already belong to a shared_ptr. Null leaves
// no generator; the generation stays as it is.
void InstallExternalTileGenerator(ExternalTileGenerator* generator)
{
    SharedGenerator& s = Shared();
    std::shared_ptr<ExternalTileGenerator> before;
    {
        IXA_LOCK_GUARD(s.lock);
        before = std::move(s.generator);
        s.generator.reset(generator);
    }
    LetGo(std::move(before));
}

bool HasExternalTileGenerator()
{
    SharedGenerator& s = Shared();
    IXA_LOCK_GUARD(s.lock);
    return s.generator != nullptr;
}

void DeleteExternalTileGenerator()
{
    SharedGenerator& s = Shared();
    std::shared_ptr<ExternalTileGenerator> before;
    {
        IXA_LOCK_GUARD(s.lock);
        before = std::move(s.generator);
        // The generation is part of the tile keys, so keys made with the new number differ from
        // the earlier ones.
        ++s.generation;
    }
    LetGo(std::move(before));
}

bool HasExternalTileGeneratorFailed()
{
    SharedGenerator& s = Shared();
    IXA_LOCK_GUARD(s.lock);
    return s.generator && s.generator->GetStartedThreadCount() > 0 && s.generator->GetFailureCount() > 0;
}
