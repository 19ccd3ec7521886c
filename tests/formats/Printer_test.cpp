// The print layout and the printer pseudo format against a recording printer.
#include "formats/FormatMessages.h"
#include "formats/PrintInterface.h"
#include "formats/PrintLayout.h"
#include "formats/PrinterCodec.h"

#include "MessageRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The layout tests pass page size, printable rectangle, image size, offset, overlap and tolerance
// to ComputePrintLayout and check which part of the image each page gets and where it lands. The
// tests after them print through PrinterEncoder into recording classes that share one PrintLog, so
// a test can see which pages were created, filled, handed over and freed. The encoder finds its
// printer through SetPrinterPageSetup, which therefore has to be called before Open.
TEST(PrintLayout, ThreeCentredColumnsWithOverlap)
{
    PrintLayout layout;
    // An offset of -1 asks for centring. Two columns would cover only 2 * 1000 - 150 = 1850 of the
    // 2500 pixels; three cover 2700, which leaves 200 spare.
    ASSERT_TRUE(ComputePrintLayout(layout, {1200, 1200}, {100, 50, 1000, 1000}, {2500, 400}, {-1, -1}, {150, 150},
                                   {15, 15}));
    ASSERT_EQ(layout.columns, 3);
    ASSERT_EQ(layout.rows, 1);
    // Half of the spare 200 indents the first column, so it prints 0 to 900. Each next column
    // starts 150 before the previous end: 750 to 1750, then 1600 to 2500.
    const int starts[] = {0, 750, 1600};
    const int ends[] = {900, 1750, 2500};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(layout.columnSourceStart[i], starts[i]) << i;
        EXPECT_EQ(layout.columnSourceEnd[i], ends[i]) << i;
    }
    // The spare 200 pixels are shared by the first and the last column.
    EXPECT_EQ(layout.destinations[0], IntRect(200, 50 + 300, 900, 400));
    // A middle column fills the whole printable width. Vertically, 400 of 1000 rows are used, so
    // half of the remaining 600 is added to the top edge: 50 + 300 = 350.
    EXPECT_EQ(layout.destinations[1], IntRect(100, 350, 1000, 400));
    EXPECT_EQ(layout.destinations[2], IntRect(100, 350, 900, 400));
    EXPECT_EQ(layout.sources[1], IntRect(750, 0, 1000, 400));
    EXPECT_EQ(layout.rowSourceEnd[0], 400);
}

TEST(PrintLayout, ToleranceKeepsASlightlyLargerImageOnOnePage)
{
    struct Case
    {
        int imageWidth;
        // With a page of 1000 and a tolerance of 15, a width of 1015 stays on one page and loses
        // its last 15 pixels: the column ends at min(1015, 1000). One pixel more needs a second
        // column, and then the whole image up to 1016 is printed.
        int columns;
    } cases[] = {{1000, 1}, {1015, 1}, {1016, 2}, {1, 1}};
    for (const Case& c : cases) {
        PrintLayout layout;
        ASSERT_TRUE(ComputePrintLayout(layout, {1000, 1000}, {0, 0, 1000, 1000}, {c.imageWidth, 10}, {0, 0}, {0, 0},
                                       {15, 15}));
        EXPECT_EQ(layout.columns, c.columns) << c.imageWidth;
        // Within the tolerance the page prints what fits of the image.
        EXPECT_EQ(layout.columnSourceEnd[layout.columns - 1], std::min(c.imageWidth, c.columns * 1000));
    }
}

TEST(PrintLayout, ACustomOffsetMovesOnlyTheFirstColumnAndRow)
{
    PrintLayout layout;
    ASSERT_TRUE(ComputePrintLayout(layout, {600, 600}, {10, 20, 500, 500}, {800, 800}, {30, 40}, {0, 0}, {0, 0}));
    ASSERT_EQ(layout.columns, 2);
    ASSERT_EQ(layout.rows, 2);
    // Destinations are stored row by row: with two columns, index 1 is the second column of the
    // first row and index 2 the first column of the second row. The offset appears as 10 + 30 = 40
    // in x and 20 + 40 = 60 in y.
    EXPECT_EQ(layout.destinations[0].x, 40);
    EXPECT_EQ(layout.destinations[0].y, 60);
    EXPECT_EQ(layout.destinations[1].x, 10);
    EXPECT_EQ(layout.destinations[1].y, 60);
    EXPECT_EQ(layout.destinations[2].x, 40);
    EXPECT_EQ(layout.destinations[2].y, 20);
    EXPECT_EQ(layout.columnSourceEnd[0], 470) << "first page prints what fits after the offset";
    EXPECT_EQ(layout.columnSourceStart[1], 470) << "no overlap: the next page continues";
}

