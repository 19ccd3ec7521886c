// The desktop services: the file manager through the desktop's opener,
// started without a shell, and the toolkit's message box.
#include "wxts/DesktopServices.h"

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

std::vector<std::string> RevealCommand(const wxString& path)
{
    wxFileName name(path);
    name.MakeAbsolute();
    const wxString folder = wxFileName::DirExists(name.GetFullPath()) ? name.GetFullPath() : name.GetPath();
    return {"xdg-open", folder.utf8_string()};
}

void RevealInFinder(const wxString& path)
{
    const std::vector<std::string> command = RevealCommand(path);
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return;
    // The opener returns at once; its end is collected so that it leaves no
    // zombie behind.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

bool AskYesNo(const wxString& question, wxWindow* parent, const wxString& caption)
{
    wxString title = caption;
    const wxAppConsole* app = wxAppConsole::GetInstance();
    if (title.empty() && app)
        title = app->GetAppDisplayName();
    return wxMessageBox(question, title, wxYES_NO | wxICON_QUESTION, parent) == wxYES;
}
