// The filled spans of one output line, for reassembling lines that several
// threads write in pieces. Elements come from one process-wide free list and
// go back to it; FreeSpanListElements releases the list at program exit.
#pragma once

#include "tessary/IxaThreadLock.h"

#include <cstdint>
#include <utility>
#include <vector>

struct SpanListElement
{
    SpanListElement* next = nullptr;
    int32_t end = 0; // exclusive
    int32_t start = 0;
};

class SpanList
{
public:
    // A list for a line of total pixels; empty.
    explicit SpanList(int32_t total);
    // Returns every element to the free list.
    virtual ~SpanList();
    SpanList(const SpanList&) = delete;
    SpanList& operator=(const SpanList&) = delete;

    // Records [start, start + length), merged with the spans it touches.
    // Returns the pixels recorded: length, or 0 for a span that is empty,
    // reaches outside 0 .. total or overlaps one already recorded (every
    // pixel is written once; a second write is not recorded).
    int32_t AddSpan(int32_t start, int32_t length);
    // True when the one span recorded is [0, total).
    bool IsComplete();
    // Forgets every span.
    void Clear();
    int32_t GetTotal() const { return m_total; }
    // The recorded spans in order as (start, end) pairs.
    std::vector<std::pair<int32_t, int32_t>> GetSpans();

private:
    SpanListElement* m_head = nullptr; // sorted by start, disjoint, never touching
    int32_t m_total;
    IxaThreadLock m_lock{"spanlistlock"};
};

// Deletes the elements of the free list (program exit); later lists simply
// allocate again.
void FreeSpanListElements();
// Elements waiting in the free list, for tests of the recycling.
uint64_t CountFreeSpanListElements();
