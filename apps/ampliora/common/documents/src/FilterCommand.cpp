// The image commands and their undo.
#include "documents/amFilterCommand.h"

#include "documents/FilterDoc.h"
#include "documents/amUpdateViewHint.h"

#include <atomic>
#include <utility>

wxIMPLEMENT_DYNAMIC_CLASS(amUpdateViewHint, wxObject);

namespace
{

// Atomic, so it may be set and read on different threads. It does not make anyone wait: a command
// that finds it set is refused, not postponed.
std::atomic<bool> g_navigatorStopping{false};

const char* CommandName(int type)
{
    // Indexed by the command type, so the order must match FilterCommandType; the empty entry
    // stands for the unused value 0.
    static const char* const kNames[] = {"",
                                         "Crop",
                                         "Crop-Extend",
                                         "Flip Horizontal",
                                         "Flip Vertical",
                                         "Rotate Left",
                                         "Rotate Right",
                                         "Exposure",
                                         "Reset Image",
                                         "Reload Image"};
    return type >= kCommandCrop && type <= kCommandReload ? kNames[type] : "";
}

bool IsUndoable(int type)
{
    // Relies on the enum order: the types from crop to rotate right can be undone, and exposure,
    // reset and reload, numbered above them, cannot.
    return type >= kCommandCrop && type <= kCommandRotateRight;
}

} // namespace

void SetNavigatorStopping(bool stopping)
{
    g_navigatorStopping = stopping;
}

bool IsNavigatorStopping()
{
    return g_navigatorStopping;
}

amFilterCommand::amFilterCommand(int type, FilterDoc* doc)
    : wxCommand(IsUndoable(type), CommandName(type)), m_type(type), m_doc(doc)
{
}

// The selection is transformed within the image size as it is now, so this must run before the
// operations are changed; after a quarter turn the sides would already be swapped.
void amFilterCommand::TransformSelection(int quarterTurns, bool mirror)
{
    const wxSize size = m_doc->GetImage().GetSize();
    m_doc->SetSelection(m_doc->GetSelection().Transformed(size.x, size.y, quarterTurns, mirror));
}

void amFilterCommand::SwapWidthAndHeight()
{
    const auto swapPair = [this](int a, int b)
    {
        // Both fields are read completely before either is written. A width of 1500 pixels with no
        // height becomes a height of 1500 pixels and an unset width.
        const bool aSet = m_doc->IsSet(a), bSet = m_doc->IsSet(b);
        const double aValue = m_doc->GetValue(a), bValue = m_doc->GetValue(b);
        const int aUnit = m_doc->GetUnit(a), bUnit = m_doc->GetUnit(b);
        // A unit moves only with a set value.
        m_doc->SetValue(a, kUnitNone, bValue);
        m_doc->SetUnit(a, bSet ? bUnit : aUnit);
        m_doc->SetValue(b, kUnitNone, aValue);
        m_doc->SetUnit(b, aSet ? aUnit : bUnit);
    };
    swapPair(kFieldWidth, kFieldHeight);
    swapPair(kFieldPrintWidth, kFieldPrintHeight);
    // The mode names the side that follows, so it changes over with the values. The else keeps the
    // second test from reversing the first.
    if (m_doc->GetSizeMode() == kSizeModeHeightFollows)
        m_doc->SetSizeMode(kSizeModeWidthFollows);
    else if (m_doc->GetSizeMode() == kSizeModeWidthFollows)
        m_doc->SetSizeMode(kSizeModeHeightFollows);
}

void amFilterCommand::ApplyCrop(const SelectionArea& area, bool rescale)
{
    amImage& image = m_doc->GetImage();
    // Must be read before SetCrop, because the ratio below compares the visible size before and
    // after the crop.
    const wxSize before = image.GetSize();
    image.GetOperations().SetCrop(area);
    SelectionArea none;
    none.InitPixels();
    m_doc->SetSelection(none);
    // Crop-Extend stops here, which leaves the size settings as they were. The size test prevents
    // a division by zero.
    if (!rescale || before.x <= 0 || before.y <= 0)
        return;
    // The output keeps its scale factor: absolute sizes follow the crop.
    // Resolutions stay, or a print size at a resolution would shrink twice.
    const wxSize after = image.GetSize();
    // Going from 3000 x 2000 to 1500 x 1000 gives 0.5 for both sides, so a set width of 600 pixels
    // becomes 300. Percentages are skipped because they are relative to the crop already. The
    // fields alternate between horizontal and vertical, so i % 2 picks the ratio.
    const float ratio[2] = {float(after.x) / float(before.x), float(after.y) / float(before.y)};
    for (int i = kFieldWidth; i <= kFieldPrintHeight; ++i)
        if (m_doc->IsSet(i) && !IsPercentUnit(m_doc->GetUnit(i)))
            m_doc->SetValue(i, kUnitNone, m_doc->GetValue(i) * ratio[i % 2]);
}

