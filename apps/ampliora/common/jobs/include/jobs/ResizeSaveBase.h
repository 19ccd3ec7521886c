// The resize job that saves to a file: it decides the output name from the
// document's actions for an unchanged size and an existing file, writes the
// image beside the target as "<output>.part" and moves it onto the target's
// name only when the encoder completed it. A skipped, failed, cancelled or
// aborted save removes what it wrote and leaves a file that existed at the
// target's name byte for byte as it was; so does a save over the source.
#pragma once

#include "jobs/ResizeBase.h"

class ResizeSaveBase : public ResizeBase
{
public:
    explicit ResizeSaveBase(bool threaded);

    // Nothing for the "plugin" format. On success the ".part" file replaces
    // the target (a failed rename keeps both and fails the job); otherwise it
    // is removed, and so is a placeholder the job made.
    void DoProcessCleanUp() override;
    void OnFinished() override;
    // At the source's own size: action 2 skips the image, 1 copies the
    // source file into the output folder (nothing when that is the source
    // itself) instead of saving, 0 resizes with Nearest Neighbour without
    // unsharp masking. An existing output file: action 0 skips, 1 chooses
    // "<name><n>.<ext>" with the first free n. False when nothing is to be
    // written.
    bool Prepare() override;

private:
    // Copies the document's file to the output path; nothing when both are
    // one file.
    void CopySource();
    // Method index -1 of the registry: the plain method of unchanged sizes.
    void UsePlainMethod();
};
