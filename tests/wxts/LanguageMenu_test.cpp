// The "Languages" submenu in a real window: its items, and what a choice does.
// CreateLanguageMenu acts once per process, so each case builds its own menu
// (CTest runs every case in a process of its own); run in one process, the
// cases after the first menu skip.
#include "TranslateTestSupport.h"

#include "wxts/ConfigHelpers.h"
#include "wxts/LanguageMenu.h"
#include "wxts/Translate.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include <string>
#include <vector>

namespace
{

constexpr int kGerman = 7;
constexpr int kFrench = 11;

struct Question
{
    wxString message;
    long style;
};

std::vector<Question> g_questions;
int g_answer = wxOK;
bool g_displayable = true;

// Takes the place of the message box: it keeps the text and style for the checks and returns the
// prepared answer, so no dialog waits for a user.
int RecordQuestion(const wxString& message, const wxString&, long style)
{
    g_questions.push_back({message, style});
    return g_answer;
}

bool Displayable(int)
{
    return g_displayable;
}

class LanguageMenuTest : public trtest::LanguageFixture
{
protected:
    void SetUp() override
    {
        trtest::LanguageFixture::SetUp();
        if (!amtest::EnsureGui())
            GTEST_SKIP() << "no display";
        // Lives as long as the process, unlike the fixture, which is made anew for each case. It
        // is set before the case builds its menu, so later cases skip even if this one fails.
        static bool menuMade = false;
        if (menuMade)
            GTEST_SKIP() << "the language menu exists once per process";
        menuMade = true;
        g_questions.clear();
        g_answer = wxOK;
        g_displayable = true;
        SetLanguageMenuHooks({RecordQuestion, Displayable});
        m_frame = new wxFrame(nullptr, wxID_ANY, "Language menu");
        m_options = new wxMenu;
        // An item that is there beforehand lets the tests see that the submenu goes above it.
        m_options->Append(wxID_PREFERENCES, "Preferences...");
        auto* bar = new wxMenuBar;
        bar->Append(m_options, "Options");
        m_frame->SetMenuBar(bar);
        m_frame->Show();
    }

    void TearDown() override
    {
        // The hooks outlive the fixture, so they are taken back here. A skipped SetUp also ends
        // here, possibly without a frame, hence the null check.
        SetLanguageMenuHooks({nullptr, nullptr});
        if (m_frame)
            m_frame->Destroy();
        trtest::LanguageFixture::TearDown();
    }

    // Delivers a menu command the way a click does: to the frame, from where
    // it reaches the application.
    void Click(int language)
    {
        const int id = GetLanguageMenuItemId(language);
        ASSERT_NE(id, wxID_NONE);
        // Checking a radio item unchecks the others of its group. The menu therefore already shows
        // the new language when the command arrives, and a declined choice has to check the old
        // one again.
        m_frame->GetMenuBar()->Check(id, true); // what GTK does before it sends the command
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(m_frame);
        m_frame->GetEventHandler()->ProcessEvent(event);
    }

    bool IsChecked(int language) { return m_frame->GetMenuBar()->IsChecked(GetLanguageMenuItemId(language)); }

    // "none" is the default passed in, so this result means that no language is stored.
    wxString Stored() { return ReadLanguageSetting("none"); }

