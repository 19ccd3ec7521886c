// The image document: output name and format, keeping the aspect ratio, the
// crop aspect of mode 4, copies for jobs, lazy images that remember a failed
// open, the preview-cache key and the size-setting helpers.
#include "DocumentTestSupport.h"

#include "TestMethod.h"

#include "common/MethodHash.h"
#include "documents/FilterDoc.h"
#include "documents/hvCommandProcessor.h"
#include "tessary/Hash.h"

#include <filesystem>

namespace
{

// Methods registered by a test go into a list that is not part of the fixture, so the fixture
// empties it after every test. The tests can then count on indices that start at 0 and on an empty
// list at their start.
class FilterDocTest : public doctest::DocumentTest
{
protected:
    void TearDown() override
    {
        doctest::DocumentTest::TearDown();
        // Without this, the -1 and the positions expected of FindMethodIndex would depend on which
        // tests ran before.
        ClearResizeMethods();
    }
    std::string Picture(const char* name, uint32_t width = 40, uint32_t height = 30)
    {
        // The file is a PNG whatever the name says. It lands in the fixture's folder, so a test
        // can work out the path beforehand, as the late.png test does.
        return WritePicture(name, "png", opentest::Picture(width, height));
    }
};

TEST_F(FilterDocTest, OutputFormatAndNames)
{
    FilterDoc doc;
    // One leading dot is dropped and no more: ".jpg" is stored as "jpg", while "..jpg" keeps its
    // second dot.
    doc.SetOutputFormat(".jpg");
    EXPECT_EQ(doc.GetOutputFormat(), "jpg");
    doc.SetOutputFormat("..jpg");
    EXPECT_EQ(doc.GetOutputFormat(), ".jpg");
    doc.SetOutputFormat("tif");
    EXPECT_EQ(doc.GetOutputFormat(), "tif");

    const std::string path = Picture("photo.png");
    ASSERT_TRUE(doc.OpenFile(wxString::FromUTF8(path), ""));
    EXPECT_EQ(doc.GetOutputPath(), wxString::FromUTF8(path)); // the source until chosen
    EXPECT_TRUE(doc.OutputFileExists());
    // Naming an output does not create it, so out.png is still absent here.
    doc.SetOutputFileName(wxFileName(wxString::FromUTF8((dir / "out.png").string())));
    EXPECT_FALSE(doc.OutputFileExists());
    doc.SetOutputFileName(wxFileName(wxString::FromUTF8(dir.Path().string()), ""));
    EXPECT_FALSE(doc.OutputFileExists()); // a folder is no file
    doc.SetOutputFileName(wxFileName(wxString::FromUTF8(path)));
    // The output name points to the existing photo.png again, so the false below comes from the
    // format "plugin" and not from the disk.
    doc.SetOutputFormat("plugin");
    EXPECT_FALSE(doc.OutputFileExists());
    // The document was opened by its full path, but the source name comes back without the folder.
    EXPECT_EQ(doc.GetSourceFileName().GetFullPath(), "photo.png");
    EXPECT_EQ(doc.GetPixelFormat(), PF_BGR24);
}

// Whichever field was edited last decides the direction. After an edit of the print width, width
// and print width stay, the height is cleared, and the mode becomes the one where the height
// follows.
TEST_F(FilterDocTest, KeepAspectRatioClearsTheOtherDimension)
{
    FilterDoc doc;
    for (int field : {kFieldWidth, kFieldHeight, kFieldPrintWidth, kFieldPrintHeight})
    {
        // Every field gets a value in each round, so an unset field afterwards was cleared by
        // KeepAspectRatio and not left over from the round before.
        for (int i = 0; i < 4; ++i)
            doc.SetValue(i, i < 2 ? kUnitPixels : kUnitInch, 10 + i);
        doc.lastEditedField = field;
        doc.KeepAspectRatio();
        // Relies on the field numbering: the widths are even (0 and 2), the heights odd (1 and 3).
        // Renumbering the fields breaks this line.
        const bool horizontal = field % 2 == 0;
        EXPECT_EQ(doc.GetSizeMode(), horizontal ? kSizeModeHeightFollows : kSizeModeWidthFollows) << field;
        EXPECT_EQ(doc.IsSet(kFieldWidth), horizontal) << field;
        EXPECT_EQ(doc.IsSet(kFieldPrintWidth), horizontal) << field;
        EXPECT_EQ(doc.IsSet(kFieldHeight), !horizontal) << field;
        // The unit must go together with the value, since a field counts as set by its unit.
        EXPECT_EQ(doc.GetUnit(horizontal ? kFieldHeight : kFieldWidth), kUnitNone) << field;
    }
}

TEST_F(FilterDocTest, ModeFourNarrowsTheCropToTheOutputAspect)
{
    FilterDoc doc;
    ASSERT_TRUE(doc.OpenFile(wxString::FromUTF8(Picture("a.png", 40, 20)), ""));
    doc.SetValue(kFieldWidth, kUnitPixels, 100);
    doc.SetValue(kFieldHeight, kUnitPixels, 100);
    // The mode comes after the two sizes because choosing it computes the aspect; SetValue leaves
    // the aspect alone. 100 by 100 gives 1, and the largest square in 40 x 20 is 20 x 20, centred
    // at x = (40 - 20) / 2 = 10.
    doc.SetSizeMode(kSizeModeCropToAspect);
    EXPECT_DOUBLE_EQ(doc.GetImage().GetOperations().aspect, 1);
    EXPECT_EQ(doc.GetImage().GetOperations().GetCropRect(), IntRect(10, 0, 20, 20));
    EXPECT_EQ(doc.GetImage().GetSize(), wxSize(20, 20));
    doc.SetSizeMode(kSizeModeFree);
    // -1 marks a free crop, so leaving mode 4 must restore it or the square crop would stay in
    // force.
    EXPECT_DOUBLE_EQ(doc.GetImage().GetOperations().aspect, -1);
    // An output without a width or height gives a free crop.
    FilterDoc failed;
    failed.OpenFile(wxString::FromUTF8((dir / "missing.png").string()), "");
    failed.SetSizeMode(kSizeModeCropToAspect);
    EXPECT_DOUBLE_EQ(failed.GetImage().GetOperations().aspect, -1);
}

TEST_F(FilterDocTest, CopiesAreIndependent)
{
    auto* method = new TestMethod();
    RegisterResizeMethod(method, nullptr);
    ResampleJobMain doc;
    ASSERT_TRUE(doc.OpenFile(wxString::FromUTF8(Picture("a.png")), ""));
    wxDocument owner;
    doc.SetOwner(&owner);
    doc.SetMethod(method);
    // The values from here on are chosen to differ from a new document's, so that a member
    // forgotten by the copy constructor shows up below.
    doc.SetOutputFormat("png");
    doc.sameSizeAction = kSameSizeSkip;
    doc.existingFileAction = kExistingFileNumberedName;
    doc.lastEditedField = kFieldHeight;
    doc.SetValue(kFieldWidth, kUnitPixels, 123);
    doc.SetSizeMode(kSizeModeHeightFollows);
    doc.GetImage().GetOperations().rotation = 90;
    SelectionArea selection;
    selection.SetPixelRect(FloatRect(1, 2, 3, 4));
    doc.SetSelection(selection);

    ResampleJobMain copy(doc);
    EXPECT_EQ(copy.GetOwner(), &owner);
    EXPECT_EQ(copy.GetFilename(), doc.GetFilename());
    EXPECT_EQ(copy.GetOutputFormat(), "png");
    EXPECT_EQ(copy.sameSizeAction, kSameSizeSkip);
    EXPECT_EQ(copy.existingFileAction, kExistingFileNumberedName);
    EXPECT_EQ(copy.GetValue(kFieldWidth), 123);
    EXPECT_EQ(copy.GetSizeMode(), kSizeModeHeightFollows);
    EXPECT_EQ(copy.GetImage().GetOperations().rotation, 90);
    EXPECT_EQ(copy.GetImage().GetStateHash(), doc.GetImage().GetStateHash());
    // The selection and the last edited field are deliberately different in the source: the copy
    // starts without a selection and with the width as its last edited field.
    EXPECT_FALSE(copy.GetSelection().set);
    EXPECT_EQ(copy.lastEditedField, kFieldWidth);
    // The copy has a method object of its own. With a shared one, the 4.5 set below would also
    // change the settings of the first document.
    ASSERT_NE(copy.GetMethod(), doc.GetMethod());
    copy.GetMethod()->SetValue(1, 4.5f);
    EXPECT_NE(doc.GetMethod()->GetValue(1), 4.5f);
    copy.SetValue(kFieldWidth, kUnitPixels, 7);
    EXPECT_EQ(doc.GetValue(kFieldWidth), 123);
    // A shared command processor would mix the undo steps of two documents.
    EXPECT_NE(copy.GetCommandProcessor(), doc.GetCommandProcessor());
    EXPECT_TRUE(copy.GetProcessor());

    // Created by class as the document template does.
    wxObject* created = wxCreateDynamicObject("ResampleJobMain");
    // wxWidgets finds the class by its name at run time and returns null for a name it does not
    // know, hence the check before the cast. The caller owns the object.
    ASSERT_TRUE(created);
    EXPECT_TRUE(wxDynamicCast(created, FilterDoc));
    delete created;
    owner.Modify(false);
}

TEST_F(FilterDocTest, AFailedOpenIsTriedAgainOnlyWhenTheFileChanges)
{
    const std::string path = (dir / "late.png").string();
    FilterDoc doc;
    EXPECT_FALSE(doc.OpenFile(wxString::FromUTF8(path), ""));
    EXPECT_TRUE(doc.ImageOpenFailed());
    // The count after the first failure is the baseline: GetImage would try to open the file
    // again, and a second try would add another error.
    const size_t reported = messages.errors.size();
    EXPECT_FALSE(doc.GetImage().IsValid());
    EXPECT_EQ(messages.errors.size(), reported) << "not tried again";
    Picture("late.png");
    EXPECT_TRUE(doc.GetImage().IsValid()) << "the file appeared: its time changed";
    EXPECT_EQ(doc.GetImage().GetSourceWidth(), 40u);
    // Opening again resets the image.
    doc.GetImage().GetOperations().rotation = 180;
    // The same path is opened again, and still the rotation of 180 is lost: OpenFile starts with
    // fresh operations.
    ASSERT_TRUE(doc.OpenFile(wxString::FromUTF8(path), ""));
    EXPECT_EQ(doc.GetImage().GetOperations().rotation, 0);
    // Without a file nothing is tried or reported.
    FilterDoc none;
    EXPECT_FALSE(none.GetImage().IsValid());
    EXPECT_EQ(messages.errors.size(), reported);
}

TEST_F(FilterDocTest, PreviewCacheKeyMixesMethodRectanglesStateAndSettings)
{
    auto* method = new TestMethod(MakeMethodId("keyt"));
    RegisterResizeMethod(method, nullptr);
    FilterDoc doc;
    ASSERT_TRUE(doc.OpenFile(wxString::FromUTF8(Picture("a.png")), ""));
    doc.SetMethod(method);
    const FloatRect a(1.5f, 2, 30, 20);
    const IntRect b(0, 0, 60, 40);
    // The key is rebuilt step by step. The mixing is order-dependent, so method id, source
    // rectangle a, rectangle b, image state and settings must come in the order GetPreviewCacheKey
    // uses.
    uint32_t h = MakeMethodId("keyt");
    // 16 bytes are the four 4-byte members of the rectangle, hashed as they lie in memory.
    h = HashMixInt(h, HashBuffer(&a, 16));
    h = HashMixInt(h, HashBuffer(&b, 16));
    h = HashMixInt(h, doc.GetImage().GetStateHash());
    const uint32_t settings = doc.GetMethod()->GetHash();
    // The settings hash is itself hashed as a 4-byte buffer before mixing, unlike the state hash
    // above, which goes in directly.
    h = HashMixInt(h, HashBuffer(&settings, 4));
    EXPECT_EQ(doc.GetPreviewCacheKey(a, b), h);
    const uint32_t before = doc.GetPreviewCacheKey(a, b);
    doc.GetMethod()->SetValue(1, 3);
    // A changed setting must give a new key, or a preview made with the old settings would be
    // taken from the cache.
    EXPECT_NE(doc.GetPreviewCacheKey(a, b), before);
}

TEST_F(FilterDocTest, MethodsAreFoundByKeyOrNameIgnoringCase)
{
    EXPECT_EQ(FindMethodIndex("lanczos"), -1);
    RegisterResizeMethod(new TestMethod(MakeMethodId("tst1"), true, "first"), nullptr);
    RegisterResizeMethod(new TestMethod(MakeMethodId("lanc"), true, "Lanczos"), nullptr);
    // The result is the position in order of registration, so "Lanczos", registered second, is 1.
    EXPECT_EQ(FindMethodIndex("lanczos"), 1);
    EXPECT_EQ(FindMethodIndex("FIRST"), 0);
    EXPECT_EQ(FindMethodIndex("test METHOD"), 0); // the display name of both: the first
    // The whole name has to match; a beginning of it is not enough.
    EXPECT_EQ(FindMethodIndex("lanczo"), -1);
}

TEST_F(FilterDocTest, SizeValueHelpers)
{
    amSizeSettings s;
    // The pair of no unit and -1 stands for "nothing set".
    EXPECT_EQ(s.GetFirstSizeValue(), std::make_pair(int(kUnitNone), -1.0));
    s.SetValue(kFieldPrintWidth, kUnitInch, 4);
    s.SetValue(kFieldHeight, kUnitNone, 300); // a value without a unit is skipped
    s.SetValue(kFieldYResolution, kUnitDpcm, 40);
    EXPECT_EQ(s.GetFirstSizeValue(), std::make_pair(int(kUnitInch), 4.0));
    // The resolution is looked up apart from the sizes, and the vertical one is found though the
    // horizontal one is unset.
    EXPECT_EQ(s.GetResolutionValue(), std::make_pair(int(kUnitDpcm), 40.0));
    s.SetSizeMode(kSizeModeFit);
    amSizeSettings target;
    target.SetValue(kFieldWidth, kUnitPixels, 9);
    // Copying replaces instead of merging: the target's own width of 9 disappears because the
    // source has none, and the 300 without a unit is carried over as it is.
    s.CopyTo(&target);
    EXPECT_FALSE(target.IsSet(kFieldWidth));
    EXPECT_EQ(target.GetValue(kFieldHeight), 300);
    EXPECT_EQ(target.GetUnit(kFieldHeight), kUnitNone);
    EXPECT_EQ(target.GetUnit(kFieldPrintWidth), kUnitInch);
    EXPECT_EQ(target.GetSizeMode(), kSizeModeFit);
    s.CopyTo(nullptr);
    // Clear empties the fields but keeps the mode, so code that needs another mode has to set it
    // itself.
    s.Clear();
    EXPECT_FALSE(s.IsAnySet());
    EXPECT_EQ(s.GetSizeMode(), kSizeModeFit);

    // The flag tells whether the value is in pixels (true) or percent (false), the unit is the one
    // wanted, and the last number is the full size. 50 of 200 pixels are 25%, and 50% of 200 are
    // 100 pixels. A unit that is neither gives -1, and a full size of 0 gives 0 instead of a
    // division by zero.
    EXPECT_DOUBLE_EQ(ConvertPixelsAndPercent(true, kUnitPixelPercent, 50, 200), 25);
    EXPECT_DOUBLE_EQ(ConvertPixelsAndPercent(false, kUnitPixels, 50, 200), 100);
    EXPECT_DOUBLE_EQ(ConvertPixelsAndPercent(false, kUnitPrintPercent, 50, 200), 50);
    EXPECT_DOUBLE_EQ(ConvertPixelsAndPercent(true, kUnitInch, 50, 200), -1);
    EXPECT_DOUBLE_EQ(ConvertPixelsAndPercent(true, kUnitPixelPercent, 50, 0), 0);
    EXPECT_DOUBLE_EQ(ConvertLength(kUnitInch, kUnitMillimetre, 1), 25.4);
    // An inch has 2.54 cm, so 254 dots per inch are 100 per centimetre.
    EXPECT_DOUBLE_EQ(ConvertResolution(kUnitDpi, kUnitDpcm, 254), 100);
    EXPECT_DOUBLE_EQ(PixelsToLength(kUnitInch, 600, 300), 2);
}

} // namespace
