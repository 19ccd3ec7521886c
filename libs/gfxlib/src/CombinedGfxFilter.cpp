// CombinedGfxFilter: the graph of sub-filters, its check, set-up, line pull,
// source areas and weighted progress.
#include "gfxlib/CombinedGfxFilter.h"

#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/SubFilterHost.h"
#include "gfxlib/SubFilterImageAccessor.h"

#include <memory>
#include <vector>

CombinedGfxFilter::SubFilterInfo::~SubFilterInfo()
{
    // The filter may still talk to its host while it goes.
    delete filter;
    delete output;
    delete host;
}

CombinedGfxFilter::CombinedGfxFilter(GfxFilterHost* host, int part) : GfxFilter(host, part)
{
    m_isCombined = true;
}

CombinedGfxFilter::~CombinedGfxFilter()
{
    m_connections.DeleteAll();
    m_subFilters.DeleteAll();
}

// The host is made first because the factory needs it, and learns of its filter afterwards. When
// the factory is null or gives nothing, info deletes the host on return; otherwise the list takes
// ownership. The new sub-filter stays out of runs until a connection marks it as used.
GfxFilter* CombinedGfxFilter::AddSubFilter(const char* descriptor, GfxFilterFactory factory, float weight)
{
    auto info = std::make_unique<SubFilterInfo>();
    info->host = new SubFilterHost(descriptor, this);
    info->filter = factory ? factory(info->host, m_part) : nullptr;
    if (!info->filter)
        return nullptr;
    info->host->SetSubFilter(info->filter);
    info->output = new SubFilterImageAccessor(this, info->filter);
    info->weight = weight;
    GfxFilter* filter = info->filter;
    m_subFilters.Add(info.release());
    return filter;
}

CombinedGfxFilter::SubFilterInfo* CombinedGfxFilter::Find(const GfxFilter* filter) const
{
    for (SubFilterInfo* info : m_subFilters)
        if (info->filter == filter)
            return info;
    return nullptr;
}

GfxFilter* CombinedGfxFilter::GetSubFilter(int index) const
{
    const SubFilterInfo* info = index >= 0 ? m_subFilters.Item(static_cast<uint64_t>(index)) : nullptr;
    return info ? info->filter : nullptr;
}

// Null also when an outer input is wired straight to this filter, as from is null there;
// CheckGraph refuses that.
GfxFilter* CombinedGfxFilter::GetOutputSubFilter() const
{
    for (const ConnectionInfo* c : m_connections)
        if (c->to == this)
            return c->from;
    return nullptr;
}

void CombinedGfxFilter::Mark(GfxFilter* filter)
{
    if (!filter || filter == this)
        return;
    if (SubFilterInfo* info = Find(filter))
        info->used = true;
}

void CombinedGfxFilter::ConnectInput(int n, GfxFilter* to, int m)
{
    Mark(to);
    // A null from stands for an input of the combined filter itself; n then says which one.
    m_connections.Add(new ConnectionInfo{nullptr, n, to, m});
    CountReaders();
}

void CombinedGfxFilter::Connect(GfxFilter* from, GfxFilter* to, int m)
{
    Mark(from);
    Mark(to);
    m_connections.Add(new ConnectionInfo{from, -1, to, m});
    CountReaders();
}

void CombinedGfxFilter::ClearConnections()
{
    m_connections.DeleteAll();
    for (SubFilterInfo* info : m_subFilters)
        info->used = false;
    CountReaders();
}

// Counts afresh after each change of the graph. Readers are connections, not filters: a sub-filter
// feeding inputs 0 and 1 of another has two.
void CombinedGfxFilter::CountReaders()
{
    for (SubFilterInfo* info : m_subFilters)
    {
        int readers = 0;
        // The connection to this filter itself reads the sub-filter directly,
        // not through its output accessor.
        for (const ConnectionInfo* c : m_connections)
            readers += c->from == info->filter && c->to != this ? 1 : 0;
        info->output->SetExpectedReaders(readers);
    }
}

// Does nothing here, so connections made beforehand stay. Prepare and AdjustSourceRect can call it
// many times, so wiring done in it has to start with ClearConnections or connections pile up.
void CombinedGfxFilter::ConfigureGraph() {}

