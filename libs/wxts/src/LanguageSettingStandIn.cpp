// Interim home of the language setting until the configuration helpers are
// in the tree: the "/Language" entry of the maker's shared settings file.
#include "wxts/LanguageSetting.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <memory>

namespace {

wxString SharedSettingsPath()
{
    wxString base;
    if (!wxGetEnv(wxS("XDG_CONFIG_HOME"), &base) || base.empty())
        base = wxFileName::GetHomeDir() + wxS("/.config");
    const wxString folder = base + wxS("/Halvorn");
    wxFileName::Mkdir(folder, 0700, wxPATH_MKDIR_FULL);
    return folder + wxS("/Shared Preferences");
}

} // namespace

wxString ReadLanguageSetting(const wxString& defaultValue)
{
    wxLogNull quiet;
    wxFileConfig config(wxS("Shared"), wxS("Halvorn"), SharedSettingsPath(), wxEmptyString,
                        wxCONFIG_USE_LOCAL_FILE);
    return config.Read(wxS("/Language"), defaultValue);
}

void WriteLanguageSetting(const wxString& value, bool quiet)
{
    std::unique_ptr<wxLogNull> silence(quiet ? new wxLogNull : nullptr);
    wxFileConfig config(wxS("Shared"), wxS("Halvorn"), SharedSettingsPath(), wxEmptyString,
                        wxCONFIG_USE_LOCAL_FILE);
    config.Write(wxS("/Language"), value);
    config.Flush();
}
