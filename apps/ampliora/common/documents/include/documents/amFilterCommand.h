// The undoable edits of a document's image: crop, crop keeping the output
// size, flips, quarter turns, exposure, reset and reload. Each command tells
// the owner's first view before it changes the image (so that the navigator
// stops reading it) and the views after, keeps the size settings in step
// with the image geometry and moves the preview selection along.
#pragma once

#include "wxts/SelectionArea.h"

#include <wx/cmdproc.h>

class FilterDoc;
class wxView;

enum FilterCommandType : int
{
    kCommandCrop = 1,       // "Crop": the output keeps its scale factor
    kCommandCropExtend = 2, // "Crop-Extend": the output keeps its size
    kCommandFlipHorizontal = 3,
    kCommandFlipVertical = 4,
    kCommandRotateLeft = 5,
    kCommandRotateRight = 6,
    kCommandExposure = 7,
    kCommandReset = 8,
    kCommandReload = 9,
};

class amFilterCommand : public wxCommand
{
public:
    // Named (untranslated) and undoable by its type.
    amFilterCommand(int type, FilterDoc* doc);

    bool Do() override { return Apply(false); }
    bool Undo() override { return Apply(true); }

    int GetType() const { return m_type; }

    // Crop commands: the new crop as drawn, in display orientation, in
    // fractions of the visible (cropped) image.
    SelectionArea requestedArea;
    // Exposure command: the new exposure.
    float exposure = 0;
    // Flip and rotate commands: the view that issued the command (may be
    // null), told alone after a change that kept the size.
    wxView* navigator = nullptr;

private:
    bool Apply(bool undo);
    void ApplyCrop(const SelectionArea& area, bool rescale);
    void TransformSelection(int quarterTurns, bool mirror);
    void SwapWidthAndHeight();

    int m_type;
    FilterDoc* m_doc;
    SelectionArea m_previousCrop;
};

// While the navigator stops its render thread it holds this process-wide
// flag; image commands refuse to run meanwhile.
void SetNavigatorStopping(bool stopping);
bool IsNavigatorStopping();
