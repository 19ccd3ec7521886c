// MultiHelperCollectingAccessor: a window of buffered output lines passed on
// whole and in row order.
#include "gfxlib/MultiHelperCollectingAccessor.h"

#include "gfxlib/MultiThreadGfxFilterManager.h"

#include "gfxlib/LineBlock.h"

#include "tessary/IxaThread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace
{

// A writer waiting for the window yields a few times (rows of parts in step
// with each other come within microseconds), then sleeps between looks, ever
// longer up to a millisecond: a long wait means another part is behind, and
// that part needs the processor more.
constexpr int kYieldsBeforeSleeping = 32;
constexpr int kFirstSleepUs = 20;
constexpr int kLongestSleepUs = 1000;

// The widest pixel a format can describe: 15 channels and 7 extra samples of
// 8 bytes. A filter that switches its output to a wider format writes past
// its piece; the block's tail keeps such writes inside it until the flush
// notices the change, which spares every write a look at the shared format.
constexpr uint64_t kWidestPixel = 8 * (15 + 7);

} // namespace

MultiHelperCollectingAccessor::MultiHelperCollectingAccessor(ImageAccessor* target,
                                                             MultiThreadGfxFilterManager* manager,
                                                             const IntRect& rect, int lineCount,
                                                             int writerCount)
    : MultiHelperWriteAccessor(target, manager, rect, writerCount), m_lineCount(std::max(lineCount, 1)),
      m_firstLine(rect.y)
{
    const uint64_t width = uint64_t(std::max(rect.width, 0));
    const uint64_t rowBytes = width * m_pixelBytes;
    const uint64_t tail = width * (kWidestPixel - std::min<uint64_t>(m_pixelBytes, kWidestPixel));
    m_block = std::make_unique<LineBlock>();
    m_valid = m_block->Allocate(rowBytes * m_lineCount + tail);
    if (m_valid)
        for (int i = 0; i < m_lineCount; ++i)
            m_lines.push_back(std::make_unique<MultiHelperScanline>(
                rect.x, std::max(rect.width, 0), m_pixelBytes, m_block->Data() + rowBytes * i));
    m_pieces = std::make_unique<PieceInfo[]>(m_writerCount);
    m_pieceGuards = std::make_unique<std::optional<IxaThreadLockGuard>[]>(m_writerCount);
}

MultiHelperCollectingAccessor::~MultiHelperCollectingAccessor() = default;

MultiHelperCollectingAccessor::PieceInfo* MultiHelperCollectingAccessor::FindPiece(const void* writer,
                                                                                   bool claim)
{
    const int index = FindWriter(writer, claim);
    return index < 0 ? nullptr : &m_pieces[index];
}

bool MultiHelperCollectingAccessor::WaitForWindow(int y)
{
    if (y < m_firstLine.load(std::memory_order_acquire) + m_lineCount)
        return true;
    const bool worker = m_manager && m_manager->IsWorkerThread();
    if (worker)
        ++m_waitingWorkers;
    bool inWindow = true;
    int sleepUs = kFirstSleepUs;
    for (int spins = 0; y >= m_firstLine.load(std::memory_order_acquire) + m_lineCount; ++spins)
    {
        if (m_manager && m_manager->TestAbort())
        {
            inWindow = false;
            break;
        }
        // A waiting worker passes on the rows it waits for.
        if (TopComplete())
        {
            TryFlush();
            sleepUs = kFirstSleepUs;
            IxaThread::Yield();
            continue;
        }
        if (spins < kYieldsBeforeSleeping)
        {
            IxaThread::Yield();
            continue;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(sleepUs));
        sleepUs = std::min(2 * sleepUs, kLongestSleepUs);
    }
    if (worker)
        --m_waitingWorkers;
    return inWindow;
}

