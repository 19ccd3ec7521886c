// The application object: the product's identity, and the construction
// steps the lower layers rely on (maker and application names, settings
// store, unit kind of size fields).
#pragma once

#include "wxts/hvApp.h"

class KRibbonApp : public hvApp
{
public:
    // Sets the vendor name "Halvorn" and the application name "Ampliora Solo
    // 9", the unit kind of size fields (any size unit), and creates the
    // application's settings store.
    KRibbonApp();

    int GetProductId() const override;
    wxString GetVersion() const override;
};
