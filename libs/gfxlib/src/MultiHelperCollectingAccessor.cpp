// MultiHelperCollectingAccessor: the output lines of a run's parts, filled in
// place or buffered in a window and passed on whole and in row order.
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

// The flag of the frontier word once no further row may be begun.
constexpr int64_t kFrontierStopped = int64_t(1) << 40;

} // namespace

const char* CollectFaultMessage(int fault)
{
    switch (fault)
    {
    case kCollectOk:
        return "";
    case kCollectOutsideRect:
        return "A filter wrote outside its output rectangle";
    case kCollectRowPassed:
        return "A filter wrote an output line that was already complete";
    case kCollectWrittenTwice:
        return "A filter wrote output pixels twice";
    case kCollectPixelSizeChanged:
        return "A filter changed the pixel size of its output";
    case kCollectTooManyWriters:
        return "More filters wrote the output than the run has threads";
    case kCollectPixelFormatChanged:
        return "A filter changed the pixel format of its output";
    default:
        return "The output lines could not be collected";
    }
}

MultiHelperCollectingAccessor::MultiHelperCollectingAccessor(ImageAccessor* target,
                                                             MultiThreadGfxFilterManager* manager,
                                                             const IntRect& rect, int lineCount,
                                                             int writerCount)
    : MultiHelperAccessor(target, manager, nullptr), m_rect(rect), m_lineCount(std::max(lineCount, 1)),
      m_format(GetPixelFormat()), m_bytesPerPixel(m_format.GetBytesPerPixel()), m_firstLine(rect.y),
      m_writerCount(std::max(writerCount, 1))
{
    const uint64_t width = uint64_t(std::max(rect.width, 0));
    // A rectangle inside an image in memory (its first and last rows held in
    // place) needs no line memory: the writers fill the image.
    m_inPlace = rect.width > 0 && rect.height > 0 &&
                target->GetInPlaceRow(rect.x, rect.y, rect.width, m_format) &&
                target->GetInPlaceRow(rect.x, static_cast<int>(rect.Bottom() - 1), rect.width, m_format);
    const uint64_t rowBytes = m_inPlace ? 0 : width * m_bytesPerPixel;
    const uint64_t tail =
        m_inPlace ? 0 : width * (kWidestPixel - std::min<uint64_t>(m_bytesPerPixel, kWidestPixel));
    m_valid = true;
    if (!m_inPlace)
    {
        m_block = std::make_unique<LineBlock>();
        m_valid = m_block->Allocate(rowBytes * m_lineCount + tail);
    }
    if (m_valid)
        for (int i = 0; i < m_lineCount; ++i)
            m_lines.push_back(
                std::make_unique<MultiHelperScanline>(rect.x, std::max(rect.width, 0), m_bytesPerPixel,
                                                      m_inPlace ? nullptr : m_block->Data() + rowBytes * i));
    m_pieces = std::make_unique<PieceInfo[]>(m_writerCount);
    m_pieceGuards = std::make_unique<std::optional<IxaThreadLockGuard>[]>(m_writerCount);
}

MultiHelperCollectingAccessor::~MultiHelperCollectingAccessor() = default;

void MultiHelperCollectingAccessor::RecordFault(int fault)
{
    int none = kCollectOk;
    m_fault.compare_exchange_strong(none, fault);
}

