// Posting functions to the main thread.
#include "wxts/RunOnMainThread.h"

#include "tessary/IxaThread.h"

#include <wx/app.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace
{

// Carries a posted function's result from the main thread back to a waiting caller, with the mutex
// guarding both flags.
struct Outcome
{
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
    bool result = false;
};

} // namespace

bool RunOnMainThread(std::function<bool()> function, int flags)
{
    wxAppConsole* app = wxAppConsole::GetInstance();
    // Waiting on the main thread would block the very loop that runs posted functions.
    if (IxaThread::IsMainThread() || !app)
        return function();
    // Shared ownership keeps this alive for the posted function when the caller does not wait.
    auto outcome = std::make_shared<Outcome>();
    app->CallAfter(
        [function = std::move(function), outcome]
        {
            const bool result = function();
            std::lock_guard<std::mutex> hold(outcome->mutex);
            outcome->result = result;
            outcome->done = true;
            outcome->ran.notify_all();
        });
    if (!(flags & kRunOnMainThreadWait))
        return true;
    std::unique_lock<std::mutex> hold(outcome->mutex);
    outcome->ran.wait(hold, [&] { return outcome->done; });
    return outcome->result;
}
