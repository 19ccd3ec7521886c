// The format layer's message path: callbacks, reporting switch, and the queue
// that carries worker-thread messages and retry questions to the main thread.
#include "formats/FormatMessages.h"

#include "tessary/IxaSemaphore.h"
#include "tessary/IxaThread.h"
#include "tessary/IxaThreadLock.h"

#include <atomic>
#include <deque>
#include <string>

namespace {

// Warnings beyond this many waiting ones are dropped (libraries can warn once
// per tag or row); errors and questions are never dropped.
constexpr size_t kMaxQueuedWarnings = 256;

struct Question
{
    std::string text;
    IxaSemaphore answered{0, 1};
    bool answer = false;
};

struct Entry
{
    int level = 0;
    std::string text;
    Question* question = nullptr; // set for a retry question
};

struct MessageState
{
    std::atomic<ImageCodecLogFunc> warning{nullptr};
    std::atomic<ImageCodecLogFunc> error{nullptr};
    std::atomic<ImageCodecRetryFunc> retry{nullptr};
    std::atomic<FormatMessageWakeUpFunc> wakeUp{nullptr};
    std::atomic<bool> reporting{true};
    IxaThreadLock lock{"FormatMessages::queueLock"};
    std::deque<Entry> queue;
    size_t queuedWarnings = 0;
    bool delivering = false; // touched on the main thread only
};

MessageState& State()
{
    static MessageState state;
    return state;
}

bool OnMainThread()
{
    return IxaThread::IsMainThread();
}

void WakeMainThread()
{
    if (FormatMessageWakeUpFunc wakeUp = State().wakeUp.load())
        wakeUp();
}

void Enqueue(Entry entry)
{
    MessageState& s = State();
    {
        IxaThreadLockGuard guard(s.lock);
        if (!entry.question && entry.level == kFormatLevelWarning) {
            if (s.queuedWarnings >= kMaxQueuedWarnings)
                return;
            ++s.queuedWarnings;
        }
        s.queue.push_back(std::move(entry));
    }
    WakeMainThread();
}

// Takes the oldest entry out of the queue; false when it is empty.
bool PopEntry(Entry& entry)
{
    MessageState& s = State();
    IxaThreadLockGuard guard(s.lock);
    if (s.queue.empty())
        return false;
    entry = std::move(s.queue.front());
    s.queue.pop_front();
    if (!entry.question && entry.level == kFormatLevelWarning)
        --s.queuedWarnings;
    return true;
}

// Removes a question that is still queued; false when the main thread has
// already taken it (it will then answer it).
bool Withdraw(Question* question)
{
    MessageState& s = State();
    IxaThreadLockGuard guard(s.lock);
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (it->question == question) {
            s.queue.erase(it);
            return true;
        }
    }
    return false;
}

void Deliver(int level, const char* text)
{
    MessageState& s = State();
    ImageCodecLogFunc fn = level == kFormatLevelError ? s.error.load() : s.warning.load();
    if (fn)
        fn(text);
}

struct DeliveringScope
{
    DeliveringScope() { State().delivering = true; }
    ~DeliveringScope() { State().delivering = false; }
};

} // namespace

void SetImageCodecCallbacks(ImageCodecLogFunc warning, ImageCodecLogFunc error, ImageCodecRetryFunc retry)
{
    MessageState& s = State();
    s.warning = warning;
    s.error = error;
    s.retry = retry;
}

void SetFormatMessageWakeUp(FormatMessageWakeUpFunc wakeUp)
{
    State().wakeUp = wakeUp;
}

bool SetFormatReporting(bool on)
{
    return State().reporting.exchange(on);
}

bool ReportFormatMessage(int level, const char* text)
{
    const bool result = level != kFormatLevelError;
    if (level != kFormatLevelError && level != kFormatLevelWarning)
        return result;
    MessageState& s = State();
    if (!s.reporting.load())
        return result;
    if (!(level == kFormatLevelError ? s.error.load() : s.warning.load()))
        return result;
    const char* message = text ? text : "";
    if (OnMainThread()) {
        DeliverFormatMessages(); // keep the order of what was queued earlier
        Deliver(level, message);
    } else {
        Entry entry;
        entry.level = level;
        entry.text = message;
        Enqueue(std::move(entry));
    }
    return result;
}

bool ReportFormatError(const char* text)
{
    return ReportFormatMessage(kFormatLevelError, text);
}

bool ReportFormatWarning(const char* text)
{
    return ReportFormatMessage(kFormatLevelWarning, text);
}

bool AskFormatWriteRetry(const char* text)
{
    MessageState& s = State();
    ImageCodecRetryFunc retry = s.retry.load();
    if (!retry)
        return false;
    const char* message = text ? text : "";
    if (OnMainThread()) {
        DeliverFormatMessages();
        return retry(message);
    }
    Question question;
    question.text = message;
    Entry entry;
    entry.question = &question;
    Enqueue(std::move(entry));
    while (question.answered.Wait() != 0) {
        if (Withdraw(&question))
            return false;
    }
    return question.answer;
}

size_t DeliverFormatMessages()
{
    MessageState& s = State();
    if (!OnMainThread() || s.delivering)
        return 0;
    DeliveringScope scope;
    size_t handled = 0;
    Entry entry;
    while (PopEntry(entry)) {
        if (Question* q = entry.question) {
            ImageCodecRetryFunc retry = s.retry.load();
            q->answer = retry ? retry(q->text.c_str()) : false;
            q->answered.Post(); // q belongs to the waiting thread from here on
        } else {
            Deliver(entry.level, entry.text.c_str());
        }
        ++handled;
    }
    return handled;
}

size_t GetPendingFormatMessageCount()
{
    MessageState& s = State();
    IxaThreadLockGuard guard(s.lock);
    return s.queue.size();
}

void CancelFormatRetryQuestions()
{
    MessageState& s = State();
    IxaThreadLockGuard guard(s.lock);
    for (auto it = s.queue.begin(); it != s.queue.end();) {
        if (Question* q = it->question) {
            it = s.queue.erase(it);
            q->answer = false;
            q->answered.Post();
        } else {
            ++it;
        }
    }
}
