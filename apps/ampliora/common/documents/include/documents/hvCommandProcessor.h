// The command processor of every image document: the toolkit's undo history
// with Undo and Redo labels in the interface language.
#pragma once

#include <wx/cmdproc.h>

class hvCommandProcessor : public wxCommandProcessor
{
public:
    // -1: unlimited history.
    explicit hvCommandProcessor(int maxCommands = -1) : wxCommandProcessor(maxCommands) {}

    // "Undo <name>" when the current command can be undone, "Can't Undo
    // <name>" when it cannot, "Undo" without one; the accelerator follows.
    wxString GetUndoMenuLabel() const;
    // "Redo <name>" for the command after the current one (the first without
    // one), "Redo" when none follows; the accelerator follows.
    wxString GetRedoMenuLabel() const;
    // Labels and enables the undo (wxID_UNDO) and redo (wxID_REDO) items of
    // the attached edit menu.
    void SetMenuStrings() override;

private:
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(hvCommandProcessor);
};
