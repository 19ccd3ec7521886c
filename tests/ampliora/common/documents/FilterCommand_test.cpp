// The image commands: what each does to the image, the size settings and the
// selection, their undo and redo, the view hints before and after (recorded
// by fake views), refusal while the navigator stops, and the labels.
#include "DocumentTestSupport.h"
#include "FakeViews.h"

#include "documents/FilterDoc.h"
#include "documents/amFilterCommand.h"
#include "documents/hvCommandProcessor.h"
#include "support/GuiTestEnv.h"

#include <wx/menu.h>

namespace
{

using doctest::ExpectedOperatedSource;
using doctest::FakeOwner;
using doctest::FakeView;
using doctest::PixelGrid;
using doctest::ReceivedHint;

// The image commands run on a FilterDoc holding one 40 x 30 picture, and the result is compared
// with pixel grids, some of them built by Mirrored and Turned from what was displayed before. A
// command goes through the document's processor, changes the image, sizes or selection, and tells
// the two fake views before and after; their hints collect in the shared owner. ExpectHints checks
// and empties that list, so a test has to call it or clear the list before the next command whose
// hints it checks.
PixelGrid Mirrored(const PixelGrid& g, bool vertically)
{
    PixelGrid out = g;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            out.values[size_t(y) * g.width + x] =
                vertically ? g.At(x, g.height - 1 - y) : g.At(g.width - 1 - x, y);
    return out;
}

// Width and height swap. Clockwise, the new first row is the old first column from the bottom;
// anticlockwise it is the old last column from the top, so new (0, 0) of a 40 x 30 grid is old
// (39, 0).
PixelGrid Turned(const PixelGrid& g, bool clockwise)
{
    PixelGrid out{g.height, g.width, {}};
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.values.push_back(clockwise ? g.At(y, g.height - 1 - x) : g.At(g.width - 1 - y, x));
    return out;
}

// For use inside EXPECT_TRUE: EXPECT_EQ would look for the operator in the namespace of PixelGrid
// and not find this one. The sizes count because 40 x 30 and 30 x 40 grids hold equally many
// values.
bool operator==(const PixelGrid& a, const PixelGrid& b)
{
    return a.width == b.width && a.height == b.height && a.values == b.values;
}

// An area in fractions of the displayed picture: 0, 0, 0.5, 1 is its left half, whatever its size
// in pixels.
SelectionArea Fractions(float x, float y, float w, float h)
{
    SelectionArea area;
    area.SetFractionRect(FloatRect(x, y, w, h));
    return area;
}

class FilterCommandTest : public doctest::DocumentTest
{
protected:
    void SetUp() override
    {
        path = WritePicture("a.png", "png", fmttest::PatternImage(40, 30, PF_BGR24, 5));
        ASSERT_TRUE(doc.OpenFile(wxString::FromUTF8(path), ""));
        // Attached after opening, so that opening the file puts no hints in the owner's list.
        doc.SetOwner(&owner);
    }
    void TearDown() override
    {
        // The flag outlives the document, so it is cleared here even when a test stopped halfway;
        // left on, it would make the commands of later tests be refused.
        SetNavigatorStopping(false);
        doctest::DocumentTest::TearDown();
    }

    hvCommandProcessor& Processor() { return *doc.GetProcessor(); }
    // Assigning to fields through this reference bypasses the processor: no history entry and no
    // hints.
    ImageOperations& Ops() { return doc.GetImage().GetOperations(); }
    // The hints of one command: the first view is told before, and the
    // expected view(s) after.
    void ExpectHints(int afterFlags, bool toNavigatorOnly, wxObject* object = nullptr)
    {
        std::vector<std::string> after;
        ASSERT_FALSE(owner.hints.empty());
        const ReceivedHint& before = owner.hints.front();
        EXPECT_EQ(before.view, "first");
        EXPECT_EQ(before.flags, kHintBeforeChange);
        EXPECT_EQ(before.sender, nullptr);
        for (size_t i = 1; i < owner.hints.size(); ++i)
        {
            const ReceivedHint& h = owner.hints[i];
            after.push_back(h.view);
            EXPECT_EQ(h.flags, afterFlags) << h.view;
            // A hint for the navigator alone names the navigator itself as sender; one for all
            // views has none.
            EXPECT_EQ(h.sender, toNavigatorOnly ? static_cast<wxView*>(&navigator) : nullptr) << h.view;
            EXPECT_EQ(h.object, object) << h.view;
        }
        const std::vector<std::string> toNavigator = {"navigator"}, toAll = {"first", "navigator"};
        EXPECT_EQ(after, toNavigatorOnly ? toNavigator : toAll);
        owner.hints.clear();
    }
    wxString Undo() const { return doc.GetProcessor()->GetUndoMenuLabel(); }
    wxString Redo() const { return doc.GetProcessor()->GetRedoMenuLabel(); }
    // The accelerator comes from the processor, so the tests do not depend on how the key is
    // written.
    wxString WithUndoKey(const wxString& label) { return label + Processor().GetUndoAccelerator(); }
    wxString WithRedoKey(const wxString& label) { return label + Processor().GetRedoAccelerator(); }