// Runs both directions of a command: a hint before the change, the change itself, then a hint
// after it. False means that nothing was changed, and the command processor then neither stores a
// new command nor steps back past an old one.
bool amFilterCommand::Apply(bool undo)
{
    if (IsNavigatorStopping() || !m_doc)
        return false;
    if (undo && !IsUndoable(m_type))
        return false;
    wxDocument* owner = m_doc->GetOwner();
    if (owner)
        if (wxView* first = owner->GetFirstView())
        {
            amUpdateViewHint before(kHintBeforeChange);
            first->OnUpdate(nullptr, &before);
        }

    amImage& image = m_doc->GetImage();
    ImageOperations& ops = image.GetOperations();
    // The quarter turns before the change; the cases below rely on this value even after they have
    // altered the operations.
    const int q = ops.GetQuarterTurns();
    bool sizeChanged = false;
    amUpdateViewHint after(kHintAfterChange);
    switch (m_type)
    {
    case kCommandFlipHorizontal:
    case kCommandFlipVertical:
    {
        // A vertical flip is a mirror and a half turn; on a turned image the
        // two flips exchange roles.
        const bool vertical = m_type == kCommandFlipVertical;
        // The selection is in display orientation, so it needs no exchange of roles; only the
        // operations do. With q = 1 a horizontal flip gives them a mirror and two turns, a
        // vertical one just the mirror. A flip is its own inverse, so undo takes the same path.
        TransformSelection(vertical ? 2 : 0, true);
        ops.Rotate((q % 2 == 0) == vertical ? 2 : 0, true);
        break;
    }
    case kCommandRotateLeft:
    case kCommandRotateRight:
    {
        // Three quarter turns equal one the other way. Rotate left uses 3 and its undo 1; rotate
        // right uses 1 and its undo 3.
        const int turns = (m_type == kCommandRotateLeft) != undo ? 3 : 1;
        TransformSelection(turns, false);
        SwapWidthAndHeight();
        ops.Rotate(turns, false);
        m_doc->UpdateCropAspect();
        sizeChanged = true;
        break;
    }
    case kCommandExposure:
        // The cached lines were rendered with the old exposure and are dropped.
        image.SetupLineCache();
        m_doc->Modify(true);
        image.SetExposure(exposure);
        // The size stays the same, but this flag also selects the update of all views.
        sizeChanged = true;
        break;
    case kCommandReset:
    {
        // Turns the selection back to the source orientation while the old turns and mirror are
        // still known; after one quarter turn it needs three more.
        TransformSelection(4 - q, ops.flipHorizontal);
        // Copied before Clear so that Reset still receives the source dimensions.
        const int width = ops.sourceWidth, height = ops.sourceHeight;
        ops.Clear();
        ops.Reset(width, height);
        m_doc->Clear();
        sizeChanged = true;
        break;
    }
    case kCommandReload:
    {
        SelectionArea selection = m_doc->GetSelection();
        selection.set = false;
        m_doc->SetSelection(selection);
        ops.Clear();
        m_doc->Clear();
        // The header is read again before the pixels are decoded, after the old edits and size
        // settings have been cleared.
        m_doc->LoadImageInfo();
        m_doc->GetImage().ReloadSource();
        after.flags |= kHintReloaded;
        after.object = m_doc;
        sizeChanged = true;
        break;
    }
    case kCommandCrop:
    case kCommandCropExtend:
        if (!undo)
        {
            // The present crop as a plain one, then the drawn area within it.
            m_previousCrop = ops.GetCropArea();
            const wxSize size = image.GetSize();
            // Takes the drawn area from display orientation back to that of the source; the mask
            // turns 4 into 0 for an unturned image.
            const SelectionArea r =
                requestedArea.Transformed(size.x, size.y, (4 - q) & 3, ops.flipHorizontal);
            FloatRect fraction = r.GetRect();
            if (r.IsPixels())
            {
                // GetSize is already swapped for an odd number of turns, so the sides are swapped
                // back before pixels are divided into fractions of the unturned crop.
                const float w = float(q % 2 ? size.y : size.x), h = float(q % 2 ? size.x : size.y);
                fraction = FloatRect(fraction.x / w, fraction.y / h, fraction.width / w, fraction.height / h);
            }
            const SelectionArea& p = m_previousCrop;
            SelectionArea crop;
            // Nests the drawn fractions in the present crop. With a crop at x 0.2 of width 0.5, an
            // area at 0.5 of width 0.4 gives x 0.45 and width 0.2.
            crop.SetFractionRect(FloatRect(p.x + p.width * fraction.x, p.y + p.height * fraction.y,
                                           p.width * fraction.width, p.height * fraction.height));
            ops.aspectRect = DoubleRect(0, 0, 1, 1);
            ops.aspect = -1;
            ApplyCrop(crop, m_type == kCommandCrop);
        }
        else
            ApplyCrop(m_previousCrop, m_type == kCommandCrop);
        m_doc->UpdateCropAspect();
        break;
    default:
        break;
    }
    m_doc->Modify(true);

    // Among the commands submitted below, only flips can take this branch: rotations set
    // sizeChanged, and crops carry no navigator. Undo and redo use the same pointer, so the view
    // must outlive the stored command.
    if (!sizeChanged && navigator)
    {
        after.flags |= kHintImageAppearance;
        navigator->OnUpdate(navigator, &after);
    }
    else
    {
        after.flags |= kHintImageAppearance | kHintAllViews;
        if (owner)
            owner->UpdateAllViews(nullptr, &after);
    }
    return true;
}

