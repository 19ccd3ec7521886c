// The AI chain's shared tile generator.
#include "korvel/ExternalTileGenerator.h"

#include "tessary/IxaThreadLock.h"

#include <memory>

namespace
{

struct SharedGenerator
{
    IxaThreadLock lock{"TileGenCreateLock"};
    std::unique_ptr<ExternalTileGenerator> generator;
};

SharedGenerator& Shared()
{
    static SharedGenerator shared;
    return shared;
}

} // namespace

void InstallExternalTileGenerator(ExternalTileGenerator* generator)
{
    SharedGenerator& s = Shared();
    IXA_LOCK_GUARD(s.lock);
    s.generator.reset(generator);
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
    IXA_LOCK_GUARD(s.lock);
    s.generator.reset();
}
