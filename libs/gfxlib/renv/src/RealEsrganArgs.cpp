/*
 * Turns the scale, model index and tile step into the runner's option list, which is empty when no
 * model archive is found.
 */
#include "renv/RealEsrganRunner.h"

#include "renv/ModelArchive.h"

#include <filesystem>

const char* RealEsrganModelName(int modelIndex)
{
    static const char* const kNames[] = {"realesrgan-x4plus", "ultrasharp", "ultramix_balanced"};
    return kNames[modelIndex < 0 ? 0 : modelIndex > 2 ? 2 : modelIndex];
}

RealEsrganArgs BuildRealEsrganArgs(int scale, int modelIndex, int tileStep, int overlap)
{
    const std::string archive = FindModelArchive();
    if (archive.empty())
        return {};
    // The tile size given is step plus overlap, so step 190 and overlap 10 give "-t 200".
    return {"-m", std::filesystem::path(archive).parent_path().string(),
            "-n", RealEsrganModelName(modelIndex),
            "-t", std::to_string(tileStep + overlap),
            "-s", std::to_string(scale),
            "-O", std::to_string(overlap)};
}
