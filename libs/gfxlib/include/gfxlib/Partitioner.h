// The cutting of a run's output rectangle into parts that workers take one
// after another: vertical strips side by side, a grid of blocks, or bands of
// whole rows.
#pragma once

#include "tessary/Geometry.h"

#include <cstdint>
#include <memory>

class Partitioner
{
public:
    virtual ~Partitioner();

    void SetRect(const IntRect& rect) { m_rect = rect; }
    // Prepares the parts of the rectangle and returns their number; no part
    // is current afterwards.
    virtual int Begin() = 0;
    // Makes the next part current; false when none is left. Callers
    // serialise it (the manager's job lock).
    virtual bool Next(int worker);
    virtual IntRect GetCurrentRect();
    virtual int GetCurrentIndex();
    // The rectangle of any part, in the coordinates of GetRect.
    virtual IntRect GetPartRect(int part) = 0;
    virtual IntRect GetRect() { return m_rect; }
    virtual bool IsValid() = 0;
    // Told once per worker after a threaded run: milliseconds it worked and
    // pixels it produced. Nothing in the base.
    virtual void ReportWorkerStats(int worker, int64_t milliseconds, int64_t pixels);

    int GetPartCount() const { return m_parts; }

protected:
    IntRect m_rect;
    int m_current = -1;
    int m_parts = 0;
};

// Vertical strips of the full height. As many as maxParts, fewer while a
// strip would be narrower than minWidth or smaller than minPixels, so that
// small rectangles are not cut into slivers.
class PartitionerHorizontalSplit : public Partitioner
{
public:
    PartitionerHorizontalSplit(int maxParts, int minWidth, int minPixels);
    int Begin() override;
    IntRect GetPartRect(int part) override;
    bool IsValid() override { return true; }

private:
    int m_maxParts;
    int m_minWidth;
    int64_t m_minPixels;
};

// Blocks of blockHeight lines (the last row of blocks may be lower) in
// columns side by side, numbered row by row.
class PartitionerBlocks : public Partitioner
{
public:
    PartitionerBlocks(int blockHeight, int columns);
    int Begin() override;
    IntRect GetPartRect(int part) override;
    bool IsValid() override { return true; }

    int GetBlockHeight() const { return m_blockHeight; }
    int GetColumns() const { return m_columns; }

private:
    int m_blockHeight;
    int m_columns;
    int m_rows = 0;
};

// Bands of whole rows, numbered from the top: as many as maxParts, fewer
// while a band would hold fewer than minPixels pixels, at most one per row.
class PartitionerBands : public Partitioner
{
public:
    PartitionerBands(int maxParts, int minPixels);
    int Begin() override;
    IntRect GetPartRect(int part) override;
    bool IsValid() override { return true; }

private:
    int m_maxParts;
    int64_t m_minPixels;
};

// Output lines of width pixels at bitsPerPixel that fit into budget bytes:
// at least 1, at most height.
int ComputeBufferedLines(uint64_t budget, int bitsPerPixel, int width, int height);

// The partitioner of a run with the kind's descriptor flags, threadCount
// workers and bufferedLines lines of output buffer: "overpartition" kinds
// with room for 32 lines get blocks of 32 lines (or half the buffered lines,
// from 66 on) in twice as many columns as workers when fewer than two rows
// of blocks fit, else one column per worker; everything else gets strips of
// at least 50 pixels width and 2,500 pixels.
std::unique_ptr<Partitioner> ChoosePartitioner(uint8_t flags, int threadCount, int bufferedLines);
// The partitioner of a run whose workers write to the destination in
// parallel:
// bands taken from the top, so that every row has one writer and the rows in
// progress lie close together; several per worker, so that workers finishing
// early take more and an abort has little to finish. Three per worker of at
// least 2,500 pixels, or for "overpartition" kinds eight per worker.
std::unique_ptr<Partitioner> ChooseParallelPartitioner(uint8_t flags, int threadCount);
