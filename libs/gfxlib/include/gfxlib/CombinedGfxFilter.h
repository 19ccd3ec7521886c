// A filter built from other filters: a small graph of sub-filters joined by
// connections, which to the outside behaves like one filter.
//
// Each sub-filter has its own host (SubFilterHost, with its own descriptor
// and parameters) and its output is exposed to the sub-filters that read it
// through a SubFilterImageAccessor that runs it on demand: reading a line
// makes the sub-filter produce that line on the reading thread. No image is
// stored between sub-filters.
//
// A concrete combined filter creates its sub-filters in Init (its factory
// calls Init once) and wires them in ConfigureGraph, which starts with
// ClearConnections. Exactly one connection goes to the combined filter
// itself: its source is the output sub-filter. Every input of every used
// sub-filter must be connected and every used sub-filter must be reachable
// from the output; a graph that breaks these rules fails the run.
#pragma once

#include "gfxlib/GfxFilter.h"
#include "gfxlib/GfxFilterRegistry.h"

#include "tessary/PtrList.h"

class SubFilterHost;
class SubFilterImageAccessor;

class CombinedGfxFilter : public GfxFilter
{
public:
    struct SubFilterInfo
    {
        SubFilterInfo() = default;
        // Deletes the sub-filter, its output accessor and its host.
        ~SubFilterInfo();
        SubFilterInfo(const SubFilterInfo&) = delete;
        SubFilterInfo& operator=(const SubFilterInfo&) = delete;

        GfxFilter* filter = nullptr;
        SubFilterHost* host = nullptr;
        SubFilterImageAccessor* output = nullptr;
        float weight = 0;  // share of the combined filter's progress
        bool used = false; // named by a connection
    };
    struct ConnectionInfo
    {
        GfxFilter* from; // a sub-filter, or null for an external input
        int fromInput;   // the external input's number; -1 from a sub-filter
        GfxFilter* to;   // a sub-filter, or the combined filter itself
        int toInput;
    };

    CombinedGfxFilter(GfxFilterHost* host, int part);
    ~CombinedGfxFilter() override;

    // Creates a sub-filter of factory's kind on its own host with descriptor
    // (which must outlive the filter), for this filter's part; weight is its
    // share of the progress. The factory, not this call, runs the new
    // filter's Init. Returns the sub-filter (owned here).
    GfxFilter* AddSubFilter(const char* descriptor, GfxFilterFactory factory, float weight);
    // Feeds external input n to input m of sub-filter to.
    void ConnectInput(int n, GfxFilter* to, int m);
    // Feeds the output of sub-filter from to input m of to; to = this makes
    // from the output sub-filter.
    void Connect(GfxFilter* from, GfxFilter* to, int m);
    // Deletes every connection; every sub-filter becomes unused.
    void ClearConnections();
    // Wires the graph for the coming run from the parameter values; called
    // once per run, and by AdjustSourceRect outside a run. Empty in the base.
    virtual void ConfigureGraph();

    // Configures the graph once per run and checks it, then prepares every
    // sub-filter in creation order.
    void Prepare() override;
    // Sets up the output sub-filter on this filter's rectangle; its inputs
    // set up the rest of the graph backwards from the output.
    void Begin() override;
    // Finishes the output sub-filter (and so the whole graph).
    void End() override;
    // The output sub-filter's line.
    void ProcessLine(int x, int y, int width, ImageAccessor* destination) override;
    // The area of external input n that the graph reads for rect: each path
    // from the output to input n is followed with its own copy of the area,
    // every reader adjusting it for the input it reads, and the results are
    // united. rect is unchanged when no path reaches input n.
    void AdjustSourceRect(IntRect& rect, int n) override;

    int GetSubFilterCount() const { return static_cast<int>(m_subFilters.Count()); }
    GfxFilter* GetSubFilter(int index) const;
    // The output sub-filter; null while no connection goes to this filter.
    GfxFilter* GetOutputSubFilter() const;

    // For the sub-filter hosts and accessors of this filter.
    // The accessor feeding input (-1: any input) of sub-filter, or null.
    ImageAccessor* GetSubFilterInput(const GfxFilter* subFilter, int input);
    // The host's abort test, remembered for the rest of the run.
    bool TestAbort();
    // Reports the weighted progress of the used sub-filters to the host.
    void ReportProgress();
    // Ends the run with message (the first failure of a run is kept).
    void FailRun(const char* message) { Fail(message); }

protected:
    DynList<SubFilterInfo> m_subFilters;
    DynList<ConnectionInfo> m_connections;
    bool m_prepared = false;

private:
    SubFilterInfo* Find(const GfxFilter* filter) const;
    void Mark(GfxFilter* filter);
    // Sets each output accessor's number of expected readers.
    void CountReaders();
    // Null when the graph can run; otherwise why not.
    const char* CheckGraph() const;
    // Ends the run with the first failure of a sub-filter.
    void TakeSubFilterFailures();
    // Follows every connection into target; area is what target produces.
    void AdjustThrough(const GfxFilter* target, const IntRect& area, int n, IntRect& result, bool& found,
                       uint64_t depth);

    bool m_outputSetUp = false;
};
