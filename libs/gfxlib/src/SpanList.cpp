// SpanList: sorted disjoint spans of a line with a shared element free list.
#include "gfxlib/SpanList.h"

#include "tessary/IxaThreadLock.h"

namespace
{

// Records which stretches of a line are done, as a sorted list of half-open spans in which
// touching neighbours are merged, so a finished line is a single element. AddSpan changes the list
// under m_lock, and UpdateComplete publishes the result in the atomic m_complete. Elements come
// from the list's own spares, then from the free list shared by all lists, then from new. Where
// both locks are needed, m_lock is taken before the free list's lock.
struct FreeList
{
    IxaThreadLock lock{"SpanListElement::m_freeListLock"};
    SpanListElement* head = nullptr;
    uint64_t count = 0;
};

FreeList& Free()
{
    // Built on first use, so the order in which static objects are initialised does not matter.
    static FreeList list;
    return list;
}

SpanListElement* TakeFreeElement()
{
    {
        FreeList& free = Free();
        IxaThreadLockGuard guard(free.lock); // "SpanListElement::m_freeListLock"
        if (SpanListElement* e = free.head)
        {
            free.head = e->next;
            --free.count;
            return e;
        }
    }
    return new SpanListElement;
}

// Gives back a chain of elements ending in null.
void ReturnElements(SpanListElement* first)
{
    if (!first)
        return;
    // The chain is walked before locking, which keeps the shared lock short however long the chain
    // is.
    SpanListElement* last = first;
    uint64_t n = 1;
    for (; last->next; last = last->next)
        ++n;
    FreeList& free = Free();
    IxaThreadLockGuard guard(free.lock); // "SpanListElement::m_freeListLock"
    last->next = free.head;
    free.head = first;
    free.count += n;
}

} // namespace

SpanList::SpanList(int32_t total) : m_total(total) {}

SpanList::~SpanList()
{
    IxaThreadLockGuard guard(m_lock); // "spanlistlock"
    ReturnElements(m_head);
    ReturnElements(m_spare);
}

// The caller holds m_lock, which also guards m_spare.
SpanListElement* SpanList::TakeElement(int32_t start, int32_t end, SpanListElement* next)
{
    SpanListElement* e = m_spare;
    if (e)
        m_spare = e->next;
    else
        e = TakeFreeElement();
    e->start = start;
    e->end = end;
    e->next = next;
    return e;
}

void SpanList::KeepElements(SpanListElement* first)
{
    if (!first)
        return;
    SpanListElement* last = first;
    while (last->next)
        last = last->next;
    last->next = m_spare;
    m_spare = first;
}

int32_t SpanList::AddSpan(int32_t start, int32_t length)
{
    // Returns 0 for a refused span and the length for an accepted one. The 64-bit sum keeps the
    // range test from overflowing.
    if (length <= 0 || start < 0 || int64_t(start) + length > m_total)
        return 0;
    const int32_t end = start + length;
    IxaThreadLockGuard guard(m_lock); // "spanlistlock"
    SpanListElement* prev = nullptr;
    SpanListElement* e = m_head;
    // Strictly less, so that a span ending exactly at start is found and can be extended.
    while (e && e->end < start)
    {
        prev = e;
        e = e->next;
    }
    // e is the first span that ends at or after start.
    if (e && e->start < end && e->end > start)
        return 0;
    if (e && e->end == start)
    {
        SpanListElement* next = e->next;
        // Tested before anything changes, so a refused span leaves the list as it was: with 0-10
        // and 20-30 present, 10-25 is refused, while 10-20 joins all into 0-30.
        if (next && next->start < end)
            return 0;
        e->end = end;
        if (next && next->start == end)
        {
            // The new span closes the gap between e and next.
            e->end = next->end;
            e->next = next->next;
            // KeepElements takes a whole chain; without this cut the rest of the live list would
            // become spares.
            next->next = nullptr;
            KeepElements(next);
        }
        UpdateComplete();
        return length;
    }
    // The span before e ends short of start, so extending e downwards cannot make it touch that
    // one.
    if (e && e->start == end)
    {
        e->start = start;
        UpdateComplete();
        return length;
    }
    // With e null the new span goes to the end of the list.
    SpanListElement* added = TakeElement(start, end, e);
    (prev ? prev->next : m_head) = added;
    UpdateComplete();
    return length;
}

// Must run under m_lock after each change to the list.
void SpanList::UpdateComplete()
{
    m_complete.store(m_head && !m_head->next && m_head->start == 0 && m_head->end == m_total,
                     std::memory_order_seq_cst);
}

bool SpanList::IsComplete()
{
    IxaThreadLockGuard guard(m_lock); // "spanlistlock"
    return m_head && !m_head->next && m_head->start == 0 && m_head->end == m_total;
}

void SpanList::Clear()
{
    IxaThreadLockGuard guard(m_lock); // "spanlistlock"
    KeepElements(m_head);
    m_head = nullptr;
    m_complete.store(false, std::memory_order_seq_cst);
}

std::vector<std::pair<int32_t, int32_t>> SpanList::GetSpans()
{
    IxaThreadLockGuard guard(m_lock); // "spanlistlock"
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (const SpanListElement* e = m_head; e; e = e->next)
        spans.emplace_back(e->start, e->end);
    return spans;
}

void FreeSpanListElements()
{
    SpanListElement* chain = nullptr;
    {
        FreeList& free = Free();
        IxaThreadLockGuard guard(free.lock); // "SpanListElement::m_freeListLock"
        chain = free.head;
        free.head = nullptr;
        free.count = 0;
    }
    // The chain is already detached, so deleting it needs no lock. Spares held by existing lists
    // are not affected.
    while (chain)
    {
        SpanListElement* next = chain->next;
        delete chain;
        chain = next;
    }
}

uint64_t CountFreeSpanListElements()
{
    FreeList& free = Free();
    IxaThreadLockGuard guard(free.lock); // "SpanListElement::m_freeListLock"
    return free.count;
}
