// The filled spans of one output line, for reassembling lines that several
// threads write in pieces. Elements come from one process-wide free list and
// go back to it when the list goes; meanwhile a list keeps the elements it
// cleared for its next spans, so that a line buffer reused row after row does
// not contend for the shared free list. FreeSpanListElements releases the
// free list at program exit.
#pragma once

#include "tessary/IxaThreadLock.h"

#include <atomic>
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
    // IsComplete without the list's lock: a hint that may lag behind a
    // thread adding the last span at this moment.
    bool IsCompleteHint() const { return m_complete.load(std::memory_order_seq_cst); }
    // Forgets every span (keeping the elements for the next ones).
    void Clear();
    int32_t GetTotal() const { return m_total; }
    // The recorded spans in order as (start, end) pairs.
    std::vector<std::pair<int32_t, int32_t>> GetSpans();

private:
    SpanListElement* TakeElement(int32_t start, int32_t end, SpanListElement* next);
    void KeepElements(SpanListElement* first);
    // Sets the hint from the spans; under the lock.
    void UpdateComplete();

    SpanListElement* m_head = nullptr; // sorted by start, disjoint, never touching
    SpanListElement* m_spare = nullptr;
    std::atomic<bool> m_complete{false};
    int32_t m_total;
    IxaThreadLock m_lock{"spanlistlock"};
};

// Deletes the elements of the free list (program exit); later lists simply
// allocate again.
void FreeSpanListElements();
// Elements waiting in the free list, for tests of the recycling.
uint64_t CountFreeSpanListElements();
