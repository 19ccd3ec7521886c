// CustomScanLineCache: a pool of span buffers refilled least recently filled first.
#include "gfxlib/CustomScanLineCache.h"

#include <algorithm>
#include <new>

CustomScanLineCache::CustomScanLineCache(int32_t pixelSize, int32_t lineCount) : m_pixelSize(pixelSize)
{
    if (lineCount != 0)
        SetLineCount(lineCount);
}

CustomScanLineCache::~CustomScanLineCache()
{
    Clear();
}

void CustomScanLineCache::SetLineCount(int32_t n)
{
    const uint64_t wanted = static_cast<uint64_t>(std::max(n, 0));
    while (m_lines.Count() < wanted)
        m_lines.Add(new SingleScanLine);
    while (m_lines.Count() > wanted)
    {
        DropJobsInto(*m_lines.Last());
        m_lines.DeleteLast(1);
    }
    m_rowPointers.resize(wanted, nullptr);
}

void CustomScanLineCache::SetPixelSize(int32_t n)
{
    if (n == m_pixelSize)
        return;
    Clear();
    m_pixelSize = n;
}

void CustomScanLineCache::Clear()
{
    m_fillJobs.clear();
    m_lines.DeleteAll();
    m_rowPointers.clear();
}

void CustomScanLineCache::ClearFillJobs()
{
    m_fillJobs.clear();
}

const CustomScanLineCache::FillJob* CustomScanLineCache::GetFillJobs(int32_t& count) const
{
    count = static_cast<int32_t>(m_fillJobs.size());
    return m_fillJobs.empty() ? nullptr : m_fillJobs.data();
}

void CustomScanLineCache::FillLine(uint8_t* destination, int32_t x, int32_t y, int32_t width)
{
    m_fillJobs.push_back({destination, x, y, width});
}

void CustomScanLineCache::DropJobsInto(const SingleScanLine& buffer)
{
    const auto* begin = static_cast<const uint8_t*>(buffer.data.GetData());
    if (!begin)
        return;
    const uint8_t* end = begin + buffer.data.GetCapacity();
    std::erase_if(m_fillJobs,
                  [&](const FillJob& job) { return job.destination >= begin && job.destination < end; });
}

uint8_t* const* CustomScanLineCache::GetLines(int32_t x, int32_t y, int32_t count, int32_t width)
{
    if (m_lines.Count() < static_cast<uint64_t>(std::max(count, 0)))
        SetLineCount(count);
    m_call = ++m_calls;
    m_callFirstRow = y;
    m_callEndRow = int64_t(y) + std::max(count, 0);
    for (int32_t i = 0; i < count; ++i)
        m_rowPointers[i] = GetLine(x, y + i, width);
    m_call = 0;
    return m_rowPointers.data();
}

uint8_t* CustomScanLineCache::GetLine(int32_t x, int32_t y, int32_t width)
{
    if (m_lines.IsEmpty())
        SetLineCount(1);
    width = std::max(width, 1);
    // A buffer handed out earlier in the same GetLines call is never refilled,
    // so that the call's row pointers stay distinct and keep their rows.
    auto available = [this](const SingleScanLine* line)
    { return m_call == 0 || line->handedOutIn != m_call; };

    uint64_t candidate = m_lines.Count();
    for (uint64_t i = 0; i < m_lines.Count(); ++i)
    {
        SingleScanLine* line = Line(i);
        if (line->width == 0)
        {
            if (candidate == m_lines.Count() && available(line))
                candidate = i;
            continue;
        }
        if (line->y != y)
            continue;
        if (line->x <= x && int64_t(line->x) + line->width >= int64_t(x) + width)
        {
            line->handedOutIn = m_call;
            return static_cast<uint8_t*>(line->data.GetData()) + int64_t(x - line->x) * m_pixelSize;
        }
        if (available(line))
        {
            candidate = i;
            break;
        }
    }
    // The least recently filled buffer, passing over those whose rows the
    // call under way still asks for (a window moving up would otherwise give
    // away a line it is about to use). GetLines grew the pool to its row
    // count, so some buffer is always available.
    auto wantedLater = [this](const SingleScanLine* line)
    { return m_call != 0 && line->y >= m_callFirstRow && line->y < m_callEndRow; };
    for (int pass = 0; pass < 2 && candidate == m_lines.Count(); ++pass)
        for (uint64_t i = m_lines.Count(); candidate == m_lines.Count() && i-- > 0;)
            if (available(Line(i)) && (pass == 1 || !wantedLater(Line(i))))
                candidate = i;

    SingleScanLine* line = Line(candidate);
    m_lines.Move(candidate, 0);
    DropJobsInto(*line); // they were meant for the row it held
    if (!line->data.SetSize(uint64_t(width) * m_pixelSize))
        throw std::bad_alloc();
    line->x = x;
    line->y = y;
    line->width = width;
    line->handedOutIn = m_call;
    auto* data = static_cast<uint8_t*>(line->data.GetData());
    FillLine(data, x, y, width);
    return data;
}
