// RowCoverageAccessor: per-row pixel counts of a run's output.
#include "RowCoverageAccessor.h"

#include <algorithm>

// Forwards reads and writes to m_target and adds the width of each write to its row's total.
// WriteLine counts directly, whereas GetWriteBuffer only remembers the segment and
// CommitWriteBuffer counts it. IsComplete compares the totals with the rectangle's width once the
// writing is over.
RowCoverageAccessor::RowCoverageAccessor(ImageAccessor* target, const IntRect& rect)
    : m_target(target), m_rect(rect), m_rowPixels(std::max(rect.height, 0), 0)
{
    SetPixelFormat(target->GetPixelFormat());
    SetEdgeModes(target->GetEdgeModeX(), target->GetEdgeModeY());
    SetKeepDestAlpha(target->GetKeepDestAlpha());
}

void RowCoverageAccessor::PassFormat()
{
    m_target->SetPixelFormat(GetPixelFormat());
    m_target->SetKeepDestAlpha(GetKeepDestAlpha());
}

void RowCoverageAccessor::Count(int x, int y, int width)
{
    if (y < m_rect.y || y >= m_rect.Bottom())
        return;
    // Only pixels inside the rectangle count: with columns 10 to 109, a write of 50 pixels at x 0
    // adds 40. The 64-bit sum keeps x + width from overflowing.
    const int64_t from = std::max<int64_t>(x, m_rect.x);
    const int64_t to = std::min<int64_t>(int64_t(x) + width, m_rect.Right());
    if (to > from)
        m_rowPixels[y - m_rect.y] += to - from;
}

uint8_t* RowCoverageAccessor::GetWriteBuffer(int x, int y, int width, const void* writer)
{
    PassFormat();
    m_pendingX = x;
    m_pendingY = y;
    m_pendingWidth = width;
    return m_target->GetWriteBuffer(x, y, width, writer);
}

void RowCoverageAccessor::CommitWriteBuffer(const void* writer)
{
    m_target->CommitWriteBuffer(writer);
    Count(m_pendingX, m_pendingY, m_pendingWidth);
    // A second commit without a new buffer then counts nothing.
    m_pendingWidth = 0;
}

void RowCoverageAccessor::ReadLine(int x, int y, int width, void* destination, const void* reader)
{
    PassFormat();
    m_target->ReadLine(x, y, width, destination, reader);
}

void RowCoverageAccessor::WriteLine(int x, int y, int width, const void* source, const void* writer)
{
    PassFormat();
    m_target->WriteLine(x, y, width, source, writer);
    Count(x, y, width);
}

const uint8_t* const* RowCoverageAccessor::GetLines(const IntRect& rect, const void* reader)
{
    PassFormat();
    return m_target->GetLines(rect, reader);
}

bool RowCoverageAccessor::IsComplete() const
{
    // A rectangle without rows or without width counts as complete.
    return std::all_of(m_rowPixels.begin(), m_rowPixels.end(),
                       [this](int64_t pixels) { return pixels >= m_rect.width; });
}
