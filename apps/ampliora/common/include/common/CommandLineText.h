// Texts in the grammar of the program's command line, as stored in batch
// documents and resize profiles: arguments quoted so that any text (quotes,
// backslashes, blanks, a leading '-', any script) comes back whole, the
// splitting that reads such a line back, and parses that report nothing.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

class wxCmdLineParser;

// The text between double quotes, with every '\' and '"' preceded by a '\'.
wxString QuoteCommandLineArgument(const wxString& text);
// The arguments of a line under the toolkit's Unix splitting (blanks and tabs
// separate outside quotes; '\' takes the next character as it is; single or
// double quotes group), which undoes QuoteCommandLineArgument. The toolkit's
// default splitting keeps backslashes before quotes and cannot read such a
// line back.
wxArrayString SplitCommandLine(const wxString& line);
// Gives the parser the arguments (no program name first) and parses them
// (wxCmdLineParser::Parse without usage), with the toolkit's message output
// and log silenced: stored texts must never open a message box. Parses on
// several threads take turns. Returns Parse's result (0 on success).
int ParseArgumentsQuietly(wxCmdLineParser& parser, const wxArrayString& args);
// ParseArgumentsQuietly of SplitCommandLine(line).
int ParseCommandLineQuietly(wxCmdLineParser& parser, const wxString& line);
// The same for a parser whose command line is already set.
int ParseQuietly(wxCmdLineParser& parser);
