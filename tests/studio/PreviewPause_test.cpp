// Preview pauses nest: only the outermost switches the preview off and on.
#include "studio/PreviewPause.h"

#include <gtest/gtest.h>

namespace
{

TEST(PreviewPauseTest, OnlyTheOutermostPauseSwitchesThePreview)
{
    int paused = 0, resumed = 0;
    SetPreviewPauseHandlers([&] { ++paused; }, [&] { ++resumed; });
    {
        PreviewPauseGuard outer;
        // Raises the count from 1 to 2 without a second call of the pause handler, as the check of
        // paused after the block confirms.
        BeginPreviewPause();
        EXPECT_EQ(GetPreviewPauseCount(), 2);
        EndPreviewPause();
        EXPECT_EQ(resumed, 0) << "still paused by the outer one";
    }
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(GetPreviewPauseCount(), 0);
    EndPreviewPause();
    EXPECT_EQ(GetPreviewPauseCount(), 0) << "an end without a pause does nothing";
    EXPECT_EQ(resumed, 1);
    // The handlers hold references to locals of this test, so they must not stay registered after
    // it.
    SetPreviewPauseHandlers(nullptr, nullptr);
    PreviewPauseGuard without;
    EXPECT_EQ(GetPreviewPauseCount(), 1);
}

} // namespace
