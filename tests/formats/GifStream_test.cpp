// The toolkit input stream over a base-library stream that feeds the GIF
// decoder: reads, the end of the file, seeks by each origin, length.
#include "gif/hvInputStreamIxaFile.h"

#include "TestCodecs.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

TEST(GifStreamTest, ReadsUntilTheEndAndThenReportsEndOfFile)
{
    IxaFilePtr file = fmttest::MemoryStream("GIF89a-stream");
    hvInputStreamIxaFile stream(file.get());
    EXPECT_TRUE(stream.IsSeekable());
    EXPECT_EQ(stream.GetLength(), 13);
    char head[6];
    stream.Read(head, 6);
    EXPECT_EQ(stream.LastRead(), 6u);
    EXPECT_EQ(std::memcmp(head, "GIF89a", 6), 0);
    EXPECT_TRUE(stream.IsOk());
    char rest[16] = {};
    stream.Read(rest, sizeof rest);
    EXPECT_EQ(stream.LastRead(), 7u); // what was there, not nothing
    EXPECT_STREQ(rest, "-stream");
    EXPECT_TRUE(stream.Eof());
    EXPECT_EQ(stream.GetC(), wxEOF);
}

TEST(GifStreamTest, SeeksFromEachOrigin)
{
    IxaFilePtr file = fmttest::MemoryStream("0123456789");
    hvInputStreamIxaFile stream(file.get());
    struct Case
    {
        wxFileOffset offset;
        wxSeekMode mode;
        wxFileOffset reached;
        int next;
    };
    const Case cases[] = {{4, wxFromStart, 4, '4'}, {2, wxFromCurrent, 7, '7'}, {-3, wxFromEnd, 7, '7'}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(stream.SeekI(c.offset, c.mode), c.reached);
        EXPECT_EQ(stream.TellI(), c.reached);
        EXPECT_EQ(stream.GetC(), c.next);
    }
}

} // namespace