MultiHelperCollectingAccessor::PieceInfo* MultiHelperCollectingAccessor::FindPiece(const void* writer,
                                                                                   bool claim)
{
    for (int i = 0; i < m_writerCount; ++i)
        if (m_pieces[i].owner.load(std::memory_order_acquire) == writer)
            return &m_pieces[i];
    if (!claim)
        return nullptr;
    // A writer keeps the record it claims on its first write to the end.
    for (int i = 0; i < m_writerCount; ++i)
    {
        const void* free = nullptr;
        if (m_pieces[i].owner.compare_exchange_strong(free, writer, std::memory_order_acq_rel))
            return &m_pieces[i];
    }
    return nullptr;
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

bool MultiHelperCollectingAccessor::BeginRow(int y)
{
    const int64_t row = int64_t(y) - m_rect.y;
    int64_t state = m_frontier.load(std::memory_order_acquire);
    for (;;)
    {
        if (state & kFrontierStopped)
            return row < (state & ~kFrontierStopped);
        if (row < state)
            return true;
        if (m_frontier.compare_exchange_weak(state, row + 1, std::memory_order_acq_rel))
            return true;
    }
}

int MultiHelperCollectingAccessor::StopAtFrontier()
{
    return static_cast<int>(m_rect.y + (m_frontier.fetch_or(kFrontierStopped) & ~kFrontierStopped));
}

IntRect MultiHelperCollectingAccessor::GetUnfinished(const IntRect& part)
{
    const int64_t frontier = m_rect.y + (m_frontier.load() & ~kFrontierStopped);
    const int64_t end = std::min(part.Bottom(), frontier);
    int64_t row = part.y;
    if (IsValid() && part.width > 0)
    {
        // Held so that the window does not move on while its lines are read.
        IxaThreadLockGuard flush(m_flushLock, "MultiHelperCollectingAccessor::m_flushLock");
        for (row = std::max(part.y, m_firstLine.load()); row < end; ++row)
            if (!m_lines[(row - m_rect.y) % m_lineCount]->Covers(part.x - m_rect.x, part.width))
                break;
    }
    // Rows completed while the window was held here.
    TryFlush();
    if (row >= end)
        return IntRect(part.x, part.y, part.width, 0);
    return IntRect(part.x, static_cast<int32_t>(row), part.width, static_cast<int32_t>(end - row));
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
    if (!dump && (!WaitForWindow(y) || (m_inPlace && !BeginRow(y))))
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
    if (m_inPlace)
        return m_target->GetInPlaceRow(x, y, width, m_format);
    return line->data + uint64_t(x - line->x) * m_bytesPerPixel;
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
        // Parts finishing their rows after an abort may write a piece again.
        if (line->AddSpan(piece->x - line->x, piece->width) == 0 && !(m_frontier.load() & kFrontierStopped))
            RecordFault(kCollectWrittenTwice);
    }
    // Workers waiting for the window pass the top rows on themselves; rows
    // filled in place cost nothing to pass.
    if ((m_inPlace || m_waitingWorkers.load() == 0) && TopComplete())
        TryFlush();
}

bool MultiHelperCollectingAccessor::TopComplete() const
{
    // After a fault nothing more is passed on.
    const int row = m_firstLine.load();
    return IsValid() && m_fault.load() == kCollectOk && row < m_rect.y + m_rect.height &&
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
        if (m_inPlace && !(format == m_format))
        {
            // The row was filled in another format than the image's.
            RecordFault(kCollectPixelFormatChanged);
            break;
        }
        if (format.GetBytesPerPixel() != m_bytesPerPixel)
        {
            // The row holds pixels of two sizes: nothing more is passed on.
            RecordFault(kCollectPixelSizeChanged);
            break;
        }
        if (!m_inPlace)
        {
            m_target->SetPixelFormat(format);
            m_target->SetKeepDestAlpha(GetKeepDestAlpha());
            m_target->WriteLine(m_rect.x, row, m_rect.width, line->data, this);
        }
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

void MultiHelperCollectingAccessor::ReadLine(int, int, int, void*, const void*) {}

void MultiHelperCollectingAccessor::WriteLine(int x, int y, int width, const void* source, const void* writer)
{
    uint8_t* destination = GetWriteBuffer(x, y, width, writer);
    if (width > 0)
        std::memcpy(destination, source, uint64_t(width) * m_bytesPerPixel);
    CommitWriteBuffer(writer);
}

void MultiHelperCollectingAccessor::GetFlushProgress(int& rows, int& first, int& end) const
{
    first = m_rect.y;
    end = m_rect.y + m_rect.height;
    rows = m_firstLine.load() - m_rect.y;
}
