// The message path: callbacks on the main thread, the queue that carries
// worker-thread errors and retry questions there, the reporting switch.
#include "formats/FormatMessages.h"

#include "tessary/IxaThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

// The log needs no lock because the callbacks that fill it must run on the main thread. The
// wake-up hook is called from the reporting worker, so its counter is atomic.
struct Recorded
{
    std::vector<std::string> log; // "E:text" / "W:text" / "R:text"
    std::atomic<int> wakeUps{0};
    bool retryAnswer = true;
};

// The callbacks are plain functions and reach the running fixture through this pointer. It is set
// between SetUp and TearDown, and the callbacks use it without a null check.
Recorded* g_rec = nullptr;

void OnWarning(const char* text)
{
    // A failing ASSERT returns at once, so a call on the wrong thread does not touch the unlocked
    // log.
    ASSERT_TRUE(IxaThread::IsMainThread());
    g_rec->log.push_back(std::string("W:") + text);
}

void OnError(const char* text)
{
    ASSERT_TRUE(IxaThread::IsMainThread());
    g_rec->log.push_back(std::string("E:") + text);
}

bool OnRetry(const char* text)
{
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(IxaThread::IsMainThread());
    g_rec->log.push_back(std::string("R:") + text);
    return g_rec->retryAnswer;
}

void OnWakeUp()
{
    ++g_rec->wakeUps;
}

// Runs a function on an IxaThread (which also makes the locks real).
class FunctionThread : public IxaThread
{
public:
    explicit FunctionThread(std::function<void()> body) : IxaThread("test-worker"), m_body(std::move(body)) {}
    // Asks the thread to stop before m_body is destroyed, since Run may still be executing it.
    ~FunctionThread() override { RequestStop(true); }

protected:
    void Run() override { m_body(); }

private:
    std::function<void()> m_body;
};

class FormatMessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_rec = &m_rec;
        SetImageCodecCallbacks(OnWarning, OnError, OnRetry);
        SetFormatMessageWakeUp(OnWakeUp);
        SetFormatReporting(true);
    }
    void TearDown() override
    {
        // The order matters. Cancelling frees a worker that still waits for an answer, and
        // delivering then empties the shared queue for the next test. Both happen while the
        // callbacks and g_rec are valid, and the pointer is cleared last.
        CancelFormatRetryQuestions();
        DeliverFormatMessages();
        SetImageCodecCallbacks(nullptr, nullptr, nullptr);
        SetFormatMessageWakeUp(nullptr);
        g_rec = nullptr;
    }

    // Delivers on the main thread until the predicate holds (bounded).
    void DeliverUntil(const std::function<bool()>& done)
    {
        // Gives up after 2000 rounds of about a millisecond even if the predicate is still false,
        // so callers check the outcome themselves.
        for (int i = 0; i < 2000 && !done(); ++i) {
            DeliverFormatMessages();
            IxaThread::Sleep(1);
        }
    }

    Recorded m_rec;
};

TEST_F(FormatMessagesTest, LevelsAndResultsOnTheMainThread)
{
    // The return value lets a caller report and fail in one statement: false for an error, true
    // for anything milder. Levels 0 and -1 reach no callback.
    EXPECT_FALSE(ReportFormatMessage(kFormatLevelError, "bad"));
    EXPECT_TRUE(ReportFormatMessage(kFormatLevelWarning, "odd"));
    EXPECT_TRUE(ReportFormatMessage(0, "info goes nowhere"));
    EXPECT_TRUE(ReportFormatMessage(-1, "nowhere either"));
    EXPECT_FALSE(ReportFormatError("e2"));
    EXPECT_TRUE(ReportFormatWarning("w2"));
    EXPECT_EQ(m_rec.log, (std::vector<std::string>{"E:bad", "W:odd", "E:e2", "W:w2"}));
    EXPECT_EQ(GetPendingFormatMessageCount(), 0u);
}

TEST_F(FormatMessagesTest, ReportingSwitchAndMissingCallbacksSilence)
{
    // The switch returns its former state. Silencing hides the text but not the result, so an
    // error still returns false.
    EXPECT_TRUE(SetFormatReporting(false));
    EXPECT_FALSE(ReportFormatError("hidden"));
    EXPECT_FALSE(SetFormatReporting(true));
    SetImageCodecCallbacks(nullptr, nullptr, OnRetry);
    EXPECT_FALSE(ReportFormatError("no callback"));
    EXPECT_TRUE(ReportFormatWarning("no callback"));
    EXPECT_TRUE(m_rec.log.empty());
}

TEST_F(FormatMessagesTest, WorkerErrorsAreQueuedAndDeliveredInOrderOnTheMainThread)
{
    FunctionThread worker([] {
        ReportFormatError("first");
        ReportFormatWarning("between");
        ReportFormatError("second");
    });
    ASSERT_EQ(worker.Start(), IxaThread::kNoError);
    ASSERT_TRUE(worker.WaitForEnd());
    EXPECT_TRUE(m_rec.log.empty()) << "nothing may run on the worker";
    EXPECT_EQ(GetPendingFormatMessageCount(), 3u);
    // Each queued message wakes the main thread once, and delivery later takes all three in one
    // call.
    EXPECT_EQ(m_rec.wakeUps.load(), 3);
    EXPECT_EQ(DeliverFormatMessages(), 3u);
    EXPECT_EQ(m_rec.log, (std::vector<std::string>{"E:first", "W:between", "E:second"}));
    EXPECT_EQ(DeliverFormatMessages(), 0u);
}

