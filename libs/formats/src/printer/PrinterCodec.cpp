// The printer pseudo format: lines cut into pages by the print layout.
#include "formats/PrinterCodec.h"

#include "formats/FormatMessages.h"
#include "formats/PrintInterface.h"

#include <algorithm>
#include <cstring>

namespace {

// Prints an image by cutting its lines into a grid of pages. Begin asks the current printer for
// its measures, computes the layout and starts a job; EncodeLine draws each line on the pages it
// falls on, creating them when first needed. HandOverRow gives finished grid rows to the job, top
// to bottom, and lets go of the job after the last page. Finish aborts a job still held and clears
// the state. Pages in m_pages belong to the encoder until they are handed over.
const PixelFormat kPrinterFormats[] = {PixelFormat(22)};

} // namespace

PrinterEncoder::~PrinterEncoder()
{
    ReleasePages();
}

int PrinterEncoder::GetPixelFormatCount() const
{
    return 1;
}

const PixelFormat* PrinterEncoder::GetPixelFormats() const
{
    return kPrinterFormats;
}

bool PrinterEncoder::Begin()
{
    hvPrinter* printer = GetPrinterPageSetup();
    if (!printer)
        return Report(kFormatLevelError, "No printer is set up");
    const IntPoint resolution = printer->GetResolution();
    // The layout works with signed ints, so larger unsigned sizes are capped instead of turning
    // negative. The tolerance passed below is 30 pixels at 600 dpi.
    const IntPoint imageSize(static_cast<int>(std::min<uint32_t>(GetInfo()->GetWidth(), INT32_MAX)),
                             static_cast<int>(std::min<uint32_t>(GetInfo()->GetHeight(), INT32_MAX)));
    // One twentieth of an inch beyond the printable area still fits one page.
    if (!ComputePrintLayout(m_layout, printer->GetPageSize(), printer->GetPrintableRect(), imageSize,
                            printer->GetImageOffset(), printer->GetOverlap(), resolution / 20))
        return Report(kFormatLevelError, "The printable area of the page is empty");
    // Multiplied in 64 bits and checked against the limit before the count is narrowed to int and
    // used to size the page list.
    const int64_t pages = int64_t(m_layout.columns) * m_layout.rows;
    if (pages > kMaxPages)
        return Report(kFormatLevelError, "The image needs too many pages to print");
    m_job = printer->CreatePrintJob(GetPrintTitle(), static_cast<int>(pages));
    if (!m_job)
        return Report(kFormatLevelError, "The print job cannot be started");
    m_pages.assign(static_cast<size_t>(pages), nullptr);
    m_rowDone.assign(static_cast<size_t>(m_layout.rows), false);
    return true;
}

bool PrinterEncoder::EncodeLine(ImageLine& line)
{
    if (!m_job)
        return false;
    const int y = static_cast<int>(GetLinesDone());
    const int width = static_cast<int>(std::min<uint32_t>(line.GetWidth(), GetInfo()->GetWidth()));
    const uint8_t* pixels = line.GetData();
    for (int row = 0; row < m_layout.rows; ++row) {
        if (m_rowDone[row] || y < m_layout.rowSourceStart[row] || y >= m_layout.rowSourceEnd[row])
            continue;
        for (int column = 0; column < m_layout.columns; ++column) {
            const int x0 = std::max(m_layout.columnSourceStart[column], 0);
            const int x1 = std::min(m_layout.columnSourceEnd[column], width);
            if (x0 >= x1)
                continue;
            const size_t number = static_cast<size_t>(column + row * m_layout.columns);
            hvPrinterPage*& page = m_pages[number];
            if (!page && !(page = m_job->CreatePage(static_cast<int>(number))))
                return Report(kFormatLevelError, "A print page cannot be created");
            const IntRect& dest = m_layout.destinations[number];
            const IntRect& src = m_layout.sources[number];
            for (int x = x0; x < x1; ++x) {
                uint32_t argb;
                std::memcpy(&argb, pixels + size_t(x) * 4, 4);
                // Moves the pixel from image to page coordinates: with src.x 90 and dest.x 50,
                // image column 95 lands at 55.
                page->SetPixel(dest.x + x - src.x, dest.y + y - src.y, argb);
            }
        }
    }
    const bool last = IsLastLine();
    for (int row = 0; row < m_layout.rows && m_job; ++row)
        if (!m_rowDone[row] && (last || m_layout.rowSourceEnd[row] <= y))
            HandOverRow(row);
    return true;
}

// The flag is set first so that EncodeLine neither draws on this row nor hands it over again.
// Slots without a page are skipped.
void PrinterEncoder::HandOverRow(int row)
{
    m_rowDone[row] = true;
    for (int column = 0; column < m_layout.columns; ++column) {
        const size_t number = static_cast<size_t>(column + row * m_layout.columns);
        if (hvPrinterPage* page = m_pages[number]) {
            // Cleared before the page is passed on, so ReleasePages cannot delete a page the job
            // has received.
            m_pages[number] = nullptr;
            m_job->AddPage(page);
            // The last page of the grid completes the job, which is then the
            // printing module's.
            if (number + 1 == m_pages.size()) {
                m_job = nullptr;
                return;
            }
        }
    }
}

void PrinterEncoder::Finish()
{
    // A job still held here never got the grid's last page, for instance after a save that stopped
    // early.
    if (m_job) {
        m_job->Abort();
        m_job = nullptr;
    }
    ReleasePages();
    m_rowDone.clear();
    m_layout.destinations.Clear();
    m_layout.sources.Clear();
    m_layout = PrintLayout();
}

void PrinterEncoder::ReleasePages()
{
    // Slots already handed over or never filled are null, and deleting null does nothing.
    for (hvPrinterPage* page : m_pages)
        delete page;
    m_pages.clear();
}

PrinterCodec::PrinterCodec()
    : PseudoFormatCodec("Printer", "printer")
{
}

FormatCodec* PrinterCodec::New()
{
    return new PrinterCodec();
}

FormatDecoder* PrinterCodec::NewDecoder() const
{
    // Printing has no reading side, so callers must expect null.
    return nullptr;
}

FormatEncoder* PrinterCodec::NewEncoder() const
{
    return new PrinterEncoder();
}
