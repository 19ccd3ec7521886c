// The built-in filter kinds in registry order; the order is a contract with
// the resize methods and the neural enlargement.
#include "builtin/BuiltInGfxFilters.h"

#include "filters/DummyFilter.h"
#include "filters/FilmGrain.h"
#include "filters/ReduceJpegArtifacts.h"
#include "filters/SimpleScaler.h"
#include "interpolation/DownSampler.h"
#include "interpolation/ExternalCombinedScaler.h"
#include "interpolation/KRibbonMax.h"
#include "interpolation/NeuralEnlarge.h"
#include "interpolation/QvxView2WithUsmDetail.h"
#include "korvel/CacheFilter.h"

// Passes each creation function with its descriptor to the given callback, one call per kind. A
// kind's index follows from the position of its call, so inserting, removing or swapping lines
// changes the index of other kinds, while adding one at the end leaves the existing ones alone.
// InstallBuiltInGfxFilters hands this function to the registry as its kind table.
void RegisterBuiltInGfxFilters(GfxFilterRegisterFunction registerFunction)
{
    registerFunction(&CreateSimpleScaler, kSimpleScalerDescriptor, nullptr);
    registerFunction(&CreateQvxView2WithUsmDetail, kQvxView2WithUsmDetailDescriptor, nullptr);
    registerFunction(&CreateNeuralEnlarge, kNeuralEnlargeDescriptor, nullptr);
    registerFunction(&CreateDownSampler, kDownSamplerDescriptor, nullptr);
    registerFunction(&CreateKRibbonMax, kKRibbonMaxDescriptor, nullptr);
    registerFunction(&CreateFilmGrain, kFilmGrainDescriptor, nullptr);
    registerFunction(&CreateDummyFilter, kDummyFilterDescriptor, nullptr);
    registerFunction(&CreateReduceJpegArtifacts, kReduceJpegArtifactsDescriptor, nullptr);
    registerFunction(&CreateCacheFilter, kCacheFilterDescriptor, nullptr);
    registerFunction(&CreateExternalCombinedScaler, kExternalCombinedScalerDescriptor, nullptr);
}

// Passes only the function's address and makes no registration calls itself, so repeating it sets
// the same table again.
void InstallBuiltInGfxFilters()
{
    GfxFilterRegistry::SetKindTable(&RegisterBuiltInGfxFilters);
}
