// Undo and Redo labels in the interface language.
#include "documents/hvCommandProcessor.h"

#include "wxts/Translate.h"

#include <wx/menu.h>

// Builds the texts and enabled states of the Undo and Redo menu items from the command history
// that wxCommandProcessor keeps. SetMenuStrings takes both labels from the two getters, which name
// the command through CommandLabel and append the accelerator last, outside the translated text. A
// missing menu or item is skipped.
wxIMPLEMENT_DYNAMIC_CLASS(hvCommandProcessor, wxCommandProcessor);

namespace
{

wxString CommandLabel(const wxCommand& command)
{
    const wxString name = command.GetName();
    return name.empty() ? wxString(Translate(L"Unnamed command")) : Translate(name);
}

} // namespace

wxString hvCommandProcessor::GetUndoMenuLabel() const
{
    wxString label;
    if (const wxCommand* command = GetCurrentCommand())
        label = wxString::Format(command->CanUndo() ? Translate(L"Undo %s") : Translate(L"Can't Undo %s"),
                                 CommandLabel(*command));
    else
        label = Translate(L"Undo");
    return label + GetUndoAccelerator();
}

wxString hvCommandProcessor::GetRedoMenuLabel() const
{
    // With no current command, every stored command has been undone, so the next to redo is the
    // head of the list; otherwise it is the one after the current.
    wxList::compatibility_iterator next =
        m_currentCommand ? m_currentCommand->GetNext() : m_commands.GetFirst();
    if (!next)
        return Translate(L"Redo") + GetRedoAccelerator();
    const auto* command = static_cast<const wxCommand*>(next->GetData());
    return wxString::Format(Translate(L"Redo %s"), CommandLabel(*command)) + GetRedoAccelerator();
}

void hvCommandProcessor::SetMenuStrings()
{
    wxMenu* menu = GetEditMenu();
    if (!menu)
        return;
    if (wxMenuItem* undo = menu->FindItem(wxID_UNDO))
    {
        undo->SetItemLabel(GetUndoMenuLabel());
        undo->Enable(CanUndo());
    }
    if (wxMenuItem* redo = menu->FindItem(wxID_REDO))
    {
        redo->SetItemLabel(GetRedoMenuLabel());
        redo->Enable(CanRedo());
    }
}
