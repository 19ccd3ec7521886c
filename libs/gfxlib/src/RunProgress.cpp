// RunProgress: per-part progress of a threaded run and its summary.
#include "gfxlib/RunProgress.h"

#include "gfxlib/MultiHelperWriteAccessor.h"
#include "gfxlib/MultiThreadGfxFilterManager.h"
#include "gfxlib/Partitioner.h"

#include "tessary/IxaThreadLock.h"

#include <algorithm>
#include <climits>

// Folds the progress of parallel parts into one line and one fraction for the manager. Update and
// EndPart touch a single part under that part's own lock, so workers on different parts do not
// wait for each other. Report visits the parts one by one, or takes the flushed rows from the
// collector instead.
RunProgress::RunProgress(MultiHelperWriteAccessor* collector, Partitioner& partitioner, bool fromCollector)
    : m_collector(collector), m_parts(std::make_unique<PartState[]>(std::max(partitioner.GetPartCount(), 1))),
      m_partCount(partitioner.GetPartCount()), m_rect(partitioner.GetRect()), m_fromCollector(fromCollector)
{
    for (int i = 0; i < m_partCount; ++i)
        m_parts[i].top = partitioner.GetPartRect(i).y;
}

void RunProgress::Update(int part, int line, double fraction)
{
    if (part < 0 || part >= m_partCount)
        return;
    PartState& p = m_parts[part];
    IxaThreadLockGuard guard(p.lock);
    // Maxima keep a late or repeated report from moving the part backwards.
    p.maxFraction = std::max(p.maxFraction, fraction);
    p.active = true;
    p.maxLine = std::max(p.maxLine, p.top + line);
}

void RunProgress::EndPart(int part)
{
    if (part < 0 || part >= m_partCount)
        return;
    PartState& p = m_parts[part];
    IxaThreadLockGuard guard(p.lock);
    p.active = false;
}

void RunProgress::Report(MultiThreadGfxFilterManager& manager)
{
    if (m_fromCollector)
    {
        int rows = 0, first = 0, end = 0;
        m_collector->GetFlushProgress(rows, first, end);
        manager.SetProgress(rows, static_cast<double>(rows) / std::max(1, end - first));
        return;
    }
    double sum = 0;
    int lowest = INT_MAX;
    for (int i = 0; i < m_partCount; ++i)
    {
        PartState& p = m_parts[i];
        IXA_LOCK_GUARD(p.lock);
        sum += p.maxFraction;
        if (p.active)
            lowest = std::min(lowest, p.maxLine);
    }
    // The slowest active part sets the line. With none active, the last known line stays.
    if (lowest != INT_MAX)
        m_lastLine = lowest - m_rect.y;
    manager.SetProgress(m_lastLine, m_partCount > 0 ? sum / m_partCount : 0);
}
