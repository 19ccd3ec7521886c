// Quoting, splitting and silent parsing of command-line texts.
#include "common/CommandLineText.h"

#include <wx/cmdline.h>
#include <wx/log.h>
#include <wx/msgout.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{

// The parser reports unknown options through the process's message output
// (a message box in the application). The message output is one per process:
// parses on several threads take turns, or one of them would put back an
// output that another has already destroyed.
std::mutex g_quietLock;

class QuietMessageOutput : public wxMessageOutput
{
public:
    QuietMessageOutput() : m_previous(wxMessageOutput::Set(this)) {}
    ~QuietMessageOutput() override { wxMessageOutput::Set(m_previous); }
    void Output(const wxString&) override {}

private:
    wxMessageOutput* m_previous;
};

} // namespace

wxString QuoteCommandLineArgument(const wxString& text)
{
    wxString quoted;
    quoted.reserve(text.length() + 2);
    quoted += '"';
    for (wxUniChar c : text)
    {
        if (c == '\\' || c == '"')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

wxArrayString SplitCommandLine(const wxString& line)
{
    return wxCmdLineParser::ConvertStringToArgs(line, wxCMD_LINE_SPLIT_UNIX);
}

int ParseQuietly(wxCmdLineParser& parser)
{
    std::lock_guard<std::mutex> turn(g_quietLock);
    wxLogNull noLog;
    QuietMessageOutput quiet;
    return parser.Parse(false);
}

int ParseArgumentsQuietly(wxCmdLineParser& parser, const wxArrayString& args)
{
    // The parser copies the arguments and takes the first for the program's
    // name.
    std::vector<std::wstring> words(1);
    for (const wxString& arg : args)
        words.push_back(arg.ToStdWstring());
    std::vector<wchar_t*> argv;
    for (std::wstring& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    parser.SetCmdLine(int(words.size()), argv.data());
    return ParseQuietly(parser);
}

int ParseCommandLineQuietly(wxCmdLineParser& parser, const wxString& line)
{
    return ParseArgumentsQuietly(parser, SplitCommandLine(line));
}
