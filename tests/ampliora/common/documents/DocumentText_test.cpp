// The per-image command line (read back through the toolkit's parser with
// hostile file and folder names) and the size and method descriptions.
#include "DocumentTestSupport.h"

#include "TestMethod.h"

#include "common/CommandLineText.h"
#include "documents/FilterDoc.h"

#include <wx/cmdline.h>

#include <filesystem>
#include <fstream>
#include <tuple>

namespace
{

// Each test opens a small real picture in a document and checks a text the document gives: its
// command line, or the description of its sizes or method. SetUp registers the resize method, Open
// writes the picture and hands that method to the document, and Parse takes a finished command
// line apart again. Comparing the parsed parts with the path and settings that went in tests the
// quoting without fixing the exact text, which one test does for an ordinary name.
class DocumentTextTest : public doctest::DocumentTest
{
protected:
    void SetUp() override
    {
        method = new TestMethod();
        RegisterResizeMethod(method, nullptr);
    }
    void TearDown() override
    {
        doctest::DocumentTest::TearDown();
        ClearResizeMethods();
    }

    // A small picture at the path (folders made), opened in the document.
    void Open(ResampleJobMain& doc, const std::filesystem::path& path, uint32_t width = 40,
              uint32_t height = 30)
    {
        std::filesystem::create_directories(path.parent_path());
        // The bytes are PNG whatever the name says: beach.jpg and a file named - get them too, so
        // opening has to go by the content.
        const std::string bytes = opentest::EncodeBytes("png", opentest::Picture(width, height));
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // OpenFile reads it.
        std::ofstream(path, std::ios::binary) << bytes;
        // A failure here leaves only this helper, so a caller that loops has to check
        // HasFatalFailure itself.
        ASSERT_TRUE(doc.OpenFile(wxString::FromUTF8(path.string()), "")) << path;
        doc.SetMethod(method);
    }

    // The line parsed with the options of the program's command line.
    struct Parsed
    {
        bool ok = false;
        wxString input, root, crop, rotate, width, key, settings;
        bool flip = false;
    };
    static Parsed Parse(const wxString& line)
    {
        wxCmdLineParser parser;
        // Just the dash starts an option; a slash, which the toolkit also accepts on Windows, is
        // left to paths.
        parser.SetSwitchChars("-");
        parser.AddOption("", "rootdir", "root");
        parser.AddOption("i", "input", "input");
        parser.AddOption("", "crop", "crop");
        parser.AddSwitch("", "fliphorz", "flip");
        parser.AddOption("", "rotate", "rotate");
        parser.AddOption("w", "width", "width");
        parser.AddOption("h", "height", "height");
        parser.AddOption("printw", "printwidth", "printwidth");
        parser.AddOption("printh", "printheight", "printheight");
        parser.AddOption("res", "resolution", "resolution");
        parser.AddOption("m", "method", "method");
        parser.AddOption("s", "settings", "settings");
        Parsed p;
        p.ok = ParseCommandLineQuietly(parser, line) == 0;
        // Found leaves the string alone when the option is absent, so a field stays empty for an
        // option the line lacks.
        parser.Found("i", &p.input);
        parser.Found("rootdir", &p.root);
        parser.Found("crop", &p.crop);
        parser.Found("rotate", &p.rotate);
        parser.Found("w", &p.width);
        parser.Found("m", &p.key);
        parser.Found("s", &p.settings);
        p.flip = parser.Found("fliphorz");
        return p;
    }