    std::string path;
    // Declared before the views, which refer to it, so it is built first and destroyed last of the
    // three.
    FakeOwner owner;
    FakeView first{owner, "first"};
    FakeView navigator{owner, "navigator"};
    FilterDoc doc;
};

TEST_F(FilterCommandTest, RotationsSwapTheSizesAndUndoRestoresThem)
{
    // The width in pixels and the print height are set, their counterparts not, so the swap of
    // values, units and unset fields can all be seen.
    doc.SetValue(kFieldWidth, kUnitPixels, 200);
    doc.SetValue(kFieldPrintHeight, kUnitInch, 3);
    doc.SetSizeMode(kSizeModeHeightFollows);
    SelectionArea selection;
    selection.SetPixelRect(FloatRect(0, 0, 10, 20));
    doc.SetSelection(selection);
    const PixelGrid before = ExpectedOperatedSource(doc.GetImage());

    ASSERT_TRUE(doc.RotateLeft(&navigator));
    // Both views are told although the navigator issued the command, unlike a flip.
    ExpectHints(kHintAfterChange | kHintImageAppearance | kHintAllViews, false);
    EXPECT_EQ(Ops().rotation, 270);
    EXPECT_TRUE(ExpectedOperatedSource(doc.GetImage()) == Turned(before, false));
    EXPECT_FALSE(doc.IsSet(kFieldWidth));
    EXPECT_EQ(doc.GetValue(kFieldHeight), 200);
    EXPECT_EQ(doc.GetUnit(kFieldHeight), kUnitPixels);
    EXPECT_EQ(doc.GetValue(kFieldPrintWidth), 3);
    EXPECT_EQ(doc.GetUnit(kFieldPrintWidth), kUnitInch);
    EXPECT_FALSE(doc.IsSet(kFieldPrintHeight));
    EXPECT_EQ(doc.GetSizeMode(), kSizeModeWidthFollows);
    // (x, y) goes to (y, 40 - x): the 10 x 20 area at the origin lands at y = 40 - 10 = 30 and is
    // 20 x 10.
    EXPECT_EQ(doc.GetSelection().GetRect(), FloatRect(0, 30, 20, 10)); // turned with the image
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(owner.IsModified());
    EXPECT_EQ(Undo(), WithUndoKey("Undo Rotate Left"));
    EXPECT_EQ(Redo(), WithRedoKey("Redo"));

    ASSERT_TRUE(Processor().Undo());
    ExpectHints(kHintAfterChange | kHintImageAppearance | kHintAllViews, false);
    EXPECT_EQ(Ops().rotation, 0);
    EXPECT_TRUE(ExpectedOperatedSource(doc.GetImage()) == before);
    EXPECT_EQ(doc.GetValue(kFieldWidth), 200);
    EXPECT_EQ(doc.GetUnit(kFieldWidth), kUnitPixels);
    EXPECT_FALSE(doc.IsSet(kFieldHeight));
    EXPECT_EQ(doc.GetValue(kFieldPrintHeight), 3);
    EXPECT_EQ(doc.GetSizeMode(), kSizeModeHeightFollows);
    EXPECT_EQ(doc.GetSelection().GetRect(), FloatRect(0, 0, 10, 20));
    EXPECT_EQ(Undo(), WithUndoKey("Undo"));
    EXPECT_EQ(Redo(), WithRedoKey("Redo Rotate Left"));

    ASSERT_TRUE(Processor().Redo());
    EXPECT_EQ(Ops().rotation, 270);
    ASSERT_TRUE(doc.RotateRight(nullptr));
    EXPECT_EQ(Ops().rotation, 0);
    EXPECT_TRUE(ExpectedOperatedSource(doc.GetImage()) == before);
    ASSERT_TRUE(Processor().Undo());
    ASSERT_TRUE(Processor().Undo());
    EXPECT_EQ(Ops().rotation, 0);
    EXPECT_EQ(doc.GetSizeMode(), kSizeModeHeightFollows);
}

TEST_F(FilterCommandTest, FlipsMirrorTheDisplayedImageInEveryOrientation)
{
    // Four turns with and without the mirror: g = 5 is one quarter turn of the mirrored picture.
    for (int g = 0; g < 8; ++g)
        for (bool vertical : {false, true})
        {
            Ops().Reset(40, 30);
            Ops().rotation = float((g % 4) * 90);
            Ops().flipHorizontal = g >= 4;
            const PixelGrid before = ExpectedOperatedSource(doc.GetImage());
            // The undo at the end of the round before left its hints here.
            owner.hints.clear();
            ASSERT_TRUE(vertical ? doc.FlipVertical(&navigator) : doc.FlipHorizontal(&navigator));
            EXPECT_TRUE(ExpectedOperatedSource(doc.GetImage()) == Mirrored(before, vertical))
                << "g=" << g << (vertical ? " vertical" : " horizontal");
            ExpectHints(kHintAfterChange | kHintImageAppearance, true);
            if (g == 1 && !vertical)
            {
                // On a quarter-turned image: a mirror and a half turn more.
                EXPECT_TRUE(Ops().flipHorizontal);
                // Seen in stored pixels the flip runs top to bottom, which is a left-right mirror
                // and 180 degrees, so 90 becomes 270.
                EXPECT_EQ(Ops().rotation, 270);
            }
            ASSERT_TRUE(Processor().Undo());
            EXPECT_TRUE(ExpectedOperatedSource(doc.GetImage()) == before) << "undo g=" << g;
        }
    // Without an issuing view all views are told.
    owner.hints.clear();
    ASSERT_TRUE(doc.FlipHorizontal(nullptr));
    ExpectHints(kHintAfterChange | kHintImageAppearance | kHintAllViews, false);
}

TEST_F(FilterCommandTest, CropKeepsTheScaleAndCropExtendTheSize)
{
    doc.SetValue(kFieldWidth, kUnitPixels, 2000);
    doc.SetValue(kFieldHeight, kUnitPixelPercent, 50);
    SelectionArea selection;
    selection.SetPixelRect(FloatRect(1, 1, 5, 5));
    doc.SetSelection(selection);
    ASSERT_TRUE(doc.Crop(Fractions(0, 0, 0.5f, 1), true));
    ExpectHints(kHintAfterChange | kHintImageAppearance | kHintAllViews, false);
    EXPECT_EQ(Ops().cropPixels, IntRect(0, 0, 20, 30));
    EXPECT_TRUE(Ops().crop.set);
    // Half the width of the picture remains, so 2000 pixels become 1000 at the same scale; the
    // height in percent is relative already and stays 50.
    EXPECT_EQ(doc.GetValue(kFieldWidth), 1000);
    EXPECT_EQ(doc.GetValue(kFieldHeight), 50);
    EXPECT_FALSE(doc.GetSelection().set);
    EXPECT_EQ(Undo(), WithUndoKey("Undo Crop"));
    ASSERT_TRUE(Processor().Undo());
    EXPECT_EQ(Ops().cropPixels, IntRect(0, 0, 40, 30));
    EXPECT_FALSE(Ops().crop.set);
    EXPECT_EQ(doc.GetValue(kFieldWidth), 2000);

    // Without keeping the scale the sizes stay, so the remaining half is stretched to the full
    // 2000 pixels.
    ASSERT_TRUE(doc.Crop(Fractions(0, 0, 0.5f, 1), false));
    EXPECT_EQ(Ops().cropPixels, IntRect(0, 0, 20, 30));
    EXPECT_EQ(doc.GetValue(kFieldWidth), 2000);
    EXPECT_EQ(doc.GetValue(kFieldHeight), 50);
    EXPECT_EQ(Undo(), WithUndoKey("Undo Crop-Extend"));
    ASSERT_TRUE(Processor().Undo());
    EXPECT_EQ(Ops().cropPixels, IntRect(0, 0, 40, 30));
}

TEST_F(FilterCommandTest, CropOfAPrintSizeAtAResolutionHalvesTheOutput)
{
    doc.SetValue(kFieldPrintWidth, kUnitInch, 10);
    doc.SetValue(kFieldXResolution, kUnitDpi, 300);
    doc.SetSizeMode(kSizeModeHeightFollows);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(doc.GetOutputPixelSize(w, h));
    // 10 inches at 300 dpi; after the crop, 5 inches at the same 300 dpi make 1500.
    EXPECT_EQ(w, 3000u);
    ASSERT_TRUE(doc.Crop(Fractions(0, 0, 0.5f, 1), true));
    EXPECT_EQ(doc.GetValue(kFieldPrintWidth), 5);
    EXPECT_EQ(doc.GetValue(kFieldXResolution), 300);
    ASSERT_TRUE(doc.GetOutputPixelSize(w, h));
    EXPECT_EQ(w, 1500u);
}

TEST_F(FilterCommandTest, CropsAreDrawnInTheDisplayedOrientation)
{
    const struct
    {
        int rotation;
        bool flip;
        SelectionArea drawn;
        // For example, turned by 90 the picture shows as 30 x 40, and its top half of 30 x 20 is
        // the stored left part, 20 wide and 30 high.
        IntRect expected; // in source pixels
    } cases[] = {
        {0, false, Fractions(0.25f, 0.5f, 0.5f, 0.5f), {10, 15, 20, 15}},
        {0, true, Fractions(0, 0, 0.5f, 1), {20, 0, 20, 30}},  // the displayed left is the stored right
        {90, false, Fractions(0, 0, 1, 0.5f), {0, 0, 20, 30}}, // the displayed top is the stored left
        {180, false, Fractions(0, 0, 0.5f, 0.5f), {20, 15, 20, 15}},
        {270, true, Fractions(0, 0, 1, 0.25f), {0, 0, 10, 30}},
    };
    for (const auto& c : cases)
    {
        // Takes away the crop of the case before, which would otherwise be cropped further.
        Ops().Reset(40, 30);
        Ops().rotation = float(c.rotation);
        Ops().flipHorizontal = c.flip;
        const PixelGrid before = ExpectedOperatedSource(doc.GetImage());
        ASSERT_TRUE(doc.Crop(c.drawn, false));
        EXPECT_EQ(Ops().cropPixels, c.expected) << c.rotation << " " << c.flip;
        // What is shown now is the drawn part of what was shown.
        const PixelGrid after = ExpectedOperatedSource(doc.GetImage());
        // The fractions give whole pixels in each case, such as 0.25 * 40 = 10, so the cast drops
        // nothing.
        const int x0 = int(c.drawn.x * before.width), y0 = int(c.drawn.y * before.height);
        ASSERT_EQ(after.width, int(c.drawn.width * before.width));
        ASSERT_EQ(after.height, int(c.drawn.height * before.height));
        for (int y = 0; y < after.height; ++y)
            for (int x = 0; x < after.width; ++x)
                ASSERT_EQ(after.At(x, y), before.At(x0 + x, y0 + y)) << c.rotation << " " << c.flip;
    }
}

TEST_F(FilterCommandTest, ACropOfAnAspectConstrainedCropStartsFromItsFittedRectangle)
{
    doc.SetValue(kFieldWidth, kUnitPixels, 100);
    doc.SetValue(kFieldHeight, kUnitPixels, 100);
    doc.SetSizeMode(kSizeModeCropToAspect);
    // 100 x 100 asks for a square: the largest in 40 x 30 is 30 x 30, centred at (40 - 30) / 2 =
    // 5.
    ASSERT_EQ(Ops().GetCropRect(), IntRect(5, 0, 30, 30));
    ASSERT_TRUE(doc.Crop(Fractions(0, 0, 0.5f, 1), false));
    EXPECT_EQ(Ops().cropPixels, IntRect(5, 0, 15, 30)); // the left half of the fitted crop
    EXPECT_DOUBLE_EQ(Ops().aspect, 1);                  // mode 4 narrows the new crop again
    // Again a square, 15 x 15 in the 15 x 30 crop; its top at 15 / 2 = 7.5 is rounded to 8.
    EXPECT_EQ(Ops().GetCropRect(), IntRect(5, 8, 15, 15));
    ASSERT_TRUE(Processor().Undo());
    // The fitted rectangle comes back as a plain crop.
    EXPECT_TRUE(Ops().crop.set);
    EXPECT_EQ(Ops().cropPixels, IntRect(5, 0, 30, 30));
    EXPECT_EQ(Ops().GetCropRect(), IntRect(5, 0, 30, 30));
}

TEST_F(FilterCommandTest, ExposureStaysInTheHistoryWithoutUndo)
{
    ASSERT_TRUE(doc.SetExposure(2.5f));
    ExpectHints(kHintAfterChange | kHintImageAppearance | kHintAllViews, false);
    EXPECT_EQ(doc.GetImage().GetExposure(), 2.5f);
    // The command is kept, so its name can appear in the label, but it can't be undone.
    EXPECT_EQ(Processor().GetCommands().GetCount(), 1u);
    EXPECT_FALSE(Processor().CanUndo());
    EXPECT_EQ(Undo(), WithUndoKey("Can't Undo Exposure"));
}

TEST_F(FilterCommandTest, ResetClearsTheHistoryAndTheImageEdits)
{
    doc.SetSizeMode(kSizeModeHeightFollows);
    doc.SetValue(kFieldWidth, kUnitPixels, 77);
    ASSERT_TRUE(doc.RotateRight(nullptr));
    ASSERT_TRUE(doc.FlipHorizontal(nullptr));
    ASSERT_TRUE(doc.Crop(Fractions(0.1f, 0.1f, 0.5f, 0.5f), true));
    // Set after the crop, which would have cleared it.
    SelectionArea selection;
    selection.SetPixelRect(FloatRect(0, 0, 4, 2));
    doc.SetSelection(selection);
    const wxSize shown = doc.GetImage().GetSize();
    // Read before the reset clears it. The right turn gives 90 and the flip on it adds 180, so
    // there are 3 quarter turns here, and one more, 4 - 3, completes the circle.
    const int turns = Ops().GetQuarterTurns();
    const bool mirrored = Ops().flipHorizontal;
    owner.hints.clear();
    ASSERT_TRUE(doc.ResetImage());
    ExpectHints(kHintAfterChange | kHintImageAppearance | kHintAllViews, false);
    EXPECT_EQ(Ops().rotation, 0);
    EXPECT_FALSE(Ops().flipHorizontal);
    EXPECT_FALSE(Ops().crop.set);
    EXPECT_EQ(Ops().cropPixels, IntRect(0, 0, 40, 30));
    EXPECT_FALSE(doc.IsAnySet());
    EXPECT_EQ(doc.GetSizeMode(), kSizeModeWidthFollows); // turned once: the mode stays as it became
    // The selection goes back to the stored orientation.
    EXPECT_EQ(doc.GetSelection().GetRect(),
              selection.Transformed(shown.x, shown.y, 4 - turns, mirrored).GetRect());
    // The three earlier commands are gone and the reset itself remains.
    EXPECT_EQ(Processor().GetCommands().GetCount(), 1u);
    EXPECT_FALSE(Processor().CanUndo());
    EXPECT_EQ(Undo(), WithUndoKey("Can't Undo Reset Image"));
    amFilterCommand reset(kCommandReset, &doc);
    EXPECT_FALSE(reset.Undo());
}

TEST_F(FilterCommandTest, ReloadReadsTheFileAgain)
{
    ASSERT_TRUE(doc.RotateRight(nullptr));
    doc.SetValue(kFieldWidth, kUnitPixels, 10);
    SelectionArea selection;
    selection.SetPixelRect(FloatRect(0, 0, 4, 2));
    doc.SetSelection(selection);
    // Loads pixels of the old file for display, so that stale ones would show up in the comparison
    // at the end.
    ASSERT_TRUE(doc.GetImage().MakeCurrent(PF_BGR24, false));
    const fmttest::RawImage changed = fmttest::PatternImage(50, 20, PF_BGR24, 9);
    WriteFile("a.png", opentest::EncodeBytes("png", changed));
    owner.hints.clear();
    ASSERT_TRUE(doc.ReloadImage());
    ExpectHints(kHintAfterChange | kHintImageAppearance | kHintAllViews | kHintReloaded, false, &doc);
    EXPECT_EQ(doc.GetImage().GetSourceWidth(), 50u);
    EXPECT_EQ(Ops().cropPixels, IntRect(0, 0, 50, 20));
    EXPECT_EQ(Ops().rotation, 0);
    EXPECT_FALSE(doc.IsAnySet());
    EXPECT_FALSE(doc.GetSelection().set);
    EXPECT_EQ(Processor().GetCommands().GetCount(), 1u);
    EXPECT_EQ(Undo(), WithUndoKey("Can't Undo Reload Image"));
    ASSERT_TRUE(doc.GetImage().MakeCurrent(PF_BGR24, false));
    const uint8_t* row = doc.GetImage().GetPixels(0, 19, 50);
    ASSERT_TRUE(row);
    const uint8_t* want = changed.Row(19);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 150), std::vector<uint8_t>(want, want + 150))
        << "the new pixels";
}

