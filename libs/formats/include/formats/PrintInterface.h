// What the printer pseudo format needs of the printing module: the current
// printer with its page setup, print jobs and their pages. The printing module
// implements these classes and installs its current printer.
#pragma once

#include "tessary/Geometry.h"
#include "tessary/String.h"

#include <cstdint>

// One page being filled; the job renders it once it is added.
class hvPrinterPage
{
public:
    virtual ~hvPrinterPage();
    // Sets one pixel in page coordinates to a 32-bit ARGB colour.
    virtual void SetPixel(int x, int y, uint32_t argb) = 0;
};

// A print job of a fixed number of pages. It owns the pages added to it and
// completes by itself after the last one; Abort cancels it. After the last
// page or Abort the job belongs to the printing module.
class hvPrintJob
{
public:
    virtual ~hvPrintJob();
    // A new page with that number (column + row x columns); owned by the caller until added.
    virtual hvPrinterPage* CreatePage(int pageNumber) = 0;
    virtual void AddPage(hvPrinterPage* page) = 0;
    virtual void Abort() = 0;
};

class hvPrinter
{
public:
    virtual ~hvPrinter();
    // Page size in printer pixels.
    virtual IntPoint GetPageSize() const = 0;
    // Printable area: origin at the left and top margins, page size minus both margins.
    virtual IntRect GetPrintableRect() const = 0;
    // Dots per inch on each axis.
    virtual IntPoint GetResolution() const = 0;
    // Overlap between neighbouring pages in printer pixels.
    virtual IntPoint GetOverlap() const = 0;
    // The image's position on the first page; a negative coordinate centres it on that axis.
    virtual IntPoint GetImageOffset() const = 0;
    // A new job for pageCount pages, or null when printing cannot start.
    virtual hvPrintJob* CreatePrintJob(const String& title, int pageCount) = 0;
};

// The printing module's current printer (null while none is set up); the
// printing module keeps it alive while it is installed.
hvPrinter* GetPrinterPageSetup();
void SetPrinterPageSetup(hvPrinter* printer);
// The title of the next print job (the application sets the document's name).
String GetPrintTitle();
void SetPrintTitle(const String& title);
