// Collects the format layer's errors and warnings while a test runs.
#pragma once

#include "formats/FormatMessages.h"

#include <string>
#include <vector>

namespace fmttest {

// Installs itself as the warning and error callbacks (no retry callback)
// for its lifetime; one at a time.
class MessageRecorder
{
public:
    MessageRecorder()
    {
        s_current = this;
        SetImageCodecCallbacks(OnWarning, OnError, nullptr);
    }
    ~MessageRecorder()
    {
        SetImageCodecCallbacks(nullptr, nullptr, nullptr);
        s_current = nullptr;
    }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    // Keeps the recording callbacks and adds a retry callback.
    void SetRetry(ImageCodecRetryFunc retry) { SetImageCodecCallbacks(OnWarning, OnError, retry); }

    std::vector<std::string> errors;
    std::vector<std::string> warnings;

private:
    static void OnWarning(const char* text) { s_current->warnings.push_back(text); }
    static void OnError(const char* text) { s_current->errors.push_back(text); }

    inline static MessageRecorder* s_current = nullptr;
};

} // namespace fmttest
