// The accessors between the sub-filters of a combined filter: lazy set-up on
// the readers' union and lines produced on demand.
#include "gfxlib/SubFilterImageAccessor.h"

#include "gfxlib/CombinedGfxFilter.h"
#include "gfxlib/GfxFilterHost.h"

#include "tessary/ConvertPixelRow.h"

#include <algorithm>
#include <cstring>

// Joins sub-filters so that reading a line makes the producing sub-filter compute it into the
// reader's memory. After StartRun each reader calls BeginRead, and the last expected one triggers
// Setup on the union of the rectangles. ReadLine aims m_writer at the destination, runs
// ProcessLine and checks that enough pixels arrived; the last EndRead calls Finish. The line in
// progress lives in m_writer, so an accessor serves one ReadLine at a time.
int SubFilterWriteImageAccessor::GetWidth()
{
    return m_owner->GetWidth();
}

int SubFilterWriteImageAccessor::GetHeight()
{
    return m_owner->GetHeight();
}

void SubFilterWriteImageAccessor::ReadLine(int, int, int, void*, const void*) {}

int SubFilterWriteImageAccessor::HasNativeFormat(const PixelFormat& format)
{
    return m_owner->GetPixelFormat().MatchLevel(format);
}

void SubFilterWriteImageAccessor::BeginPending(void* destination, int width)
{
    m_pending = static_cast<uint8_t*>(destination);
    m_pendingWidth = std::max(width, 0);
    m_hasOrigin = false;
    m_written = 0;
    // -1 means that no direct buffer is handed out.
    m_directPixels = -1;
}

bool SubFilterWriteImageAccessor::EndPending()
{
    // Compares a pixel total, gathered by WriteLine and by direct commits.
    const bool whole = m_written >= m_pendingWidth;
    m_pending = nullptr;
    m_directPixels = -1;
    return whole;
}

int64_t SubFilterWriteImageAccessor::Place(int x, int width, int64_t& offset)
{
    if (!m_pending || width <= 0)
        return 0;
    // The first write fixes which x is the left end of the segment. With 100 pixels pending and a
    // first write at x 40, a later one of 80 pixels at x 90 has offset 50 and is cut to 50 pixels.
    if (!m_hasOrigin)
    {
        m_hasOrigin = true;
        m_originX = x;
    }
    offset = int64_t(x) - m_originX;
    const int64_t from = std::max<int64_t>(offset, 0);
    const int64_t to = std::min<int64_t>(offset + width, m_pendingWidth);
    return to > from ? to - from : 0;
}

uint8_t* SubFilterWriteImageAccessor::GetWriteBuffer(int x, int y, int width, const void* writer)
{
    const PixelFormat format = GetPixelFormat();
    int64_t offset = 0;
    const int64_t fit = Place(x, width, offset);
    // The sub-filter may write straight into the reader's memory only if the whole piece fits and
    // needs no conversion. Otherwise the base class supplies the buffer.
    if (fit == width && format == m_owner->GetPixelFormat())
    {
        m_directPixels = fit;
        return m_pending + offset * format.GetBytesPerPixel();
    }
    return ImageAccessor::GetWriteBuffer(x, y, width, writer);
}

void SubFilterWriteImageAccessor::CommitWriteBuffer(const void* writer)
{
    // Pixels of a direct buffer are already in place and only need counting; other buffers are
    // committed by the base class.
    if (m_directPixels >= 0)
    {
        m_written += m_directPixels;
        m_directPixels = -1;
        return;
    }
    ImageAccessor::CommitWriteBuffer(writer);
}

void SubFilterWriteImageAccessor::WriteLine(int x, int, int width, const void* source, const void*)
{
    int64_t offset = 0;
    const int64_t fit = Place(x, width, offset);
    if (fit == 0)
        return;
    // A write may begin left of the segment: at offset -10 with 20 pixels, the first 10 source
    // pixels are skipped and the other 10 land at the start.
    const int64_t skip = std::max<int64_t>(-offset, 0); // source pixels before the segment
    const int64_t at = std::max<int64_t>(offset, 0);
    if (m_owner->GetKeepDestAlpha())
        SetKeepDestAlpha(true);
    const PixelFormat from = GetPixelFormat();
    const PixelFormat to = m_owner->GetPixelFormat();
    const auto* src = static_cast<const uint8_t*>(source) + skip * from.GetBytesPerPixel();
    uint8_t* dst = m_pending + at * to.GetBytesPerPixel();
    if (from == to)
        std::memcpy(dst, src, uint64_t(fit) * to.GetBytesPerPixel());
    else
        ConvertPalettedRow(src, dst, from, to, GetKeepDestAlpha(), false, fit, nullptr, 0);
    m_written += fit;
}