uint8_t* MultiHelperCollectingAccessor::GetWriteBuffer(int x, int y, int width, const void* writer)
{
    // Room for pixels of any size: a filter may have changed the format.
    const uint64_t bytes = std::max<uint64_t>(uint64_t(std::max(width, 0)) * kWidestPixel, 1);
    PieceInfo* piece = FindPiece(writer, true);
    if (!piece)
    {
        RecordFault(kCollectTooManyWriters);
        thread_local std::vector<uint8_t> overflow;
        if (overflow.size() < bytes)
            overflow.resize(bytes);
        return overflow.data();
    }

    int fault = kCollectOk;
    if (!IsValid() || width <= 0 || x < m_rect.x || int64_t(x) + width > m_rect.Right() || y < m_rect.y ||
        y >= m_rect.Bottom())
        fault = kCollectOutsideRect;
    bool dump = fault != kCollectOk;
    if (!dump && !WaitForWindow(y))
    {
        dump = true;
        ++m_dumpedPieces;
    }

    IxaThreadLockGuard guard(piece->lock); // "scanlinepieceinfolock (prevent flushing)"
    if (!dump && y < m_firstLine.load(std::memory_order_acquire))
    {
        fault = kCollectRowPassed;
        dump = true;
    }
    if (fault != kCollectOk)
        RecordFault(fault);
    piece->x = x;
    piece->y = y;
    piece->width = width;
    piece->dumped = dump;
    if (dump)
    {
        piece->line = nullptr;
        if (piece->dump.size() < bytes)
            piece->dump.resize(bytes);
        return piece->dump.data();
    }
    // Row y keeps its buffered line while it is in the window, and the window
    // cannot pass it before this writer commits.
    MultiHelperScanline* line = m_lines[(y - m_rect.y) % m_lineCount].get();
    piece->line = line;
    return line->data + uint64_t(x - line->x) * m_pixelBytes;
}

void MultiHelperCollectingAccessor::CommitWriteBuffer(const void* writer)
{
    PieceInfo* piece = FindPiece(writer, false);
    if (!piece)
        return;
    {
        IxaThreadLockGuard guard(piece->lock); // "scanlinepieceinfolock (prevent flushing)"
        MultiHelperScanline* line = piece->line;
        if (piece->dumped || !line)
            return;
        piece->line = nullptr;
        if (line->AddSpan(piece->x - line->x, piece->width) == 0)
            RecordFault(kCollectWrittenTwice);
    }
    // Workers waiting for the window pass the top rows on themselves.
    if (m_waitingWorkers.load() == 0 && TopComplete())
        TryFlush();
}

bool MultiHelperCollectingAccessor::TopComplete() const
{
    // After a fault nothing more is passed on.
    const int row = m_firstLine.load();
    return IsValid() && GetFault() == kCollectOk && row < m_rect.y + m_rect.height &&
           m_lines[(row - m_rect.y) % m_lineCount]->IsCompleteHint();
}

void MultiHelperCollectingAccessor::TryFlush()
{
    struct Held
    {
        IxaThreadLock& lock;
        ~Held() { lock.Unlock(__LINE__, __FILE__); }
    };
    while (TopComplete())
    {
        if (!m_flushLock.TryLock("MultiHelperCollectingAccessor::m_flushLock", __LINE__, __FILE__))
            return; // the holder looks again after it lets go
        Held held{m_flushLock};
        FlushLocked();
    }
}

void MultiHelperCollectingAccessor::FlushPending()
{
    IxaThreadLockGuard flush(m_flushLock, "MultiHelperCollectingAccessor::m_flushLock");
    if (IsValid())
        FlushLocked();
}

void MultiHelperCollectingAccessor::FlushLocked()
{
    const int end = m_rect.y + m_rect.height;
    for (int row = m_firstLine.load(); row < end; row = m_firstLine.load())
    {
        MultiHelperScanline* line = m_lines[(row - m_rect.y) % m_lineCount].get();
        if (!line->IsComplete())
            break;
        const PixelFormat format = GetPixelFormat();
        if (format.GetBytesPerPixel() != m_pixelBytes)
        {
            // The row holds pixels of two sizes: nothing more is passed on.
            RecordFault(kCollectPixelSizeChanged);
            break;
        }
        m_target->SetPixelFormat(format);
        m_target->SetKeepDestAlpha(GetKeepDestAlpha());
        m_target->WriteLine(m_rect.x, row, m_rect.width, line->data, this);
        // With every record held, no writer is between reading the window
        // and choosing its line while the window moves.
        for (int i = 0; i < m_writerCount; ++i)
            m_pieceGuards[i].emplace(m_pieces[i].lock); // "scanlinepieceinfolock (prevent flushing)"
        line->Clear();
        m_firstLine.store(row + 1, std::memory_order_release);
        for (int i = m_writerCount; i-- > 0;)
            m_pieceGuards[i].reset();
    }
}

void MultiHelperCollectingAccessor::GetFlushProgress(int& rows, int& first, int& end) const
{
    first = m_rect.y;
    end = m_rect.y + m_rect.height;
    rows = m_firstLine.load() - m_rect.y;
}
