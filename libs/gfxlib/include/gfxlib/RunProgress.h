// The progress of one threaded run: the best fraction and line of each part,
// summed up by the coordinating thread.
#pragma once

#include "tessary/Geometry.h"
#include "tessary/IxaThreadLock.h"

#include <memory>
#include <vector>

class MultiHelperWriteAccessor;
class MultiThreadGfxFilterManager;
class Partitioner;

class RunProgress
{
public:
    // parts parts of partitioner's rectangle; with fromCollector the share of
    // lines collector has passed on counts instead.
    RunProgress(MultiHelperWriteAccessor* collector, Partitioner& partitioner, bool fromCollector);

    // Part part reached line (counted from its top) and fraction; reports
    // that go back are kept at their best. Any thread.
    void Update(int part, int line, double fraction);
    // Part part stopped reporting. Any thread.
    void EndPart(int part);
    // Tells manager the run's progress; the coordinating thread.
    void Report(MultiThreadGfxFilterManager& manager);

private:
    // Each on its own cache line: parts report every line, from their own threads.
    struct alignas(64) PartState
    {
        double maxFraction = 0;
        IxaThreadLock lock;
        int maxLine = 0;
        bool active = false;
        int top = 0;
    };

    MultiHelperWriteAccessor* m_collector;
    std::unique_ptr<PartState[]> m_parts;
    int m_partCount;
    IntRect m_rect;
    bool m_fromCollector;
    int m_lastLine = 0;
};
