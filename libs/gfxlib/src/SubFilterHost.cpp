// SubFilterHost: a sub-filter's view of its combined filter and the graph.
#include "gfxlib/SubFilterHost.h"

#include "gfxlib/CombinedGfxFilter.h"

#include <algorithm>

// Gives a sub-filter a host of its own inside a combined filter. Questions about the run,
// constants and images go on to the combined filter's host, with a fallback when there is none.
// Inputs, aborts and progress go to the combined filter itself.
SubFilterHost::SubFilterHost(const char* descriptor, CombinedGfxFilter* parent)
    : GfxFilterHost(descriptor), m_parent(parent)
{
}

GfxFilterHost* SubFilterHost::ParentHost() const
{
    // Looked up on every call rather than stored, so a change of the parent's host takes effect at
    // once. The result may be null, which the callers test.
    return m_parent->GetHost();
}

int SubFilterHost::GetThreadCount()
{
    GfxFilterHost* parent = ParentHost();
    return std::max(parent ? parent->GetThreadCount() : 1, 1);
}

int SubFilterHost::GetRunId()
{
    GfxFilterHost* parent = ParentHost();
    return parent ? parent->GetRunId() : m_runId;
}

void* SubFilterHost::GetAuxiliaryObject()
{
    GfxFilterHost* parent = ParentHost();
    return parent ? parent->GetAuxiliaryObject() : nullptr;
}

void SubFilterHost::GetHostConstants(GfxHostConstants& constants)
{
    if (GfxFilterHost* parent = ParentHost())
        parent->GetHostConstants(constants);
    else
        GfxFilterHost::GetHostConstants(constants);
}

bool SubFilterHost::IsSaveRun()
{
    GfxFilterHost* parent = ParentHost();
    return parent ? parent->IsSaveRun() : m_saveRun;
}

ImageAccessor* SubFilterHost::GetInput(int input, int)
{
    return GetInputAccessor(input);
}

ImageAccessor* SubFilterHost::GetResourceImage(const char* name, int width, int height, int)
{
    GfxFilterHost* parent = ParentHost();
    // The sub-filter's own part number is dropped: the outer host gets the combined filter's part,
    // here and in the two image calls below, so an image is released under the part that requested
    // it.
    return parent ? parent->GetResourceImage(name, width, height, m_parent->GetPart()) : nullptr;
}

ImageAccessor* SubFilterHost::GetImageFromData(const void* data, int width, int height, uint32_t length, int)
{
    GfxFilterHost* parent = ParentHost();
    return parent ? parent->GetImageFromData(data, width, height, length, m_parent->GetPart()) : nullptr;
}

bool SubFilterHost::ReleaseImage(ImageAccessor* accessor, int)
{
    GfxFilterHost* parent = ParentHost();
    return parent && parent->ReleaseImage(accessor, m_parent->GetPart());
}

bool SubFilterHost::IsAborted()
{
    return m_parent->TestAbort();
}

void SubFilterHost::SetProgress(int, int line, double fraction)
{
    // Progress does not go back: after 0.5 a report of 0.4 is dropped, but another 0.5 still
    // updates the line.
    if (fraction < m_bestFraction)
        return;
    m_bestFraction = fraction;
    m_line = line;
    m_parent->ReportProgress();
}

ImageAccessor* SubFilterHost::GetInputAccessor(int input)
{
    return m_parent->GetSubFilterInput(m_subFilter, input);
}

void* SubFilterHost::QueryAuxiliary()
{
    return m_auxiliary;
}

void SubFilterHost::ResetProgress()
{
    // Without this, a new run's reports would be dropped until they reached the previous run's
    // best fraction.
    m_bestFraction = 0;
    m_line = 0;
}
