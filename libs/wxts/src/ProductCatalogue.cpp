// The product catalogue: successive releases of a product have consecutive
// codes, and the running release's entry names its configuration.
#include "wxts/ProductCatalogue.h"

#include "wxts/hvApp.h"

namespace
{

constexpr ProductRelease kReleases[] = {
    {16, L"Ampliora Solo 9", true},
};

} // namespace

int GetRunningProductCode()
{
    const hvApp* app = GetFrameworkApp();
    return app ? app->GetProductId() : kNoProductCode;
}

const ProductRelease* FindProductRelease(int code)
{
    if (code == kRunningProductCode)
        code = GetRunningProductCode();
    for (const ProductRelease& release : kReleases)
        if (release.code == code)
            return &release;
    return nullptr;
}

wxString LookupNameString(const ProductRelease* release)
{
    return release ? wxString(release->releaseName) : wxString();
}
