// The host of one sub-filter inside a combined filter: its own descriptor and
// parameters; inputs from the graph's connections; thread count, run, save
// flag, images, abort and progress from the combined filter and its host.
#pragma once

#include "gfxlib/GfxFilterHost.h"

class CombinedGfxFilter;
class GfxFilter;

class SubFilterHost : public GfxFilterHost
{
public:
    SubFilterHost(const char* descriptor, CombinedGfxFilter* parent);

    // The parent host's count, at least 1.
    int GetThreadCount() override;
    int GetRunId() override;
    void* GetAuxiliaryObject() override;
    void GetHostConstants(GfxHostConstants& constants) override;
    bool IsSaveRun() override;
    // GetInputAccessor (input); the part is ignored.
    ImageAccessor* GetInput(int input, int part) override;
    // The parent host's images, for the parent's part.
    ImageAccessor* GetResourceImage(const char* name, int width, int height, int part = -1) override;
    ImageAccessor* GetImageFromData(const void* data, int width, int height, uint32_t length,
                                    int part = -1) override;
    bool ReleaseImage(ImageAccessor* accessor, int part = -1) override;
    // The parent's abort test.
    bool IsAborted() override;
    // Keeps the best fraction (a smaller one is ignored) with its line and
    // lets the parent report its weighted progress.
    void SetProgress(int progressId, int line, double fraction) override;
    // The accessor of the first connection into this sub-filter at input (any
    // input for -1): the parent's input for an external one, the source
    // sub-filter's output accessor otherwise; null when none is connected.
    ImageAccessor* GetInputAccessor(int input) override;
    void* QueryAuxiliary() override;

    void SetSubFilter(GfxFilter* filter) { m_subFilter = filter; }
    GfxFilter* GetSubFilter() const { return m_subFilter; }
    // Forgets the progress of the previous run.
    void ResetProgress();
    double GetBestFraction() const { return m_bestFraction; }
    int GetProgressLine() const { return m_line; }

private:
    GfxFilterHost* ParentHost() const;

    CombinedGfxFilter* m_parent;
    double m_bestFraction = 0;
    int m_line = 0;
    GfxFilter* m_subFilter = nullptr;
    void* m_auxiliary = nullptr;
};
