// The nesting count of preview pauses and the main window's handlers.
#include "studio/PreviewPause.h"

namespace
{

// Shared by all functions here: count is the number of open pauses, and the handlers run only when
// it leaves or returns to 0.
struct PauseState
{
    int count = 0;
    std::function<void()> pause;
    std::function<void()> resume;
};

PauseState& State()
{
    static PauseState state;
    return state;
}

} // namespace

void SetPreviewPauseHandlers(std::function<void()> pause, std::function<void()> resume)
{
    State().pause = std::move(pause);
    State().resume = std::move(resume);
}

void BeginPreviewPause()
{
    PauseState& s = State();
    // The count rises before the handler runs, so a pause begun inside the handler only nests.
    if (s.count++ == 0 && s.pause)
        s.pause();
}

void EndPreviewPause()
{
    PauseState& s = State();
    // An unmatched end is ignored, which keeps the count from going negative.
    if (s.count == 0)
        return;
    if (--s.count == 0 && s.resume)
        s.resume();
}

int GetPreviewPauseCount()
{
    return State().count;
}
