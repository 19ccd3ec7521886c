// Two small system services of the interface: showing a file in the
// desktop's file manager and asking a yes/no question.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

class wxWindow;

// Shows the file in the desktop's file manager: the folder that holds it is
// opened (a folder is opened itself), asynchronously. The path is passed as
// an argument of its own, never through a shell. Failures are not reported.
void RevealInFinder(const wxString& path);
// The program and its arguments that RevealInFinder starts for path.
std::vector<std::string> RevealCommand(const wxString& path);

// A modal message box with Yes and No buttons and a question icon; an empty
// caption shows the application's display name. True for Yes.
bool AskYesNo(const wxString& question, wxWindow* parent, const wxString& caption);
