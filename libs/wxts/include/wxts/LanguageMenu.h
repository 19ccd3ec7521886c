// The "Languages" submenu: one radio item per interface language. A choice is
// stored as the interface language of the next start.
#pragma once

#include <wx/event.h>
#include <wx/menu.h>
#include <wx/string.h>

/// The handler of the submenu's commands, bound on the application object.
class LanguageMenu : public wxEvtHandler
{
public:
    /// Maps the command's item id to its language and calls Choose.
    void OnLanguageChosen(wxCommandEvent& event);

    /// What a choice of `language` does: nothing for a language outside the
    /// menu or for the running one (unless another language was chosen earlier
    /// in this run: then the running one is stored again, undoing that choice).
    /// Otherwise the user is told, in the chosen language, that the setting takes
    /// effect at the next start (or asked to confirm when the language does not
    /// display); on confirmation the code is stored, else the radio check returns
    /// to the previously chosen item.
    void Choose(int language);
};

/// Inserts the "Languages" submenu at the top of `menu` as item `id` (-1:
/// automatic ids) with radio items for the first `max` languages (all when
/// `max` is 0 or not below the language count), checks the current language
/// and binds the item ids on the application object. Only the first call acts.
void CreateLanguageMenu(wxMenu* menu, int id, int max);

/// Checks the submenu's radio item of a language (-1: the current language);
/// does nothing before the submenu exists or for a language not in it.
void CheckLanguageMenuItem(int index);

/// The submenu's item id of a language, or wxID_NONE when it has none.
int GetLanguageMenuItemId(int index);

/// How the menu asks the user and decides whether a language displays. The
/// defaults are a message box over the top window and CheckLanguageDisplayable;
/// tests and hosts without a visible window replace them.
struct LanguageMenuHooks
{
    /// Shows `message` with `caption` and the wxMessageBox `style`; returns
    /// wxOK, wxYES, wxNO or wxCANCEL.
    int (*ask)(const wxString& message, const wxString& caption, long style);
    bool (*isDisplayable)(int language);
};

/// Replaces the hooks; a null member restores that default.
void SetLanguageMenuHooks(const LanguageMenuHooks& hooks);