    TestMethod* method = nullptr;
};

TEST_F(DocumentTextTest, CommandLineOfABatchDocument)
{
    ResampleJobMain doc;
    const std::filesystem::path root = dir / "Photos";
    Open(doc, root / "2020" / "beach.jpg");
    doc.rootFolder = wxFileName::DirName(wxString::FromUTF8(root.string()));
    SelectionArea crop;
    crop.SetFractionRect(FloatRect(0.1f, 0.2f, 0.5f, 0.5f));
    doc.GetImage().GetOperations().SetCrop(crop);
    doc.GetImage().GetOperations().Rotate(1, false);
    doc.SetValue(kFieldWidth, kUnitPixelPercent, 200);
    // Spelled out in full to pin the order and the number formats: one quarter turn becomes 90.00,
    // the width 200%, and the file is named relative to the root folder.
    const wxString expected =
        "--rootdir=\"" + wxString::FromUTF8(root.string()) +
        "\" -i \"2020/beach.jpg\" --crop=\"0.1;0.2;0.5;0.5\" --rotate=\"90.00\" -w 200% " +
        method->GetCommandLineText();
    EXPECT_EQ(doc.GetCommandLine(), expected);

    // Without a root folder the full path; a file outside the root folder
    // is named by its full path too.
    ResampleJobMain plain;
    Open(plain, dir / "a.png");
    const Parsed p = Parse(plain.GetCommandLine());
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.input, wxString::FromUTF8((dir / "a.png").string()));
    EXPECT_EQ(p.key, "testmethod");
    EXPECT_EQ(p.settings, method->ToSettingsText(false));
    plain.rootFolder = wxFileName::DirName(wxString::FromUTF8((dir / "elsewhere").string()));
    EXPECT_EQ(Parse(plain.GetCommandLine()).input, wxString::FromUTF8((dir / "a.png").string()));
}