TEST_F(FormatMessagesTest, AMainThreadReportDeliversQueuedOnesFirst)
{
    FunctionThread worker([] { ReportFormatError("from worker"); });
    ASSERT_EQ(worker.Start(), IxaThread::kNoError);
    ASSERT_TRUE(worker.WaitForEnd());
    // The worker's message is still queued at this point. Reporting directly without emptying the
    // queue would show the newer error first.
    ReportFormatError("from main");
    EXPECT_EQ(m_rec.log, (std::vector<std::string>{"E:from worker", "E:from main"}));
}

TEST_F(FormatMessagesTest, WarningFloodIsBoundedButErrorsAreNeverDropped)
{
    FunctionThread worker([] {
        // The warnings come first so that the queue is already at its bound when the errors
        // arrive. All 500 errors must still get in.
        for (int i = 0; i < 1000; ++i)
            ReportFormatWarning("w");
        for (int i = 0; i < 500; ++i)
            ReportFormatError("e");
    });
    ASSERT_EQ(worker.Start(), IxaThread::kNoError);
    ASSERT_TRUE(worker.WaitForEnd());
    DeliverFormatMessages();
    size_t errors = 0;
    size_t warnings = 0;
    for (const std::string& entry : m_rec.log)
        (entry == "E:e" ? errors : warnings)++;
    EXPECT_EQ(errors, 500u);
    EXPECT_GT(warnings, 0u);
    EXPECT_LT(warnings, 1000u);
}

TEST_F(FormatMessagesTest, DeliveryOffTheMainThreadDoesNothing)
{
    // Starts at a value delivery would not return here, so the 0 below has to come from the call
    // on the worker. The message stays queued for the main thread.
    size_t delivered = 99;
    FunctionThread worker([&delivered] {
        ReportFormatError("queued");
        delivered = DeliverFormatMessages();
    });
    ASSERT_EQ(worker.Start(), IxaThread::kNoError);
    ASSERT_TRUE(worker.WaitForEnd());
    EXPECT_EQ(delivered, 0u);
    EXPECT_EQ(GetPendingFormatMessageCount(), 1u);
}

struct RetryCase
{
    bool answer;
};

void PrintTo(const RetryCase& c, std::ostream* os)
{
    *os << (c.answer ? "yes" : "no");
}

class FormatRetryTest : public FormatMessagesTest, public ::testing::WithParamInterface<RetryCase>
{
};

TEST_P(FormatRetryTest, WorkerQuestionIsAskedOnTheMainThreadAndAnswered)
{
    m_rec.retryAnswer = GetParam().answer;
    std::atomic<int> result{-1};
    FunctionThread worker([&result] { result = AskFormatWriteRetry("disk full?") ? 1 : 0; });
    ASSERT_EQ(worker.Start(), IxaThread::kNoError);
    // The worker is held in its question until the main thread delivers it, so delivery has to run
    // before the wait for the thread's end.
    DeliverUntil([&] { return result.load() >= 0; });
    ASSERT_TRUE(worker.WaitForEnd(5000));
    EXPECT_EQ(result.load(), GetParam().answer ? 1 : 0);
    EXPECT_EQ(m_rec.log, (std::vector<std::string>{"R:disk full?"}));
}

INSTANTIATE_TEST_SUITE_P(Answers, FormatRetryTest, ::testing::Values(RetryCase{true}, RetryCase{false}));

TEST_F(FormatMessagesTest, CancelledQuestionAnswersNoWithoutAsking)
{
    std::atomic<int> result{-1};
    FunctionThread worker([&result] { result = AskFormatWriteRetry("q") ? 1 : 0; });
    ASSERT_EQ(worker.Start(), IxaThread::kNoError);
    // Polls the count without delivering, because a delivery would ask the question. Cancelling
    // before the question is queued would not test the release of a waiting worker.
    for (int i = 0; i < 2000 && GetPendingFormatMessageCount() == 0; ++i)
        IxaThread::Sleep(1);
    ASSERT_EQ(GetPendingFormatMessageCount(), 1u);
    CancelFormatRetryQuestions();
    ASSERT_TRUE(worker.WaitForEnd(5000));
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(m_rec.log.empty());
}

TEST_F(FormatMessagesTest, NoRetryCallbackAnswersNoAtOnce)
{
    SetImageCodecCallbacks(OnWarning, OnError, nullptr);
    EXPECT_FALSE(AskFormatWriteRetry("q"));
    std::atomic<int> result{-1};
    FunctionThread worker([&result] { result = AskFormatWriteRetry("q") ? 1 : 0; });
    ASSERT_EQ(worker.Start(), IxaThread::kNoError);
    // Nothing is delivered during this wait, so the worker can end only if it gets its answer
    // without queueing a question.
    ASSERT_TRUE(worker.WaitForEnd(5000));
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(GetPendingFormatMessageCount(), 0u);
}

TEST_F(FormatMessagesTest, MainThreadQuestionIsAskedDirectly)
{
    m_rec.retryAnswer = false;
    // No delivery call is needed: on the main thread the callback runs inside the question itself
    // and its answer is returned directly.
    EXPECT_FALSE(AskFormatWriteRetry("direct"));
    EXPECT_EQ(m_rec.log, (std::vector<std::string>{"R:direct"}));
}

} // namespace