    wxFrame* m_frame = nullptr;
    wxMenu* m_options = nullptr;
};

TEST_F(LanguageMenuTest, SubmenuListsEveryLanguageAtTheTop)
{
    // Set before the menu is built, because the submenu's label and the first checked item depend
    // on it.
    SetUILanguage(kFrench);
    CreateLanguageMenu(m_options, -1, 0);
    wxMenuItem* top = m_options->FindItemByPosition(0);
    ASSERT_TRUE(top->IsSubMenu());
    EXPECT_EQ(top->GetItemLabelText(), "Langues");
    wxMenu* submenu = top->GetSubMenu();
    ASSERT_EQ(submenu->GetMenuItemCount(), static_cast<std::size_t>(kLanguageCount));
    for (int language = 0; language < kLanguageCount; ++language)
    {
        wxMenuItem* item = submenu->FindItemByPosition(static_cast<std::size_t>(language));
        EXPECT_TRUE(item->IsRadio());
        EXPECT_EQ(item->GetId(), GetLanguageMenuItemId(language));
        EXPECT_EQ(item->GetItemLabelText(), wxString(GetLanguageName(language)));
        EXPECT_EQ(item->IsChecked(), language == kFrench) << language;
        // One block of ids, in language order.
        EXPECT_EQ(item->GetId(), GetLanguageMenuItemId(0) + language);
    }
    // Only the first call acts.
    CreateLanguageMenu(m_options, -1, 0);
    // The submenu and the Preferences item; a second submenu would make three.
    EXPECT_EQ(m_options->GetMenuItemCount(), 2u);
    CheckLanguageMenuItem(kGerman);
    EXPECT_TRUE(IsChecked(kGerman));
    // -1 stands for the running language, which is French here.
    CheckLanguageMenuItem(-1);
    EXPECT_TRUE(IsChecked(kFrench));
}

TEST_F(LanguageMenuTest, ExplicitIdAndLanguageLimit)
{
    // The given id belongs to the submenu item itself, and the languages follow from 7001 on. The
    // limit of 5 leaves languages 0 to 4, so 5 has no item.
    CreateLanguageMenu(m_options, 7000, 5);
    EXPECT_EQ(m_options->FindItemByPosition(0)->GetId(), 7000);
    EXPECT_EQ(m_options->FindItemByPosition(0)->GetSubMenu()->GetMenuItemCount(), 5u);
    for (int language = 0; language < 5; ++language)
        EXPECT_EQ(GetLanguageMenuItemId(language), 7001 + language);
    EXPECT_EQ(GetLanguageMenuItemId(5), wxID_NONE);
    EXPECT_TRUE(IsChecked(0));
}

TEST_F(LanguageMenuTest, ChoosingTheRunningLanguageDoesNothing)
{
    CreateLanguageMenu(m_options, -1, 0);
    Click(0);
    EXPECT_TRUE(g_questions.empty());
    EXPECT_EQ(Stored(), "none");
    EXPECT_EQ(GetUILanguage(), 0);
}

TEST_F(LanguageMenuTest, ChoiceIsAnnouncedInTheNewLanguageAndStored)
{
    CreateLanguageMenu(m_options, -1, 0);
    Click(kGerman);
    ASSERT_EQ(g_questions.size(), 1u);
    // The expected text is translated explicitly, since the interface is still in language 0 at
    // this point.
    EXPECT_EQ(
        g_questions[0].message,
        wxString(TranslateTo(L"This setting will be effective the next time the program is run.", kGerman)));
    EXPECT_NE(g_questions[0].message.Find("Programm"), wxNOT_FOUND);
    EXPECT_TRUE(g_questions[0].style & wxICON_INFORMATION);
    EXPECT_EQ(Stored(), "de_DE");
    // The interface keeps its language until the next start.
    EXPECT_EQ(GetUILanguage(), 0);
    const wchar_t* text = L"Languages";
    // Compares pointers, not characters: without a translation the very same text comes back.
    EXPECT_EQ(Translate(text), text);
    EXPECT_TRUE(IsChecked(kGerman));
}

TEST_F(LanguageMenuTest, DeclinedQuestionKeepsTheSettingAndTheCheck)
{
    // A language that cannot be displayed brings a yes/no question in place of the announcement.
    g_displayable = false;
    g_answer = wxNO;
    CreateLanguageMenu(m_options, -1, 0);
    Click(kFrench);
    ASSERT_EQ(g_questions.size(), 1u);
    const Question& q = g_questions[0];
    EXPECT_TRUE(q.style & wxYES_NO);
    EXPECT_TRUE(q.style & wxICON_EXCLAMATION);
    // Asked in French, naming the language.
    EXPECT_NE(q.message.Find(L"Français"), wxNOT_FOUND);
    // A remaining "%s" would mean that the language name was not filled in, and "Are you sure"
    // that the question was not translated.
    EXPECT_EQ(q.message.Find("%s"), wxNOT_FOUND);
    EXPECT_EQ(q.message.Find("Are you sure"), wxNOT_FOUND);
    EXPECT_EQ(Stored(), "none");
    EXPECT_TRUE(IsChecked(0));
    EXPECT_FALSE(IsChecked(kFrench));
    EXPECT_EQ(GetUILanguage(), 0);
}

TEST_F(LanguageMenuTest, ConfirmedQuestionStores)
{
    g_displayable = false;
    g_answer = wxYES;
    CreateLanguageMenu(m_options, -1, 0);
    Click(kGerman);
    EXPECT_EQ(Stored(), "de_DE");
    // A later declined choice goes back to the language chosen last.
    g_answer = wxCANCEL;
    // wxCANCEL counts as a refusal, just as wxNO does in the case above.
    Click(kFrench);
    EXPECT_EQ(Stored(), "de_DE");
    EXPECT_TRUE(IsChecked(kGerman));
}

TEST_F(LanguageMenuTest, ChoosingTheRunningLanguageAgainUndoesAnEarlierChoice)
{
    CreateLanguageMenu(m_options, -1, 0);
    Click(kGerman);
    EXPECT_EQ(Stored(), "de_DE");
    Click(0);
    // Choosing the running language is not ignored here, because the stored one differs from it.
    // Without this write the next start would still be in German.
    EXPECT_EQ(Stored(), "en_GB");
    EXPECT_EQ(g_questions.size(), 1u); // no second message
    EXPECT_TRUE(IsChecked(0));
}

} // namespace
