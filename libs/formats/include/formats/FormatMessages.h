// How the format layer reports errors and warnings and asks whether to retry a
// failed write: three process-wide callbacks that the application installs, a
// reporting switch, and a queue that carries messages and questions raised on
// worker threads to the main thread.
#pragma once

#include <cstddef>

// Message levels.
constexpr int kFormatLevelError = -2;
constexpr int kFormatLevelWarning = 1;

// The text of the write-retry question.
constexpr const char* kFileWriteErrorText = "File write error (disk full?)";

// The application's callbacks; texts are UTF-8.
using ImageCodecLogFunc = void (*)(const char* text);
using ImageCodecRetryFunc = bool (*)(const char* text);
// Called on the reporting thread whenever something was queued for the main
// thread, so that the main loop can be woken to run DeliverFormatMessages.
using FormatMessageWakeUpFunc = void (*)();

// Installs the warning, error and retry callbacks (any may be null). They only
// ever run on the main thread.
void SetImageCodecCallbacks(ImageCodecLogFunc warning, ImageCodecLogFunc error, ImageCodecRetryFunc retry);
// Installs the wake-up hook (null removes it).
void SetFormatMessageWakeUp(FormatMessageWakeUpFunc wakeUp);

// The global reporting switch (on at program start); returns the previous value.
bool SetFormatReporting(bool on);

// Level kFormatLevelError goes to the error callback, kFormatLevelWarning to the
// warning callback, when that callback is set and reporting is on; other
// levels go nowhere. On the main thread the callback runs at once (after any
// queued messages); on another thread the message is queued for
// DeliverFormatMessages, errors always, warnings up to a bound. Returns false
// for level kFormatLevelError, true otherwise.
bool ReportFormatMessage(int level, const char* text);
bool ReportFormatError(const char* text);
bool ReportFormatWarning(const char* text);

// Asks the retry callback whether to repeat a failed write; false when none is
// set. On another thread the question is queued and the caller waits until the
// main thread answers it in DeliverFormatMessages (or it is cancelled).
bool AskFormatWriteRetry(const char* text);

// Runs on the main thread from the main loop: delivers queued messages and
// answers queued questions, oldest first. Returns how many it handled; 0 on
// any other thread and in a nested call (a callback's modal loop).
size_t DeliverFormatMessages();
// Number of queued messages and questions.
size_t GetPendingFormatMessageCount();
// Answers every queued question with false (for shut-down or an aborted job).
void CancelFormatRetryQuestions();