// Gives the first problem as text, or null for a usable graph. The order matters: the search below
// uses indexOf results as positions in marks, which holds only once the first loop has found each
// named filter in the list.
const char* CombinedGfxFilter::CheckGraph() const
{
    int toSelf = 0;
    for (const ConnectionInfo* c : m_connections)
    {
        if ((c->from && !Find(c->from)) || (c->to != this && !Find(c->to)))
            return "The filter graph names a filter that is not one of its sub-filters";
        if (!c->from && (!m_host || !m_host->GetInput(c->fromInput, m_part)))
            return "The filter graph reads an input that does not exist";
        toSelf += c->to == this ? 1 : 0;
    }
    const GfxFilter* output = GetOutputSubFilter();
    if (toSelf != 1 || !output)
        return "The filter graph needs exactly one output";
    // ProcessLine pulls the output directly and not through its accessor, so a reader inside would
    // be a second, separate pull.
    if (Find(output)->output->GetExpectedReaders() != 0)
        return "The output of the filter graph is also read inside it";

    // Every input of every used sub-filter is connected.
    for (const SubFilterInfo* info : m_subFilters)
    {
        if (!info->used)
            continue;
        const GfxFilterInfo* kind = info->host->GetInfo();
        for (int i = 0; kind && i < kind->GetInputCount(); ++i)
        {
            bool connected = false;
            for (const ConnectionInfo* c : m_connections)
                connected = connected || (c->to == info->filter && c->toInput == i);
            if (!connected)
                return "An input of a sub-filter is not connected";
        }
    }

    // Every used sub-filter is reached from the output (otherwise one of its
    // readers never begins and it is never set up), and no path comes back
    // to a sub-filter it started from.
    enum Visit : uint8_t
    {
        kUnseen,
        kOnPath,
        kDone
    };
    std::vector<uint8_t> marks(m_subFilters.Count(), kUnseen);
    auto indexOf = [this](const GfxFilter* f)
    {
        for (uint64_t i = 0; i < m_subFilters.Count(); ++i)
            if (m_subFilters[i]->filter == f)
                return i;
        return m_subFilters.Count();
    };
    bool cycle = false;
    // Depth-first walk from a filter to those it reads; the lambda gets itself as self to recurse.
    // If A reads B and B reads A, the second arrival at A finds kOnPath, which means a cycle.
    // Finished filters are not walked again.
    auto visit = [&](auto&& self, const GfxFilter* f) -> void
    {
        const uint64_t i = indexOf(f);
        if (marks[i] == kOnPath)
            cycle = true;
        if (marks[i] != kUnseen)
            return;
        marks[i] = kOnPath;
        for (const ConnectionInfo* c : m_connections)
            if (c->to == f && c->from)
                self(self, c->from);
        marks[i] = kDone;
    };
    visit(visit, output);
    if (cycle)
        return "The filter graph has a cycle";
    for (uint64_t i = 0; i < m_subFilters.Count(); ++i)
        if (m_subFilters[i]->used && marks[i] != kDone)
            return "A sub-filter of the graph is not reached from its output";
    return nullptr;
}

void CombinedGfxFilter::Prepare()
{
    if (m_prepared)
        return;
    // Set before the wiring, so an AdjustSourceRect made during it does not configure again, and
    // kept after a failure until End clears it.
    m_prepared = true;
    ConfigureGraph();
    if (const char* problem = CheckGraph())
    {
        Fail(problem);
        return;
    }
    // Sub-filters nothing reads are never set up, so they are not prepared
    // either (a combined one would otherwise keep a stale graph).
    for (SubFilterInfo* info : m_subFilters)
        if (info->used)
            info->filter->Prepare();
}

void CombinedGfxFilter::Begin()
{
    m_outputSetUp = false;
    if (HasFailed())
        return;
    // Progress, size and format are renewed for the whole list before Setup starts the run from
    // the output.
    for (SubFilterInfo* info : m_subFilters)
    {
        info->host->ResetProgress();
        info->output->StartRun(m_destWidth, m_destHeight);
    }
    for (SubFilterInfo* info : m_subFilters)
    {
        info->output->SetPixelFormat(m_outputFormat);
        info->output->GetWriter()->SetPixelFormat(m_outputFormat);
    }
    // Set before Setup, so End calls Finish even when the set-up fails.
    m_outputSetUp = true;
    GetOutputSubFilter()->Setup(m_rect, m_destWidth, m_destHeight, m_outputFormat);
    TakeSubFilterFailures();
}

