// The printer pseudo format: a resize job's output printed pixel for pixel
// across a grid of pages through the printing module.
#pragma once

#include "formats/FormatBase.h"
#include "formats/FormatCodec.h"
#include "formats/PrintLayout.h"

#include <vector>

class hvPrinter;
class hvPrintJob;
class hvPrinterPage;

// Accepts 32-bit ARGB (22) only, any size, top row first. Pages are created
// when they receive their first pixel and handed to the job once their page
// row is complete; a job that did not receive every page is aborted at close.
class PrinterEncoder : public FormatEncoder
{
public:
    // Layouts of more pages than this are refused.
    static constexpr int kMaxPages = 10000;

    ~PrinterEncoder() override;

    int GetPixelFormatCount() const override;
    const PixelFormat* GetPixelFormats() const override;
    // Takes the current printer, lays the image out and creates the job.
    // False, with an error reported, when no printer is set up, the layout is
    // empty or too large, or the job cannot be created.
    bool Begin() override;
    void Finish() override;
    bool EncodeLine(ImageLine& line) override;

private:
    // Hands every page of the row that exists to the job.
    void HandOverRow(int row);
    void ReleasePages();

    PrintLayout m_layout;
    hvPrintJob* m_job = nullptr;
    std::vector<hvPrinterPage*> m_pages; // null until a page gets its first pixel
    std::vector<bool> m_rowDone;
};

// "Printer", extension "printer"; write only.
class PrinterCodec : public PseudoFormatCodec
{
public:
    // The factory passed to RegisterCodec.
    static FormatCodec* New();

    FormatDecoder* NewDecoder() const override;
    FormatEncoder* NewEncoder() const override;

private:
    PrinterCodec();
};
