// Choosing the interface language: at start-up from the stored setting or the
// system's language, and the toolkit locale that goes with it.
#include "ToolkitTranslations.h"
#include "TranslationCache.h"
#include "wxts/ConfigHelpers.h"

#include "wxts/Translate.h"

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/module.h>

#include <memory>

namespace
{

// Never destroyed: the toolkit's module below releases the locale when the
// toolkit shuts down, which may happen in the exit handlers after the static
// destructors of this file.
std::unique_ptr<wxLocale>& ToolkitLocale()
{
    static auto* locale = new std::unique_ptr<wxLocale>;
    return *locale;
}

// Releases the locale and the toolkit's translations when the toolkit shuts
// down, also when the application did not call SetUILanguage(-1) itself.
class UILanguageModule : public wxModule
{
public:
    bool OnInit() override { return true; }
    void OnExit() override { SetUILanguage(-1); }

private:
    wxDECLARE_DYNAMIC_CLASS(UILanguageModule);
};

wxIMPLEMENT_DYNAMIC_CLASS(UILanguageModule, wxModule);

wxString SystemLanguageCode(const wxString& fallback)
{
    wxString code = fallback;
    const int system = wxLocale::GetSystemLanguage();
    if (system != wxLANGUAGE_UNKNOWN && system != wxLANGUAGE_DEFAULT)
    {
        const wxString name = wxLocale::GetLanguageCanonicalName(system);
        if (!name.empty())
            code = name;
    }
    if (wxLocale::GetSystemEncoding() == wxFONTENCODING_SHIFT_JIS)
        code = wxS("ja_JP");
    return code;
}

} // namespace

int InitUILanguage(const wxString& requested)
{
    wxString code = requested;
    if (code.empty())
    {
        code = ReadLanguageSetting(wxS("EN_US"));
        // Nothing stored (or English stored in that spelling): follow the system.
        if (code.Upper() == wxS("EN_US"))
            code = SystemLanguageCode(code);
    }
    const int index = FindLanguageIndex(code, false);
    if (index < 0)
        return 0;
    SetUILanguage(index);
    return index;
}

void SetUILanguage(int index)
{
    std::unique_ptr<wxLocale>& locale = ToolkitLocale();
    if (index == -1)
    {
        locale.reset();
        InstallToolkitTranslations(0);
        return;
    }
    if (index < 0 || index >= kLanguageCount)
        index = 0;
    SetCurrentLanguageIndex(index);
    locale.reset();
    // Installed before the locale is made, so the locale leaves it in place.
    InstallToolkitTranslations(index);
    if (const wxLanguageInfo* info = wxLocale::FindLanguageInfo(GetLanguageCode(index)))
    {
        // A language the system has no locale for is not an error the user can act on.
        wxLogNull quiet;
        locale = std::make_unique<wxLocale>(info->Language, 0);
    }
}