void CombinedGfxFilter::End()
{
    if (m_outputSetUp)
    {
        m_outputSetUp = false;
        GetOutputSubFilter()->Finish();
    }
    // The next Prepare then wires and checks the graph again with the values of that time.
    m_prepared = false;
}

void CombinedGfxFilter::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    if (!m_outputSetUp)
        return;
    GfxFilter* output = GetOutputSubFilter();
    output->ProcessLine(x, y, width, destination);
    // Progress counts from the top of the area: with y 150 in an area from 100 and 200 high, line
    // is 50 and the fraction 0.25.
    const int line = y - m_rect.y;
    output->GetHost()->SetProgress(output->GetProgressId(), line,
                                   m_rect.height > 0 ? static_cast<double>(line) / m_rect.height : 1.0);
    TakeSubFilterFailures();
}

void CombinedGfxFilter::TakeSubFilterFailures()
{
    for (const SubFilterInfo* info : m_subFilters)
        if (info->used && info->filter->HasFailed())
        {
            Fail(info->filter->GetError().c_str());
            return;
        }
}

void CombinedGfxFilter::AdjustSourceRect(IntRect& rect, int n)
{
    if (!m_prepared)
        ConfigureGraph(); // outside a run: the wiring of the current values
    IntRect result;
    // If input n is not reached from the output, rect stays as it was.
    bool found = false;
    AdjustThrough(this, rect, n, result, found, 0);
    if (found)
        rect = result;
}

// Walks the connections backwards from target to input n, widening area by each sub-filter's
// needs, and unites what the paths ask for. If the output needs 2 pixels more per side and the
// sub-filter it reads 3, rect grows by 5 per side.
void CombinedGfxFilter::AdjustThrough(const GfxFilter* target, const IntRect& area, int n, IntRect& result,
                                      bool& found, uint64_t depth)
{
    // A path without a cycle uses a connection at most once, so its depth can't exceed their
    // count.
    if (depth > m_connections.Count())
        return; // a cycle; the run's graph check refuses it
    for (uint64_t i = m_connections.Count(); i-- > 0;)
    {
        const ConnectionInfo* c = m_connections[i];
        if (c->to != target)
            continue;
        // What target reads through this connection, for producing area.
        IntRect read = area;
        if (target != this)
            c->to->AdjustSourceRect(read, c->toInput);
        if (c->from)
        {
            AdjustThrough(c->from, read, n, result, found, depth + 1);
        }
        else if (c->fromInput == n)
        {
            // The first path replaces the default rectangle, which would otherwise enter the
            // union.
            if (found)
                result |= read;
            else
                result = read;
            found = true;
        }
    }
}

// An input of -1 takes the first connection to the sub-filter. Outer inputs are handed through
// from the host; others come through the accessor of the sub-filter that makes them.
ImageAccessor* CombinedGfxFilter::GetSubFilterInput(const GfxFilter* subFilter, int input)
{
    for (const ConnectionInfo* c : m_connections)
    {
        if (c->to != subFilter || (input != -1 && c->toInput != input))
            continue;
        if (!c->from)
            return m_host ? m_host->GetInput(c->fromInput, m_part) : nullptr;
        const SubFilterInfo* source = Find(c->from);
        return source ? source->output : nullptr;
    }
    return nullptr;
}

bool CombinedGfxFilter::TestAbort()
{
    // Once true it is kept, and the host is not asked again.
    if (!m_aborted && m_host)
        m_aborted = m_host->IsAborted();
    return m_aborted;
}

void CombinedGfxFilter::ReportProgress()
{
    double sum = 0, total = 0;
    for (const SubFilterInfo* info : m_subFilters)
        if (info->used)
        {
            // Weights need not add up to 1: with weights 1 and 3 at fractions 1 and 0.5 the sum is
            // 2.5 of 4, so 0.625.
            sum += info->weight * info->host->GetBestFraction();
            total += info->weight;
        }
    if (total < 1e-5 || !m_host)
        return;
    const GfxFilter* output = GetOutputSubFilter();
    const SubFilterInfo* outputInfo = output ? Find(output) : nullptr;
    m_host->SetProgress(m_progressId, outputInfo ? outputInfo->host->GetProgressLine() : 0, sum / total);
}
