// The in-process Real-ESRGAN runner. It keeps the shape of a command-line
// program: callers describe a run by an argument list, which is parsed and
// checked; the network is read from the model archive and prepared on the
// probed device, and the image moves through a load thread, processing
// threads and save threads joined by the two task queues. Images come and go
// through accessors, never files; the network always sees 8-bit samples.
// Runs do not overlap: a second caller waits for the first.
#pragma once

#include "renv/RealEsrganProcessor.h"

#include "tessary/Geometry.h"

#include <string>
#include <vector>

class ImageAccessor;
class IxaImage;

using RealEsrganArgs = std::vector<std::string>;

struct RealEsrganRunContext
{
    // Set by the caller.
    IntRect rectangle;               // the source area to enlarge
    ImageAccessor* source = nullptr; // read as 8-bit RGB, or RGBA when it has alpha
    ImageAccessor* target = nullptr; // must have the output size
    const void* reader = nullptr;    // reader and writer key for the accessors
    // Real context read around the rectangle, and how far the last tiles
    // reach into it (EsrganTiling); 0: the rectangle's edges are mirrored.
    int border = 0;
    int extendX = 0;
    int extendY = 0;
    // Set by the runner.
    int scale = 0;
    int loadThreads = 0;
    int tileSize = 0;
    int overlap = 0;
    std::string error;           // why the run failed
    bool aborted = false;        // the progress report stopped it
    double inferenceSeconds = 0; // time inside the networks
};

// The model name of an index: 0 "realesrgan-x4plus", 1 "ultrasharp",
// 2 "ultramix_balanced"; below 0 counts as 0, above 2 as 2.
const char* RealEsrganModelName(int modelIndex);

// The argument list for a run in overlap mode, sizes in source pixels:
// -m <archive folder> -n <model> -t <step + overlap> -s <scale> -O <overlap>;
// empty when there is no model archive.
RealEsrganArgs BuildRealEsrganArgs(int scale, int modelIndex, int tileStep, int overlap);

// Runs the argument list (count arguments, no program name) on the context:
// 0 on success (also when the progress report stopped it), -1 on any error,
// with the reason in context.error.
int RunRealEsrganMain(int count, const char* const* arguments, RealEsrganRunContext& context);

// Sets the progress report for the run and runs the list. On failure fills
// every target line with zeros, logs "AI Enlargement failed." and returns
// false; the reason stays in context.error.
bool RunRealEsrganInMemory(const RealEsrganArgs& arguments, RealEsrganRunContext& context,
                           void* progressContext, RealEsrganProgressFn progress);

// The same over two images: the whole source, into a target that already has
// the output size. The reason of a failure goes to error when given.
bool RunRealEsrganOnImages(const RealEsrganArgs& arguments, IxaImage& source, IxaImage& target,
                           void* progressContext, RealEsrganProgressFn progress,
                           std::string* error = nullptr);
