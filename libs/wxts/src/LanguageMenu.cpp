// The language submenu and its choice handler.
#include "wxts/LanguageMenu.h"

#include "wxts/ConfigHelpers.h"

#include "wxts/Translate.h"

#include <wx/app.h>
#include <wx/module.h>
#include <wx/msgdlg.h>
#include <wx/window.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{

// Offers the interface languages as radio items and stores the chosen one for the next start.
// CreateLanguageMenu fills the shared state and binds a handler on the application; a menu event
// then passes through OnLanguageChosen, which turns the item id into a language index, to Choose,
// which asks the user and writes the setting. The running language is switched only while the
// message is built and shown. ReleaseMenu undoes the binding when the submenu is destroyed or the
// toolkit exits.
int AskWithMessageBox(const wxString& message, const wxString& caption, long style)
{
    return wxMessageBox(message, caption, style, wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
}

// One instance serves the whole process. The items, the handler and the submenu pointer are set up
// together and cleared together; the submenu itself is owned by the menu it was inserted into.
struct LanguageMenuState
{
    bool created = false;
    wxMenu* submenu = nullptr;
    std::vector<int> itemIds; // index = language
    std::unique_ptr<LanguageMenu> handler;
    int rememberedLanguage = -1; // the language chosen last in this run; -1 until the first choice
    LanguageMenuHooks hooks{AskWithMessageBox, CheckLanguageDisplayable};
};

LanguageMenuState& State()
{
    static LanguageMenuState state;
    return state;
}

bool SameCode(int a, int b)
{
    return GetLanguageCode(a).CmpNoCase(GetLanguageCode(b)) == 0;
}

// Unbinds the handler and forgets the submenu's items: when the submenu goes
// away with its window, and when the toolkit shuts down.
void ReleaseMenu()
{
    LanguageMenuState& state = State();
    // Unbind must name the same method, handler and id range as Bind did. The application may
    // already be gone at shutdown, and an empty list has no minimum to dereference.
    if (state.handler && wxAppConsole::GetInstance() && !state.itemIds.empty())
    {
        const auto [low, high] = std::minmax_element(state.itemIds.begin(), state.itemIds.end());
        wxAppConsole::GetInstance()->Unbind(wxEVT_MENU, &LanguageMenu::OnLanguageChosen, state.handler.get(), *low, *high);
    }
    // The handler may go only after unbinding, because the binding holds a raw pointer to it. A
    // second call finds everything empty and does nothing.
    state.handler.reset();
    state.itemIds.clear();
    state.submenu = nullptr;
}

class LanguageSubmenu : public wxMenu
{
public:
    ~LanguageSubmenu() override { ReleaseMenu(); }
};

// The toolkit creates registered modules itself and calls OnExit during its cleanup, which covers
// a submenu that has not been destroyed by then.
class LanguageMenuModule : public wxModule
{
public:
    bool OnInit() override { return true; }
    void OnExit() override { ReleaseMenu(); }

private:
    wxDECLARE_DYNAMIC_CLASS(LanguageMenuModule);
};

wxIMPLEMENT_DYNAMIC_CLASS(LanguageMenuModule, wxModule);

} // namespace

void LanguageMenu::OnLanguageChosen(wxCommandEvent& event)
{
    const std::vector<int>& ids = State().itemIds;
    const auto it = std::find(ids.begin(), ids.end(), event.GetId());
    // An id in the bound range that is not a language item is passed on to other handlers.
    if (it == ids.end())
    {
        event.Skip();
        return;
    }
    Choose(static_cast<int>(it - ids.begin()));
}