TEST(PrintLayout, DegenerateInputsAreRefusedOrBounded)
{
    PrintLayout layout;
    // An empty page and an empty image are both refused.
    EXPECT_FALSE(ComputePrintLayout(layout, {0, 0}, {0, 0, 0, 0}, {100, 100}, {0, 0}, {0, 0}, {0, 0}));
    EXPECT_FALSE(ComputePrintLayout(layout, {10, 10}, {0, 0, 10, 10}, {0, 100}, {0, 0}, {0, 0}, {0, 0}));
    // An overlap as large as the page would never move on: it is reduced.
    ASSERT_TRUE(ComputePrintLayout(layout, {10, 10}, {0, 0, 10, 10}, {25, 5}, {0, 0}, {10, 0}, {0, 0}));
    // The 16 columns show an overlap reduced to 9: the first page covers 10 pixels and each of the
    // other 15 moves on by one, which ends at 25.
    EXPECT_EQ(layout.columnSourceEnd[layout.columns - 1], 25);
    EXPECT_EQ(layout.columns, 16);
}

// A printer that records what the encoder does with pages and the job.
struct PrintLog
{
    int jobsCreated = 0;
    int pageCount = 0;
    bool aborted = false;
    std::string title;
    std::vector<int> created;
    std::vector<std::pair<int, int>> added; // page number, lines written when added
    // By page number, then by position on the page. A position set twice counts once, so the size
    // of the inner map is the number of different pixels printed.
    std::map<int, std::map<std::pair<int, int>, uint32_t>> pixels;
    // Print raises this after WriteLine returns, so during a call it is the index of the line
    // being written.
    int linesWritten = 0;
    // Counted by the page's constructor and destructor; 0 after printing means that every page was
    // freed.
    int pagesAlive = 0;
};

class RecordingPage : public hvPrinterPage
{
public:
    RecordingPage(PrintLog* log, int number) : m_log(log), m_number(number) { ++m_log->pagesAlive; }
    ~RecordingPage() override { --m_log->pagesAlive; }
    void SetPixel(int x, int y, uint32_t argb) override { m_log->pixels[m_number][{x, y}] = argb; }
    int Number() const { return m_number; }

private:
    PrintLog* m_log;
    int m_number;
};

class RecordingJob : public hvPrintJob
{
public:
    explicit RecordingJob(PrintLog* log) : m_log(log) {}
    hvPrinterPage* CreatePage(int number) override
    {
        m_log->created.push_back(number);
        return new RecordingPage(m_log, number);
    }
    // The job takes over the page and frees it on return, so the encoder must not touch it
    // afterwards. The cast is valid because CreatePage makes nothing but RecordingPage objects.
    void AddPage(hvPrinterPage* page) override
    {
        std::unique_ptr<RecordingPage> owned(static_cast<RecordingPage*>(page));
        m_log->added.emplace_back(owned->Number(), m_log->linesWritten);
    }
    void Abort() override { m_log->aborted = true; }

private:
    PrintLog* m_log;
};

class RecordingPrinter : public hvPrinter
{
public:
    RecordingPrinter(PrintLog* log, IntRect printable, IntPoint overlap) : m_log(log), m_printable(printable), m_overlap(overlap) {}
    IntPoint GetPageSize() const override { return {m_printable.width + 20, m_printable.height + 20}; }
    IntRect GetPrintableRect() const override { return m_printable; }
    IntPoint GetResolution() const override { return {300, 300}; }
    IntPoint GetOverlap() const override { return m_overlap; }
    IntPoint GetImageOffset() const override { return {0, 0}; }
    // The printer keeps the job and the encoder only borrows the pointer. Another call would
    // replace the job and free the earlier one.
    hvPrintJob* CreatePrintJob(const String& title, int pageCount) override
    {
        m_log->jobsCreated++;
        m_log->title = title.c_str();
        m_log->pageCount = pageCount;
        m_job = std::make_unique<RecordingJob>(m_log);
        return m_job.get();
    }

private:
    PrintLog* m_log;
    IntRect m_printable;
    IntPoint m_overlap;
    std::unique_ptr<RecordingJob> m_job;
};

class PrinterEncoderTest : public ::testing::Test
{
protected:
    // Each test's printer is a local object while the page setup is global. Clearing it keeps the
    // next test from using a destroyed printer and gives WithoutAPrinterNothingStarts its empty
    // setup.
    void TearDown() override
    {
        SetPrinterPageSetup(nullptr);
    }

    // Prints lines of a width x height image whose pixel (x, y) is 0xFF000000 | y << 12 | x.
    void Print(hvPrinter& printer, int width, int height, int lines)
    {
        SetPrinterPageSetup(&printer);
        SetPrintTitle(String("Holiday"));
        hv::ImageInfo info;
        info.Init(width, height, 22, 300, 300);
        PrinterEncoder encoder;
        // A failed assertion leaves only this helper; the calling test goes on with its own
        // checks.
        ASSERT_TRUE(encoder.Open(nullptr, info, 1, 1));
        EXPECT_EQ(encoder.GetInfo()->GetPixelFormat().GetCode(), 22);
        for (int y = 0; y < lines; ++y) {
            ImageLine line(width, 22);
            // Format 22 has four bytes per pixel, so a line can be filled as 32-bit values. The
            // column takes the low 12 bits, which keeps every pixel's value unique for widths up
            // to 4096.
            uint32_t* px = reinterpret_cast<uint32_t*>(line.GetData());
            for (int x = 0; x < width; ++x)
                px[x] = 0xFF000000u | uint32_t(y) << 12 | uint32_t(x);
            ASSERT_TRUE(encoder.WriteLine(line)) << y;
            m_log.linesWritten++;
        }
        // This is also called with true when fewer lines were written than the image has; the
        // encoder has to notice the missing ones itself.
        encoder.Close(true);
    }

