// Strings: growth in 256-item steps, search, trimming, join and split.
#include "tessary/Strings.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <stdexcept>

// Keeps an ordered list of String items in one vector, whose capacity is rounded up to whole
// steps. Copying, adding and splitting all pass through Reserve before they insert, so the vector
// does not grow by its own policy in between. Split appends pieces to what the list already holds
// and Join is its counterpart.
Strings::Strings(const Strings& other)
{
    Reserve(other.Count());
    m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
}

Strings& Strings::operator=(const Strings& other)
{
    if (this != &other)
    {
        // Clearing would also empty the source on self-assignment, hence the test above.
        Clear();
        Reserve(other.Count());
        m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
    }
    return *this;
}

String& Strings::operator[](uint64_t index)
{
    assert(index < Count());
    return m_items[index];
}

const String& Strings::operator[](uint64_t index) const
{
    assert(index < Count());
    return m_items[index];
}

void Strings::Reserve(uint64_t n)
{
    if (n <= m_items.capacity())
        return;
    // Keeps the rounding sum below from wrapping around to a small capacity.
    if (n > std::numeric_limits<uint64_t>::max() - kCapacityStep)
        throw std::length_error("Strings too long");
    // Rounds up to a multiple of the step: with 256, a request for 257 items reserves 512.
    m_items.reserve((n + kCapacityStep - 1) / kCapacityStep * kCapacityStep);
}

void Strings::MakeRoomForOne() { Reserve(Count() + 1); }

String& Strings::Add(const char* text)
{
    MakeRoomForOne();
    return m_items.emplace_back(text);
}

void Strings::AddEmpty(uint64_t n)
{
    Reserve(Count() + n);
    m_items.resize(Count() + n);
}

bool Strings::RemoveAt(uint64_t index)
{
    if (index >= Count())
        return false;
    m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void Strings::Clear()
{
    // Popping leaves the vector's capacity in place for refilling.
    while (!m_items.empty())
        m_items.pop_back();
}

int64_t Strings::Find(const char* text, uint64_t start, bool exact) const
{
    for (uint64_t i = start; i < Count(); ++i)
    {
        const String& item = m_items[i];
        if (exact ? item == text : item.IsSameAsNoCase(text))
            return static_cast<int64_t>(i);
    }
    return -1;
}

// Returns the index of the first match, or of the new last item if there is none.
int64_t Strings::AddUnique(const char* text, bool exact)
{
    const int64_t at = Find(text, 0, exact);
    if (at >= 0)
        return at;
    Add(text);
    return static_cast<int64_t>(Count() - 1);
}

void Strings::TrimAll()
{
    for (String& item : m_items)
        item = item.Trim();
}

void Strings::RemoveEmpty()
{
    m_items.erase(std::remove_if(m_items.begin(), m_items.end(), [](const String& s) { return s.IsEmpty(); }),
                  m_items.end());
}

// With trailing set, even an empty list yields one separator.
String Strings::Join(const char* separator, bool trailing) const
{
    String r;
    for (uint64_t i = 0; i < Count(); ++i)
    {
        if (i > 0)
            r += separator;
        r += m_items[i];
    }
    if (trailing)
        r += separator;
    return r;
}

// Returns the number of pieces added. Empty pieces are kept: "a,,b" at "," adds "a", "" and "b",
// and "a," adds "a" and "".
uint64_t Strings::Split(const char* text, const char* separator)
{
    const uint64_t len = StrLength(text);
    if (len == 0)
        return 0;
    const uint64_t sepLen = StrLength(separator);
    // strstr finds an empty separator at once without advancing, so the loop below would never
    // end.
    if (sepLen == 0)
    {
        Add(text);
        return 1;
    }
    uint64_t added = 0;
    const char* piece = text;
    for (const char* at = std::strstr(piece, separator); at; at = std::strstr(piece, separator))
    {
        MakeRoomForOne();
        m_items.emplace_back(piece, at - piece);
        ++added;
        piece = at + sepLen;
    }
    Add(piece);
    return added + 1;
}
