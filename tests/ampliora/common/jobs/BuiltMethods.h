// Every resize method built so far, registered as the application's
// start-up registers them (the graph methods first, Nearest Neighbour last),
// for the tests and benchmarks of the whole road.
#pragma once

#include "common/MethodRegistry.h"
#include "graphmethods/FilterKRibbonMax.h"
#include "graphmethods/FilterKRibbonXLMT.h"
#include "kribbon/FilterKRibbon.h"
#include "resamplers/FilterGeneralInterpolation.h"

namespace jobtest
{

inline void RegisterBuiltResizeMethods()
{
    RegisterResizeMethod(new FilterKRibbonMax, nullptr);
    RegisterResizeMethod(new FilterKRibbonXLMT, nullptr);
    RegisterResizeMethod(new FilterKRibbon, nullptr);
    RegisterResizeMethod(new FilterLanczos, nullptr);
    RegisterResizeMethod(new FilterBicubic, nullptr);
    RegisterResizeMethod(new FilterBSpline, nullptr);
    RegisterResizeMethod(new FilterCatmullRom, nullptr);
    RegisterResizeMethod(new FilterMitchell, nullptr);
    RegisterResizeMethod(new FilterBell, nullptr);
    RegisterResizeMethod(new FilterHermite, nullptr);
    RegisterResizeMethod(new FilterBilinear, nullptr);
    RegisterResizeMethod(new FilterNearest, nullptr);
}

} // namespace jobtest