// Takes ownership of the command. Without a processor it is deleted here; otherwise the processor
// deletes it when Do fails and stores it when Do succeeds.
bool FilterDoc::SubmitCommand(amFilterCommand* command)
{
    wxCommandProcessor* processor = GetCommandProcessor();
    if (!processor)
    {
        delete command;
        return false;
    }
    return processor->Submit(command, true);
}

bool FilterDoc::Crop(const SelectionArea& area, bool crop)
{
    auto* command = new amFilterCommand(crop ? kCommandCrop : kCommandCropExtend, this);
    command->requestedArea = area;
    return SubmitCommand(command);
}

namespace
{

amFilterCommand* NavigatorCommand(int type, FilterDoc* doc, wxView* navigator)
{
    auto* command = new amFilterCommand(type, doc);
    command->navigator = navigator;
    return command;
}

} // namespace

bool FilterDoc::FlipHorizontal(wxView* navigator)
{
    return SubmitCommand(NavigatorCommand(kCommandFlipHorizontal, this, navigator));
}

bool FilterDoc::FlipVertical(wxView* navigator)
{
    return SubmitCommand(NavigatorCommand(kCommandFlipVertical, this, navigator));
}

bool FilterDoc::RotateLeft(wxView* navigator)
{
    return SubmitCommand(NavigatorCommand(kCommandRotateLeft, this, navigator));
}

bool FilterDoc::RotateRight(wxView* navigator)
{
    return SubmitCommand(NavigatorCommand(kCommandRotateRight, this, navigator));
}

bool FilterDoc::SetExposure(float value)
{
    auto* command = new amFilterCommand(kCommandExposure, this);
    command->exposure = value;
    return SubmitCommand(command);
}

// Clears the history first, because the older commands hold crops and turns that belong to the
// state being discarded.
bool FilterDoc::SubmitWithoutHistory(int type)
{
    // A refused command must not cost the history.
    if (IsNavigatorStopping())
        return false;
    if (wxCommandProcessor* processor = GetCommandProcessor())
    {
        processor->ClearCommands();
        processor->SetMenuStrings();
    }
    // This command is stored in the emptied history as its first entry, and it cannot be undone.
    return SubmitCommand(new amFilterCommand(type, this));
}

bool FilterDoc::ResetImage()
{
    return SubmitWithoutHistory(kCommandReset);
}

bool FilterDoc::ReloadImage()
{
    return SubmitWithoutHistory(kCommandReload);
}
