// The tile generator's jobs and its thread.
#pragma once

#include "korvel/ExternalTileGenerator.h"

#include "tessary/IxaImage.h"
#include "tessary/IxaThread.h"

struct ExternalTileGenerator::Job
{
    ExternalTileParams params;
    int column = 0; // top-left tile
    int row = 0;
    int columns = 1;
    int rows = 1;
    std::unique_ptr<IxaImage> region;
    // Batch regions: the own area (region less the border on every side) and
    // how far its last tiles reach into the border.
    int border = 0;
    int extendX = 0;
    int extendY = 0;

    std::string Key() const { return MakeExternalTileKey(params, column, row); }
};

class ExternalTileGenerator::Thread : public IxaThread
{
public:
    Thread(ExternalTileGenerator& generator, int index)
        : IxaThread("ExternalTileGenerator"), generator(generator), index(index)
    {
    }

    ExternalTileGenerator& generator;
    const int index;
    // Through the current run, written by the runner's progress report.
    std::atomic<float> progress{0};

protected:
    void Run() override { generator.ThreadLoop(*this); }
};
