// GfxFilter: the run of one filter over a rectangle, and the default
// rendering of block filters for hosts that read line by line.
#include "gfxlib/GfxFilter.h"

#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/IxaImageAccessor.h"

#include "tessary/IxaImage.h"

GfxFilter::GfxFilter(GfxFilterHost* host, int part) : m_part(part), m_host(host) {}

GfxFilter::~GfxFilter() = default;

void GfxFilter::Init() {}
void GfxFilter::Begin() {}
void GfxFilter::End() {}
void GfxFilter::ProcessBlock(ImageAccessor*) {}
void GfxFilter::AdjustSourceRect(IntRect&, int) {}
void GfxFilter::Prepare() {}

IntPoint GfxFilter::GetOutputOffset()
{
    return IntPoint(0, 0);
}

IxaImage* GfxFilter::CreateImageFromData(const void* data, int width, int height, uint32_t length)
{
    return m_host ? m_host->CreateImageFromData(data, width, height, length) : nullptr;
}

void GfxFilter::Fail(const char* message)
{
    if (m_error.IsEmpty())
        m_error = message && *message ? message : "Filter failed";
}

int GfxFilter::InputCount() const
{
    const GfxFilterInfo* info = m_host ? m_host->GetInfo() : nullptr;
    return info ? info->GetInputCount() : 0;
}

void GfxFilter::ReportProgress(int line, double fraction)
{
    if (m_host)
        m_host->SetProgress(m_progressId, line, fraction);
}

void GfxFilter::Setup(const IntRect& rect, int destWidth, int destHeight, const PixelFormat& format)
{
    m_aborted = false;
    m_error = "";
    m_rect = rect;
    m_destWidth = destWidth;
    m_destHeight = destHeight;
    m_outputFormat = format;
    m_hostLineMode = m_host ? m_host->IsLineMode() : true;

    Prepare();
    if (!m_isCombined)
    {
        for (int i = 0; i < InputCount(); ++i)
        {
            IntRect area = rect;
            AdjustSourceRect(area, i);
            if (ImageAccessor* input = m_host->GetInput(i, m_part))
                input->BeginRead(area, this);
        }
    }
    Begin();
}

void GfxFilter::RunLines(ImageAccessor* destination)
{
    m_perLine = true;
    const int height = m_rect.height;
    bool stopped = false;
    for (int i = 0; i < height; ++i)
    {
        if (!m_aborted && m_host)
            m_aborted = m_host->IsAborted();
        if (m_aborted || HasFailed())
        {
            stopped = true;
            break;
        }
        if (!m_isCombined && m_perLine)
            ReportProgress(i, static_cast<float>(i) / static_cast<float>(height));
        ProcessLine(m_rect.x, m_rect.y + i, m_rect.width, destination);
        if (!m_perLine && !m_hostLineMode)
        {
            stopped = true;
            break;
        }
    }
    if (!stopped && !HasFailed())
        ReportProgress(height, 1.0);
    // A block filter under a host that is not read line by line renders
    // straight into the destination.
    if (!m_perLine && !m_hostLineMode && !m_aborted && !HasFailed())
        ProcessBlock(destination);
}

void GfxFilter::Finish()
{
    if (!m_isCombined)
    {
        for (int i = 0; i < InputCount(); ++i)
            if (ImageAccessor* input = m_host->GetInput(i, m_part))
                input->EndRead(this);
    }
    if (m_host)
        m_host->EndProgress(m_progressId);
    End();
    m_blockAccessor.reset();
    m_blockImage.reset();
}

bool GfxFilter::RenderBlock(ImageAccessor* destination)
{
    const PixelFormat format = destination->GetPixelFormat();
    m_blockImage.reset(IxaImage::New(m_rect.width, m_rect.height, format));
    if (!m_blockImage)
    {
        Fail("Out of memory for the filter's block image");
        return false;
    }
    m_blockAccessor = std::make_unique<IxaImageAccessor>(m_blockImage.get(), 2);
    m_blockAccessor->SetPixelFormat(format);
    // Destination coordinates address the block while it is rendered ...
    m_blockAccessor->SetWindow(m_rect.x, m_rect.y, m_destWidth, m_destHeight);
    ProcessBlock(m_blockAccessor.get());
    // ... and coordinates relative to the rectangle afterwards.
    m_blockAccessor->SetWindow(0, 0, m_rect.width, m_rect.height);
    return !HasFailed();
}

void GfxFilter::ProcessLine(int x, int y, int width, ImageAccessor* destination)
{
    m_perLine = false;
    if (!m_hostLineMode)
        return;
    if (!m_blockImage && !RenderBlock(destination))
        return;
    uint8_t* buffer = destination->GetWriteBuffer(x, y, width, this);
    if (!buffer)
    {
        Fail("Out of memory for an output line");
        return;
    }
    const int row = y - m_rect.y;
    m_blockAccessor->BeginRead(IntRect(0, row, width, 1), this);
    m_blockAccessor->ReadLineWrapped(x - m_rect.x, row, width, buffer, this);
    m_blockAccessor->EndRead(this);
    destination->CommitWriteBuffer(this);
}