    PrintLog m_log;
};

TEST_F(PrinterEncoderTest, AnImageThatFitsGivesOnePageAddedAtTheLastLine)
{
    RecordingPrinter printer(&m_log, {10, 10, 100, 100}, {0, 0});
    Print(printer, 30, 20, 20);
    EXPECT_EQ(m_log.jobsCreated, 1);
    EXPECT_EQ(m_log.title, "Holiday");
    EXPECT_EQ(m_log.pageCount, 1);
    EXPECT_EQ(m_log.created, (std::vector<int>{0}));
    ASSERT_EQ(m_log.added.size(), 1u);
    // The image has 20 lines, so index 19 is the last one, and the page does not wait for Close.
    EXPECT_EQ(m_log.added[0].second, 19) << "handed over while the last line is written";
    EXPECT_FALSE(m_log.aborted);
    EXPECT_EQ(m_log.pixels[0].size(), 600u);
    // The last pixel (29, 19) lands at its own position plus the printable area's origin (10, 10).
    EXPECT_EQ((m_log.pixels[0][{10 + 29, 10 + 19}]), 0xFF000000u | 19u << 12 | 29u);
    EXPECT_EQ(m_log.pagesAlive, 0);
}

TEST_F(PrinterEncoderTest, OverlappingColumnsBothGetTheOverlap)
{
    // Printable width 50, overlap 10: columns print x 0-50 and 40-80.
    RecordingPrinter printer(&m_log, {0, 0, 50, 100}, {10, 0});
    Print(printer, 80, 5, 5);
    ASSERT_EQ(m_log.pageCount, 2);
    EXPECT_EQ(m_log.added.size(), 2u);
    // Column 45 of the image lies in both parts: at x = 45 on the first page and, as the second
    // page starts at 40, at x = 5 there.
    const uint32_t overlapPixel = 0xFF000000u | 2u << 12 | 45u;
    EXPECT_EQ((m_log.pixels[0][{45, 2}]), overlapPixel);
    EXPECT_EQ((m_log.pixels[1][{5, 2}]), overlapPixel);
    EXPECT_EQ((m_log.pixels[0].count({50, 2})), 0u) << "nothing beyond the page's part";
    // The second page holds only the 40 columns from 40 to 80, not its full width of 50.
    EXPECT_EQ(m_log.pixels[1].size(), 40u * 5u);
}

TEST_F(PrinterEncoderTest, StoppingHalfwayAbortsAfterTheCompletedRows)
{
    // Two page rows of 20 image rows each (beyond the 15-pixel tolerance);
    // stop after 30 of 40 lines.
    RecordingPrinter printer(&m_log, {0, 0, 100, 20}, {0, 0});
    Print(printer, 20, 40, 30);
    ASSERT_EQ(m_log.pageCount, 2);
    ASSERT_EQ(m_log.added.size(), 1u);
    EXPECT_EQ(m_log.added[0].first, 0);
    EXPECT_EQ(m_log.added[0].second, 20) << "the first row's page goes once its rows are past";
    EXPECT_TRUE(m_log.aborted);
    // The second page had been started and had received 10 of its 20 rows.
    EXPECT_EQ(m_log.created, (std::vector<int>{0, 1}));
    EXPECT_EQ(m_log.pagesAlive, 0) << "the page never handed over is freed";
}

TEST_F(PrinterEncoderTest, WithoutAPrinterNothingStarts)
{
    fmttest::MessageRecorder messages;
    std::unique_ptr<FormatCodec> codec(PrinterCodec::New());
    EXPECT_TRUE(codec->IsPseudo());
    EXPECT_STREQ(codec->GetDescription().c_str(), "Printer");
    EXPECT_STREQ(codec->GetExtensions().c_str(), "printer");
    // Images can only be sent to a printer, so there is nothing to decode.
    EXPECT_EQ(codec->NewDecoder(), nullptr);
    std::unique_ptr<FormatEncoder> encoder(codec->NewEncoder());
    ASSERT_TRUE(encoder);
    EXPECT_TRUE(encoder->SupportsLargeImages());
    hv::ImageInfo info;
    info.Init(10, 10, 20, 300, 300);
    EXPECT_FALSE(encoder->Open(nullptr, info, 1, 1));
    // Close must also work after a failed Open, and the comparison below shows that it adds no
    // second message.
    encoder->Close(true);
    EXPECT_EQ(messages.errors, (std::vector<std::string>{"No printer is set up"}));
}

} // namespace
