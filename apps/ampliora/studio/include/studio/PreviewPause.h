// The application's preview pause: while one is held the navigator neither
// renders nor reads the documents, so that a save or an edit never meets a
// render half way. Pauses nest; only the outermost switches the preview off
// and on again. The main window installs what that means for it. Main
// thread only.
#pragma once

#include <functional>

// What the outermost pause does when it begins and when it ends (null:
// nothing); the main window sets them.
void SetPreviewPauseHandlers(std::function<void()> pause, std::function<void()> resume);
void BeginPreviewPause();
void EndPreviewPause();
int GetPreviewPauseCount();

// A preview pause for its scope.
class PreviewPauseGuard
{
public:
    PreviewPauseGuard() { BeginPreviewPause(); }
    ~PreviewPauseGuard() { EndPreviewPause(); }
    PreviewPauseGuard(const PreviewPauseGuard&) = delete;
    PreviewPauseGuard& operator=(const PreviewPauseGuard&) = delete;
};
