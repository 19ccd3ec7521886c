// Test helper (header only; include it where the toolkit is linked): brings
// the toolkit's windowing up once per test program, on the display
// scripts/test.sh provides; tests skip when there is none.
#pragma once

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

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
        static int argc = 1;
        static char name[] = "ampliora_tests";
        static char* argv[] = {name, nullptr};
        // On a loaded machine GTK now and then fails to start on a display
        // that the next try (and the X library at once) reaches; a failed
        // start deletes the application object, so each try makes its own.
        // Its error goes to stderr: logged while an application object
        // exists it would land in a GUI log, which the successful start
        // flushes into a modal message box that nobody closes.
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            delete wxLog::SetActiveTarget(new wxLogStderr);
            if (!wxTheApp)
                wxApp::SetInstance(new wxApp);
            if (wxEntryStart(argc, argv))
                return true;
            wxMilliSleep(100);
        }
        return false;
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
