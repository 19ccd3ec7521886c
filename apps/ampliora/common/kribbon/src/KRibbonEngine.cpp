// The engine's entry points.
#include "kribbon/KRibbonEngine.h"

#include "KRibbonRunState.h"
#include "kribbon/KRibbonTables.h"

#include <new>

// Takes the geometry from the same MakeKRibbonSetup step that KRibbonEngineRun uses, without
// starting a run.
KRibbonGeometry ComputeKRibbonGeometry(const KRibbonParams& params)
{
    KRibbonSetup setup;
    MakeKRibbonSetup(params, setup);
    return setup.geometry;
}

void KRibbonEngineInit()
{
    // Both results are dropped; KRibbonEngineRun repeats these calls itself.
    GetKRibbonPatternSets();
    GetKRibbonDirections();
}

bool KRibbonEngineRun(KRibbonParams& params, int mode, WorkerGroup* workers)
{
    KRibbonEngineInit();
    KRibbonSetup setup;
    if (!MakeKRibbonSetup(params, setup))
        return false;
    // Running out of memory returns false, just like a refused setup; other exceptions pass to the
    // caller.
    try
    {
        KRibbonRunState state(params, mode, setup);
        state.Run(workers);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}