TEST_F(FilterCommandTest, CommandsAreRefusedWhileTheNavigatorStops)
{
    // Gives the processor a command to undo, so the refusal below is not due to an empty history.
    ASSERT_TRUE(doc.RotateRight(nullptr));
    owner.hints.clear();
    SetNavigatorStopping(true);
    EXPECT_FALSE(doc.FlipHorizontal(&navigator));
    EXPECT_FALSE(doc.Crop(Fractions(0, 0, 0.5f, 0.5f), true));
    EXPECT_FALSE(doc.ResetImage());
    EXPECT_FALSE(Processor().Undo());
    // Refused before the first hint goes out, so no view prepares for a change that doesn't come.
    EXPECT_TRUE(owner.hints.empty());
    EXPECT_EQ(Ops().rotation, 90);
    EXPECT_FALSE(Ops().flipHorizontal);
    SetNavigatorStopping(false);
    // The refused undo left the command in the history.
    EXPECT_TRUE(Processor().Undo());
    EXPECT_EQ(Ops().rotation, 0);
}

TEST_F(FilterCommandTest, LabelsWithoutCommands)
{
    EXPECT_EQ(Undo(), WithUndoKey("Undo"));
    EXPECT_EQ(Redo(), WithRedoKey("Redo"));
    // Kind 0 has no name of its own and no undo, so the label falls back to a stock text.
    Processor().Submit(new amFilterCommand(0, &doc), true);
    EXPECT_EQ(Undo(), WithUndoKey("Can't Undo Unnamed command"));
}