SubFilterImageAccessor::SubFilterImageAccessor(CombinedGfxFilter* owner, GfxFilter* subFilter)
    : m_owner(owner), m_writer(this), m_subFilter(subFilter)
{
}

SubFilterImageAccessor::~SubFilterImageAccessor() = default;

// Must precede the run's first BeginRead, because it clears the reader count and the set-up state.
void SubFilterImageAccessor::StartRun(int destWidth, int destHeight)
{
    m_destWidth = destWidth;
    m_destHeight = destHeight;
    m_readersBegun = 0;
    m_setUp = false;
    m_area = IntRect();
    m_union = IntRect();
}

void SubFilterImageAccessor::BeginRead(const IntRect& rect, const void* reader)
{
    // The first reader replaces the old union, so rectangles of an earlier round do not enlarge
    // this one.
    if (m_readersBegun == 0)
        m_union = rect;
    ++m_readersBegun;
    m_union |= rect;
    m_area = m_union;
    ImageAccessor::BeginRead(rect, reader);
    if (m_readersBegun == m_expectedReaders && !m_setUp)
    {
        // Every reader has said what it needs: the sub-filter runs once, on
        // the union of their rectangles.
        ImageAccessor::BeginRead(m_union, m_subFilter);
        // Set before the call, so that if Setup throws, the last EndRead still calls Finish.
        m_setUp = true;
        m_subFilter->Setup(m_union, m_destWidth, m_destHeight, GetPixelFormat());
    }
}

void SubFilterImageAccessor::EndRead(const void* reader)
{
    // An EndRead without a matching BeginRead is ignored, which keeps the count from going
    // negative.
    if (m_readersBegun == 0)
        return;
    --m_readersBegun;
    ImageAccessor::EndRead(reader);
    if (m_readersBegun == 0 && m_setUp)
    {
        m_setUp = false;
        m_subFilter->Finish();
        // Ends the read that BeginRead opened in the sub-filter's name. The base class is called
        // directly, as the override would count the sub-filter as a reader.
        ImageAccessor::EndRead(m_subFilter);
    }
}

void SubFilterImageAccessor::ReadLine(int x, int y, int width, void* destination, const void*)
{
    if (!m_setUp)
    {
        // Only a graph that failed its check reads a sub-filter that was
        // never set up; the run is ending with an error.
        std::memset(destination, 0, uint64_t(std::max(width, 0)) * GetBytesPerPixel());
        m_owner->FailRun("A sub-filter was read before it was set up");
        return;
    }
    m_writer.BeginPending(destination, width);
    m_subFilter->ProcessLine(x, y, width, &m_writer);
    if (!m_writer.EndPending())
    {
        // A partly written line is cleared whole, so the reader gets defined pixels while the run
        // fails. The sub-filter's own error takes precedence over the general message.
        std::memset(destination, 0, uint64_t(std::max(width, 0)) * GetBytesPerPixel());
        m_owner->FailRun(m_subFilter->HasFailed() ? m_subFilter->GetError().c_str()
                                                  : "A sub-filter left a line unwritten");
    }
    const IntRect& rect = m_subFilter->GetRect();
    const int line = y - rect.y;
    if (GfxFilterHost* host = m_subFilter->GetHost())
        host->SetProgress(m_subFilter->GetProgressId(), line,
                          rect.height > 0 ? static_cast<double>(line) / rect.height : 1.0);
}

// Pixels enter through m_writer during ReadLine, so writes to the accessor itself are dropped.
void SubFilterImageAccessor::WriteLine(int, int, int, const void*, const void*) {}

int SubFilterImageAccessor::HasNativeFormat(const PixelFormat&)
{
    return 0;
}
