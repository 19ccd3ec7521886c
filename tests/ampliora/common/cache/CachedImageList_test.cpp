// The cached-image list: lookup by full path and file time, eviction of the
// oldest entries to stay within the budget.
#include "cache/memcache.h"

#include "tessary/IxaImage.h"

#include <gtest/gtest.h>
#include <wx/filefn.h>

namespace
{

// An image of exactly bytes bytes (rows of 100 grey pixels).
std::unique_ptr<IxaImage> ImageOf(int64_t bytes)
{
    return std::unique_ptr<IxaImage>(IxaImage::New(100, int(bytes / 100), PixelFormat(PF_Gray8), 100));
}

std::vector<wxString> Names(const CachedImageList& list)
{
    std::vector<wxString> names;
    for (const CachedImage* entry : list)
        names.push_back(entry->fileName.AfterLast('/'));
    return names;
}

TEST(CachedImageList, OldestGoFirstToKeepTheBudget)
{
    CachedImageList list(1000);
    EXPECT_EQ(list.GetBudget(), 1000);
    list.Add("/p/a", "", 1, ImageOf(400));
    list.Add("/p/b", "", 1, ImageOf(400));
    EXPECT_EQ(list.GetBytesUsed(), 800);
    list.Add("/p/c", "", 1, ImageOf(200)); // exactly at the budget
    EXPECT_EQ(Names(list), (std::vector<wxString>{"a", "b", "c"}));
    list.Add("/p/d", "", 1, ImageOf(300));
    EXPECT_EQ(Names(list), (std::vector<wxString>{"b", "c", "d"}));
    EXPECT_EQ(list.GetBytesUsed(), 900);
    // An image larger than the whole budget empties the list and is kept.
    IxaImage* big = list.Add("/p/e", "", 1, ImageOf(5000));
    EXPECT_EQ(Names(list), std::vector<wxString>{"e"});
    EXPECT_EQ(list.GetBytesUsed(), 5000);
    EXPECT_EQ(list.Find("/p/e", "", 1)->image.get(), big);
    list.Add("/p/f", "", 1, ImageOf(100));
    EXPECT_EQ(Names(list), std::vector<wxString>{"f"});
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.GetBytesUsed(), 0);
}

TEST(CachedImageList, FoundByFullPathAndTimeNotByKind)
{
    CachedImageList list;
    EXPECT_EQ(list.GetBudget(), 44040192);
    const wxString here = wxGetCwd();
    list.Add("photo.png", "", 5, ImageOf(100));
    list.Add(here + "/photo.png", "png", 6, ImageOf(100));
    CachedImage* relative = list.Find(here + "/./photo.png", "tif", 5);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->fileName, here + "/photo.png");
    EXPECT_EQ(list.Find("photo.png", "", 6), list.Item(1));
    EXPECT_EQ(list.Find("photo.png", "", 7), nullptr);
    EXPECT_EQ(list.Find("", "", 5), nullptr);
    EXPECT_EQ(list.Find("PHOTO.png", "", 5), nullptr) << "names compare exactly";
}

} // namespace
