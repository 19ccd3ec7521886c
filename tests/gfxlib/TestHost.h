// A host for the engine tests: inputs set by the test, abort after a number
// of questions, and a record of the progress reports.
#pragma once

#include "gfxlib/GfxFilterHost.h"
#include "gfxlib/ImageAccessor.h"

#include <cstdint>
#include <vector>

namespace gfxtest
{

class TestHost : public GfxFilterHost
{
public:
    explicit TestHost(const char* descriptor = "", bool lineMode = true) : GfxFilterHost(descriptor)
    {
        m_lineMode = lineMode;
    }

    ImageAccessor* GetInputAccessor(int input) override
    {
        return input >= 0 && static_cast<size_t>(input) < inputs.size() ? inputs[input] : nullptr;
    }
    bool IsAborted() override
    {
        ++abortQuestions;
        return abortAfter >= 0 && abortQuestions > abortAfter;
    }
    void SetProgress(int id, int line, double fraction) override { progress.push_back({id, line, fraction}); }
    void EndProgress(int id) override { endedProgress.push_back(id); }
    IxaImage* DecodeImage(const void* data, uint32_t length) override
    {
        decodedData = data;
        decodedLength = length;
        return nullptr;
    }

    struct Progress
    {
        int id;
        int line;
        double fraction;
    };

    std::vector<ImageAccessor*> inputs;
    int abortAfter = -1; // answers true from question abortAfter + 1 on; -1 never
    int abortQuestions = 0;
    std::vector<Progress> progress;
    std::vector<int> endedProgress;
    const void* decodedData = nullptr;
    uint32_t decodedLength = 0;
};

} // namespace gfxtest
