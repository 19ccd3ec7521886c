// The grid of pages over which an image, sized in printer pixels, is printed.
#pragma once

#include "tessary/DynArray.h"
#include "tessary/Geometry.h"

#include <vector>

// A growable array of rectangles, one per page.
class PrintPageArray
{
public:
    void Add(const IntRect& rect) { m_items.push_back(rect); }
    const IntRect& operator[](size_t i) const { return m_items[i]; }
    size_t Count() const { return m_items.size(); }
    // Frees the items.
    void Clear();

private:
    std::vector<IntRect> m_items;
};

struct PrintLayout
{
    int columns = 1;
    int rows = 1;
    IntPoint pageSize;
    IntRect printable;
    DynArray<int> rowSourceStart;    // first image row of each page row
    DynArray<int> rowSourceEnd;      // image row after the last one of each page row
    DynArray<int> columnSourceStart; // first image column of each page column
    DynArray<int> columnSourceEnd;   // image column after the last one of each page column
    PrintPageArray destinations;     // where each page's part lands, in page coordinates
    PrintPageArray sources;          // the part of the image each page prints
};

// Fills layout for an image of imageSize printer pixels: offset is the image's
// position relative to the printable rectangle (-1 on an axis centres it),
// overlap the pixels repeated by neighbouring pages, tolerance how far the
// image may exceed the printable area and stay on one page. Pages are numbered
// column + row x columns. An overlap of the printable size or more is reduced
// so that every page moves on. False for an empty printable area or image.
bool ComputePrintLayout(PrintLayout& layout, IntPoint pageSize, IntRect printable, IntPoint imageSize,
                        IntPoint offset, IntPoint overlap, IntPoint tolerance);
