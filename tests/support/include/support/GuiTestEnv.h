// Test helper (header only; include it where the toolkit is linked): brings
// the toolkit's windowing up once per test program, on the display
// scripts/test.sh provides; tests skip when there is none.
#pragma once

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace amtest
{

// True when the toolkit runs on a display.
inline bool EnsureGui()
{
    static const bool up = []
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return false;
        if (!wxTheApp)
            wxApp::SetInstance(new wxApp);
        static int argc = 1;
        static char name[] = "ampliora_tests";
        static char* argv[] = {name, nullptr};
        return wxEntryStart(argc, argv);
    }();
    return up;
}

// The toolkit's services (locale, translations, image handlers) for a test
// program: the GUI toolkit when a display exists, else its base part.
inline void EnsureToolkit()
{
    if (EnsureGui())
        return;
    static wxInitializer initializer;
    ASSERT_TRUE(initializer.IsOk());
}

// A hidden frame to parent the controls of one test.
class GuiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!EnsureGui())
            GTEST_SKIP() << "no display";
        frame = new wxFrame(nullptr, wxID_ANY, "test");
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
    }

    wxFrame* frame = nullptr;
};

} // namespace amtest
