// The accessors that join the sub-filters of a combined filter.
//
// A SubFilterImageAccessor is the output of one sub-filter as its readers see
// it: once every expected reader has begun, the sub-filter is set up on the
// union of their rectangles; reading a line runs the sub-filter for that line
// on the reading thread; when the last reader ends, the sub-filter is
// finished. The sub-filter writes into a SubFilterWriteImageAccessor, which
// puts the pixels straight into the buffer of the read in progress,
// converted to the reader's pixel format when the two differ.
#pragma once

#include "gfxlib/ImageAccessor.h"

#include <algorithm>

class CombinedGfxFilter;
class GfxFilter;
class SubFilterImageAccessor;

class SubFilterWriteImageAccessor : public ImageAccessor
{
public:
    explicit SubFilterWriteImageAccessor(SubFilterImageAccessor* owner) : m_owner(owner) {}

    int GetWidth() override;
    int GetHeight() override;
    // The first write of a pending segment lands at its start, whatever its
    // coordinates (a sub-filter may write at an offset of its own); further
    // pieces of the same line land relative to the first, and the row is not
    // looked at. In the owner's pixel format the place in the reader's buffer
    // is handed out itself; otherwise the base buffer.
    uint8_t* GetWriteBuffer(int x, int y, int width, const void* writer) override;
    void CommitWriteBuffer(const void* writer) override;
    void ReadLine(int x, int y, int width, void* destination, const void* reader) override;
    // Copies (or converts to the owner's format) the part of the piece that
    // falls into the pending segment; pixels outside it are dropped.
    void WriteLine(int x, int y, int width, const void* source, const void* writer) override;
    int HasNativeFormat(const PixelFormat& format) override;

    // Makes destination, in the owner's format, the target of the width
    // pixels the sub-filter is about to produce.
    void BeginPending(void* destination, int width);
    // Ends the pending segment: true when every pixel of it was written.
    bool EndPending();

private:
    // Where a piece at x of width pixels lands: its first pixel's offset in
    // the pending segment and the pixels that fit; 0 pixels when none.
    int64_t Place(int x, int width, int64_t& offset);

    SubFilterImageAccessor* m_owner;
    uint8_t* m_pending = nullptr;
    int m_pendingWidth = 0;
    bool m_hasOrigin = false;
    int m_originX = 0;           // the sub-filter's x of the segment's first pixel
    int64_t m_written = 0;       // pixels of the pending segment written so far
    int64_t m_directPixels = -1; // pixels of a piece handed out in place; -1 none
};

class SubFilterImageAccessor : public ImageAccessor
{
public:
    SubFilterImageAccessor(CombinedGfxFilter* owner, GfxFilter* subFilter);
    ~SubFilterImageAccessor() override;

    // The far edges of the area the readers asked for, at least the run's
    // destination size: the edge rules for reads outside then do not depend
    // on how the run was cut into parts.
    int GetWidth() override { return std::max(m_area.x + m_area.width, m_destWidth); }
    int GetHeight() override { return std::max(m_area.y + m_area.height, m_destHeight); }
    // Counts the reader and widens the area; the last expected reader sets
    // the sub-filter up on the area.
    void BeginRead(const IntRect& rect, const void* reader) override;
    // The last reader to end finishes the sub-filter.
    void EndRead(const void* reader) override;
    // Runs the sub-filter for the segment; a segment the sub-filter does not
    // write whole fails the combined filter's run.
    void ReadLine(int x, int y, int width, void* destination, const void* reader) override;
    void WriteLine(int x, int y, int width, const void* source, const void* writer) override;
    int HasNativeFormat(const PixelFormat& format) override;

    // Prepares a run towards a destination of that size: no reader, no area.
    void StartRun(int destWidth, int destHeight);
    void SetExpectedReaders(int count) { m_expectedReaders = count; }
    int GetExpectedReaders() const { return m_expectedReaders; }
    bool IsSetUp() const { return m_setUp; }
    const IntRect& GetArea() const { return m_area; }
    SubFilterWriteImageAccessor* GetWriter() { return &m_writer; }

private:
    CombinedGfxFilter* m_owner;
    IntRect m_area;
    int m_destWidth = 0;
    int m_destHeight = 0;
    SubFilterWriteImageAccessor m_writer;
    GfxFilter* m_subFilter;
    IntRect m_union;
    int m_readersBegun = 0;
    int m_expectedReaders = 0;
    bool m_setUp = false;
};
