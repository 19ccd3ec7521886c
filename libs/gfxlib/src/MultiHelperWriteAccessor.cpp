// MultiHelperWriteAccessor: records of the writers and faults of a run's output.
#include "gfxlib/MultiHelperWriteAccessor.h"

#include <algorithm>
#include <cstring>

// Keeps what the accessors of a run's output share: a table of the writers seen so far and the
// first fault met. A whole line is written in the same steps as a piece filled in place: ask for a
// buffer, fill it, commit it, with the writer pointer tying the two calls together. Faults are
// held as codes and become text here.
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
    default:
        return "The output lines could not be collected";
    }
}

MultiHelperWriteAccessor::MultiHelperWriteAccessor(ImageAccessor* target,
                                                   MultiThreadGfxFilterManager* manager, const IntRect& rect,
                                                   int writerCount)
    : MultiHelperAccessor(target, manager, nullptr), m_rect(rect), m_writerCount(std::max(writerCount, 1)),
      m_pixelBytes(GetBytesPerPixel()), m_owners(std::make_unique<std::atomic<const void*>[]>(m_writerCount))
{
}

void MultiHelperWriteAccessor::ReadLine(int, int, int, void*, const void*) {}

void MultiHelperWriteAccessor::WriteLine(int x, int y, int width, const void* source, const void* writer)
{
    uint8_t* destination = GetWriteBuffer(x, y, width, writer);
    // The pixel size is the one taken at construction, so the source must hold width pixels of
    // that size. A width of zero or less copies nothing but is still committed.
    if (width > 0)
        std::memcpy(destination, source, uint64_t(width) * m_pixelBytes);
    CommitWriteBuffer(writer);
}

void MultiHelperWriteAccessor::RecordFault(int fault)
{
    int none = kCollectOk;
    // The exchange succeeds while no fault is stored, so the first fault stays and later ones,
    // often its consequences, are dropped.
    m_fault.compare_exchange_strong(none, fault);
}

// Looks for an existing record before claiming one, so a writer does not end up with two. Without
// claim, or with the table full, the answer is -1.
int MultiHelperWriteAccessor::FindWriter(const void* writer, bool claim)
{
    for (int i = 0; i < m_writerCount; ++i)
        if (m_owners[i].load(std::memory_order_acquire) == writer)
            return i;
    if (!claim)
        return -1;
    // A writer keeps the record it claims on its first write to the end.
    for (int i = 0; i < m_writerCount; ++i)
    {
        const void* free = nullptr;
        // If two writers race for record 0, one exchange wins and the other writer goes on to
        // record 1.
        if (m_owners[i].compare_exchange_strong(free, writer, std::memory_order_acq_rel))
            return i;
    }
    return -1;
}
