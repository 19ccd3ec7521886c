// A small pool of line buffers, each holding one horizontal span of one row,
// for filters that read the same lines again and again.
//
// A request that no buffer covers takes a buffer again (an empty one, the one
// of the same row, or the least recently filled) and has it filled through
// FillLine. The base FillLine fills nothing but queues a fill job, so that the
// owner can compute every missing span of a band at once:
//   ClearFillJobs(); rows = GetLines(...); jobs = GetFillJobs(n); fill each job.
// No lock: one thread uses an instance at a time.
#pragma once

#include "tessary/ByteBuffer.h"
#include "tessary/PtrList.h"

#include <cstdint>
#include <vector>

class CustomScanLineCache
{
public:
    // One buffer of the pool: width pixels of row y from column x (width 0: empty).
    struct SingleScanLine
    {
        ByteBuffer data;
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        uint64_t handedOutIn = 0; // the GetLines call that last handed it out
    };
    // A queued request: width pixels of row y from column x go to destination.
    struct FillJob
    {
        uint8_t* destination;
        int32_t x;
        int32_t y;
        int32_t width;
    };

    // pixelSize bytes per pixel; a pool of lineCount empty buffers.
    explicit CustomScanLineCache(int32_t pixelSize, int32_t lineCount = 0);
    virtual ~CustomScanLineCache();
    CustomScanLineCache(const CustomScanLineCache&) = delete;
    CustomScanLineCache& operator=(const CustomScanLineCache&) = delete;

    // Grows the pool with empty buffers, or deletes the least recently filled
    // ones (and the jobs that would fill them) down to n.
    void SetLineCount(int32_t n);
    // A new pixel size drops every buffer and every queued job.
    void SetPixelSize(int32_t n);
    int32_t GetPixelSize() const { return m_pixelSize; }
    int32_t GetLineCount() const { return static_cast<int32_t>(m_lines.Count()); }

    // Row pointers for rows y .. y + count - 1, each at column x and holding
    // at least width pixels; the pool grows to count buffers first (it never
    // shrinks here). The pointers of one call are distinct buffers, none of
    // them refilled by the same call, and buffers holding rows the call asks
    // for are not taken for its other rows. Valid until the next call that fills.
    uint8_t* const* GetLines(int32_t x, int32_t y, int32_t count, int32_t width);
    // The address of pixel x of row y in a buffer holding columns x ..
    // x + width - 1 of that row (a width below 1 counts as 1).
    uint8_t* GetLine(int32_t x, int32_t y, int32_t width);

    // The queued jobs, oldest first, and their number; null (count 0) when none.
    const FillJob* GetFillJobs(int32_t& count) const;
    void ClearFillJobs();
    // Drops every job and every buffer.
    void Clear();

protected:
    // Fills width pixels of row y from column x into destination; the base
    // queues a fill job instead.
    virtual void FillLine(uint8_t* destination, int32_t x, int32_t y, int32_t width);

private:
    // Drops the queued jobs whose destination lies in buffer.
    void DropJobsInto(const SingleScanLine& buffer);
    SingleScanLine* Line(uint64_t i) const { return m_lines.Item(i); }

    int32_t m_pixelSize;
    std::vector<FillJob> m_fillJobs;
    // Most recently filled first; a buffer found without refilling keeps its place.
    DynList<SingleScanLine> m_lines;
    std::vector<uint8_t*> m_rowPointers;
    uint64_t m_call = 0; // number of the GetLines call under way, 0 outside one
    uint64_t m_calls = 0;
    int64_t m_callFirstRow = 0; // rows asked for by the call under way
    int64_t m_callEndRow = 0;
};