void LanguageMenu::Choose(int language)
{
    LanguageMenuState& state = State();
    if (language < 0 || language >= static_cast<int>(state.itemIds.size()))
        return;
    const int running = GetUILanguage();
    // Codes are compared, not indexes. Choosing the running language needs no message, since
    // nothing changes at the next start unless another language was stored earlier in this run.
    if (SameCode(language, running))
    {
        // Back to the running language after choosing another one: store it,
        // so that the next start keeps what the menu now shows.
        if (state.rememberedLanguage >= 0 && !SameCode(state.rememberedLanguage, running))
        {
            WriteLanguageSetting(GetLanguageCode(running), false);
            state.rememberedLanguage = running;
        }
        return;
    }
    // The first choice records the running language, so that a refusal below has an item to go
    // back to.
    if (state.rememberedLanguage < 0)
        state.rememberedLanguage = running;

    // The message is shown in the chosen language; the interface itself keeps
    // its language until the next start.
    const int chosen = FindLanguageIndex(GetLanguageCode(language), true);
    // Translate and the display check must see the chosen language, so it is current until the
    // answer is in. Each path from here has to reach the restoring call below.
    SetUILanguage(chosen);
    const bool displayable = state.hooks.isDisplayable(chosen);
    const wxString caption = wxAppConsole::GetInstance() ? wxAppConsole::GetInstance()->GetAppDisplayName() : wxString();
    int answer;
    if (displayable)
    {
        answer =
            state.hooks.ask(Translate(L"This setting will be effective the next time the program is run."),
                            caption, wxOK | wxICON_INFORMATION | wxCENTRE);
    }
    else
    {
        const wxString name(GetLanguageName(chosen));
        const wxString question = wxString::Format(
            Translate(L"Your current regional setting does not seem capable of displaying text in "
                      L"this language.\nAre you sure you want to select %s?\n\nIf you choose "
                      L"Yes, it will be effective the next time the program is run."),
            name);
        answer = state.hooks.ask(question, caption, wxYES_NO | wxCANCEL | wxICON_EXCLAMATION | wxCENTRE);
    }
    SetUILanguage(running);

    // The plain notice offers only OK, so however it is closed the choice stands. The question
    // needs Yes; No and Cancel both leave the setting unwritten.
    if (displayable || answer == wxYES || answer == wxOK)
    {
        WriteLanguageSetting(GetLanguageCode(language), false);
        state.rememberedLanguage = chosen;
    }
    else
    {
        // The click has already moved the radio mark, so it is put back on the last accepted
        // language.
        CheckLanguageMenuItem(state.rememberedLanguage);
    }
}

void CreateLanguageMenu(wxMenu* menu, int id, int max)
{
    LanguageMenuState& state = State();
    if (state.created || menu == nullptr)
        return;
    state.created = true;

    // A max of 3 offers the first three table rows; zero, a negative number or one beyond the
    // table offers all.
    const int count = (max > 0 && max < kLanguageCount) ? max : kLanguageCount;
    // Automatic ids come as one reserved block so that the bound range holds
    // nothing but this menu's items.
    const int firstId = (id == -1) ? wxWindow::NewControlId(count) : id + 1;
    auto* submenu = new LanguageSubmenu;
    for (int language = 0; language < count; ++language)
    {
        // The position in itemIds is the language index. With id 500 the submenu entry keeps 500
        // and languages 0, 1 and 2 get 501, 502 and 503.
        state.itemIds.push_back(firstId + language);
        submenu->AppendRadioItem(firstId + language, wxString(GetLanguageName(language)), wxEmptyString);
    }
    menu->Insert(0, id == -1 ? wxID_ANY : id, Translate(L"Languages"), submenu, wxEmptyString);
    state.submenu = submenu;
    // This needs the submenu pointer and the ids already stored, otherwise it returns without
    // marking anything.
    CheckLanguageMenuItem(-1);

    const auto [low, high] = std::minmax(state.itemIds.front(), state.itemIds.back());
    state.handler = std::make_unique<LanguageMenu>();
    if (wxAppConsole::GetInstance())
        wxAppConsole::GetInstance()->Bind(wxEVT_MENU, &LanguageMenu::OnLanguageChosen, state.handler.get(), low, high);
}

void CheckLanguageMenuItem(int index)
{
    LanguageMenuState& state = State();
    if (index == -1)
        index = GetUILanguage();
    // Does nothing before the menu exists, after its release, or for a language left out by max.
    if (state.submenu == nullptr || index < 0 || index >= static_cast<int>(state.itemIds.size()))
        return;
    state.submenu->Check(state.itemIds[static_cast<std::size_t>(index)], true);
}

int GetLanguageMenuItemId(int index)
{
    const std::vector<int>& ids = State().itemIds;
    if (index < 0 || index >= static_cast<int>(ids.size()))
        return wxID_NONE;
    return ids[static_cast<std::size_t>(index)];
}

// A null hook restores the built-in function, so Choose can call both without checking.
void SetLanguageMenuHooks(const LanguageMenuHooks& hooks)
{
    LanguageMenuState& state = State();
    state.hooks.ask = hooks.ask ? hooks.ask : AskWithMessageBox;
    state.hooks.isDisplayable = hooks.isDisplayable ? hooks.isDisplayable : CheckLanguageDisplayable;
}