TEST_F(FilterCommandTest, TheEditMenuFollowsTheHistory)
{
    if (!amtest::EnsureGui())
        GTEST_SKIP() << "no display";
    wxMenu menu;
    wxMenuItem* undo = menu.Append(wxID_UNDO, "Undo");
    wxMenuItem* redo = menu.Append(wxID_REDO, "Redo");
    Processor().SetEditMenu(&menu);
    ASSERT_TRUE(doc.FlipVertical(nullptr));
    EXPECT_EQ(undo->GetItemLabel(), WithUndoKey("Undo Flip Vertical"));
    EXPECT_TRUE(undo->IsEnabled());
    EXPECT_FALSE(redo->IsEnabled());
    ASSERT_TRUE(Processor().Undo());
    EXPECT_EQ(redo->GetItemLabel(), WithRedoKey("Redo Flip Vertical"));
    EXPECT_TRUE(redo->IsEnabled());
    EXPECT_FALSE(undo->IsEnabled());
    ASSERT_TRUE(doc.ResetImage());
    EXPECT_EQ(undo->GetItemLabel(), WithUndoKey("Can't Undo Reset Image"));
    EXPECT_FALSE(undo->IsEnabled());
    // The menu is a local and goes before the processor does, so the pointer to it must be
    // withdrawn.
    Processor().SetEditMenu(nullptr);
}

} // namespace
