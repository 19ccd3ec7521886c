// PtrList: linear growth in 256-entry steps, order-keeping removal and
// deletion of owned items through the virtual deleter.
#include "tessary/PtrList.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_set>
#include <utility>

// Keeps an ordered array of raw pointers that grows as needed and closes gaps when entries leave.
// The Remove, RemoveAt and DropLast calls only forget pointers, while the Delete calls also pass
// each item to DeleteItem, which a derived list overrides. The destructor frees the array but not
// the items, so an owning list has to call DeleteAll first. Moves hand over the array and leave
// the source empty.
PtrList::~PtrList() { delete[] m_items; }

PtrList::PtrList(PtrList&& other) noexcept
    : m_items(std::exchange(other.m_items, nullptr)), m_count(std::exchange(other.m_count, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

PtrList& PtrList::operator=(PtrList&& other) noexcept
{
    if (this != &other)
    {
        delete[] m_items;
        m_items = std::exchange(other.m_items, nullptr);
        m_count = std::exchange(other.m_count, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

void PtrList::Reserve(uint64_t n)
{
    if (n <= m_capacity)
        return;
    // The limit leaves room for both the rounding up and the multiplication by the pointer size,
    // so neither can wrap.
    if (n > std::numeric_limits<uint64_t>::max() / sizeof(void*) - kCapacityStep)
        throw std::length_error("PtrList too long");
    // Rounds up to whole steps: with a step of 256, n = 257 gives 512 and n = 256 stays 256.
    const uint64_t capacity = (n + kCapacityStep - 1) / kCapacityStep * kCapacityStep;
    // Allocated before the old array is freed, so a failed allocation leaves the list as it was.
    void** items = new void*[capacity];
    if (m_count)
        std::memcpy(items, m_items, m_count * sizeof(void*));
    delete[] m_items;
    m_items = items;
    m_capacity = capacity;
}

uint64_t PtrList::Add(void* item)
{
    if (m_count >= m_capacity)
        Reserve(m_count + 1);
    m_items[m_count] = item;
    return m_count++;
}

bool PtrList::Insert(uint64_t index, void* item)
{
    // An index equal to m_count is allowed and appends.
    if (index > m_count)
        return false;
    if (m_count >= m_capacity)
        Reserve(m_count + 1);
    std::memmove(m_items + index + 1, m_items + index, (m_count - index) * sizeof(void*));
    m_items[index] = item;
    ++m_count;
    return true;
}

int64_t PtrList::IndexOf(const void* item, uint64_t start) const
{
    for (uint64_t i = start; i < m_count; ++i)
        if (m_items[i] == item)
            return static_cast<int64_t>(i);
    return -1;
}

bool PtrList::RemoveAt(uint64_t index)
{
    if (index >= m_count)
        return false;
    std::memmove(m_items + index, m_items + index + 1, (m_count - index - 1) * sizeof(void*));
    --m_count;
    return true;
}

uint64_t PtrList::Remove(const void* item)
{
    // Drops every occurrence in one pass and keeps the order of the rest; the items themselves are
    // not deleted.
    void** kept = std::remove(m_items, m_items + m_count, item);
    const auto removed = static_cast<uint64_t>(m_items + m_count - kept);
    m_count -= removed;
    return removed;
}

bool PtrList::Move(uint64_t from, uint64_t to)
{
    if (from >= m_count)
        return false;
    // A target past the end means the last place. The check above rules out an empty list, so
    // m_count - 1 cannot wrap.
    to = std::min(to, m_count - 1);
    void* item = m_items[from];
    if (from < to)
        std::memmove(m_items + from, m_items + from + 1, (to - from) * sizeof(void*));
    else if (to < from)
        std::memmove(m_items + to + 1, m_items + to, (from - to) * sizeof(void*));
    m_items[to] = item;
    return true;
}

void PtrList::DropLast(uint64_t n) { m_count -= std::min(n, m_count); }

bool PtrList::DeleteAt(uint64_t index)
{
    if (index >= m_count)
        return false;
    DeleteItem(m_items[index]);
    return RemoveAt(index);
}

void PtrList::DeleteLast(uint64_t n)
{
    // The deleter may shrink the list itself, so m_count is read again each round.
    for (uint64_t i = std::min(n, m_count); i > 0 && m_count > 0; --i)
        DeleteAt(m_count - 1);
}

void PtrList::DeleteAll()
{
    // The entries are taken out first, so an item's destructor that looks for
    // itself in the list finds nothing; a set keeps large lists linear.
    while (m_count)
    {
        // Items added by destructors land in the emptied list, and the outer loop takes them in
        // its next round.
        PtrList taken(std::move(*this));
        std::unordered_set<void*> deleted;
        deleted.reserve(taken.m_count);
        for (uint64_t i = 0; i < taken.m_count; ++i)
            if (deleted.insert(taken.m_items[i]).second)
                DeleteItem(taken.m_items[i]);
        // If a destructor's Add has already allocated a new array, that one stays and the old one
        // goes with taken.
        if (!m_items)
        {
            // Keep the array for reuse, as Clear does.
            std::swap(m_items, taken.m_items);
            std::swap(m_capacity, taken.m_capacity);
        }
    }
}

void PtrList::DeleteItem(void*) {}