TEST_F(DocumentTextTest, AnyFileNameRoundTrips)
{
    // The names try what could end the quoting early or pass for an option: quotes, a leading
    // dash, a backslash before a quote or at the very end, and shell characters.
    const char* const names[] = {
        "with \"quotes\".png",
        "it's here.png",
        "-w 1 --overwrite.png",
        "--rootdir=x.png",
        "back\\slash\\\".png",
        "trailing backslash\\",
        "\xc3\xa9t\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f.png",
        "tab\there.png",
        "$(touch pwned) `id` ;|&.png",
        "-",
    };
    for (const char* name : names)
        for (bool withRoot : {false, true})
        {
            const std::filesystem::path folder = dir / (withRoot ? "root \"dir\" \\ -x" : "plain");
            ResampleJobMain doc;
            Open(doc, folder / "sub dir" / name);
            if (HasFatalFailure())
                return;
            doc.GetImage().GetOperations().flipHorizontal = true;
            if (withRoot)
                doc.rootFolder = wxFileName::DirName(wxString::FromUTF8(folder.string()));
            const wxString line = doc.GetCommandLine();
            const Parsed p = Parse(line);
            ASSERT_TRUE(p.ok) << line;
            // Joining drops the root when the input is an absolute path, so this comparison alone
            // would pass for a full path; the check of p.input below demands the relative one.
            const std::filesystem::path named =
                withRoot ? std::filesystem::path(p.root.utf8_string()) / p.input.utf8_string()
                         : std::filesystem::path(p.input.utf8_string());
            EXPECT_EQ(named, folder / "sub dir" / name) << line;
            EXPECT_TRUE(std::filesystem::exists(named)) << line;
            if (withRoot)
            {
                EXPECT_EQ(p.input, wxString::FromUTF8((std::filesystem::path("sub dir") / name).string()));
            }
            // Nothing of the name leaks into other options.
            EXPECT_TRUE(p.flip) << line;
            EXPECT_TRUE(p.width.empty()) << line;
            EXPECT_EQ(p.key, "testmethod") << line;
        }
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(DocumentTextTest, QuotingUndoesItselfForAnyText)
{
    const wxString texts[] = {
        "", "plain", "a \"b\" c", "\\", "\\\"", "'", "x\\", " lead", wxString::FromUTF8("\xe2\x80\xae")};
    for (const wxString& text : texts)
    {
        // Four arguments mean the text stayed in one piece: a "b" c without quoting would split
        // into three and give six.
        const wxArrayString args = SplitCommandLine("-i " + QuoteCommandLineArgument(text) + " -w 5");
        ASSERT_EQ(args.size(), 4u) << text;
        EXPECT_EQ(args[1], text);
        EXPECT_EQ(args[3], "5");
    }
}

TEST_F(DocumentTextTest, SizeDescriptions)
{
    const struct Case
    {
        // Index, unit and value of a field: 0 and 1 are width and height, 2 and 3 the print sizes,
        // 4 the resolution.
        std::vector<std::tuple<int, int, double>> values;
        int mode;
        // For the 40 x 30 picture, 20 x 10 pixels are 50% and 33.33%; 0.1 inch at 300 dpi is 30
        // pixels, 75% of 40. With the height following, 2.5 cm gives 2.5 * 30 / 40 = 1.875, shown
        // as 1.88. The text is wide for the sake of the inch sign.
        const wchar_t* expected;
    } cases[] = {
        {{}, kSizeModeHeightFollows, L"100%"},
        {{{0, kUnitPixelPercent, 50}, {1, kUnitPixelPercent, 50}}, kSizeModeFree, L"50% x 50%"},
        {{{0, kUnitPixels, 20}, {1, kUnitPixels, 10}}, kSizeModeFree, L"20 x 10 px (50% x 33.33%)"},
        {{{0, kUnitPixels, 20}}, kSizeModeHeightFollows, L"20 x 15 px (50%)"},
        {{{2, kUnitInch, 0.1}, {3, kUnitInch, 0.08}, {4, kUnitDpi, 300}},
         kSizeModeFree,
         L"0.1\u2033 x 0.08\u2033 @ 300 dpi (75% x 80%)"},
        {{{0, kUnitPixelPercent, 50}, {1, kUnitPixels, 100}}, kSizeModeFree, L"50% x 100 pixels"},
        {{{2, kUnitCentimetre, 2.5}}, kSizeModeHeightFollows, L"2.5 x 1.88 cm (177.5% x 180%)"},
        {{{4, kUnitResolutionPercent, 50}}, kSizeModeFree, L"50%"},
    };
    for (const Case& c : cases)
    {
        ResampleJobMain doc;
        Open(doc, dir / "s.png");
        for (const auto& [index, unit, value] : c.values)
            doc.SetValue(index, unit, value);
        doc.SetSizeMode(c.mode);
        EXPECT_EQ(doc.GetSizeDescription(), wxString(c.expected));
    }
}

TEST_F(DocumentTextTest, MethodDescriptions)
{
    ResampleJobMain doc;
    Open(doc, dir / "m.png");
    EXPECT_EQ(doc.GetMethodDescription(), "Test method (With Unsharp masking)");
    Filter& own = *doc.GetMethod();
    // No named preset has this value, so the text changes from the preset's name to a list of the
    // settings.
    own.SetValue(1, 1.5f);
    EXPECT_EQ(doc.GetMethodDescription(), "Test method(in:1.5, ra:2.5, aa:Yes)");
    own.values[0]->Set(0, 0); // unsharp masking off, its dependents too
    own.SetEnabled(1, 0);
    own.SetEnabled(2, 0);
    own.SetValue(4, 1);
    EXPECT_EQ(doc.GetMethodDescription(), "Test method(nousm:Yes, aa:Yes)");
    own.SetValue(4, 0); // disabled settings compare equal whatever their numbers
    EXPECT_EQ(doc.GetMethodDescription(), "Test method (Without Unsharp masking)");
    // The numbers still fit the preset, but whether a setting is enabled counts too, so the name
    // is lost again.
    own.SetEnabled(4, 0);
    EXPECT_EQ(doc.GetMethodDescription(), "Test method(nousm:Yes)");
    // The first setting has no entry in this state and the others are off, so the brackets stay
    // empty.
    own.values[0]->Set(1, 1);
    EXPECT_EQ(doc.GetMethodDescription(), "Test method()");
}

} // namespace
