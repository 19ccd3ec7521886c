// The resize method "K-Ribbon Max AI": the AI chain (filter kind 0xA012),
// which enlarges with a Real-ESRGAN network and adds the detail and colour
// stages of the Max chain. Its ten settings (one a choice of the AI model),
// its twenty-four built-in presets, when it can run, and how the settings
// reach the chain. It shares its stored settings group with K-Ribbon Max.
#pragma once

#include "graphmethods/FilterGfxFilter.h"

class FilterExternal : public FilterGfxFilter
{
public:
    FilterExternal();
    ~FilterExternal() override;

    void DefineSettings() override;
    uint32_t GetId() const override;
    Filter* NewInstance() const override;
    wxString GetName() const override;
    wxString GetKey() const override;
    // A GPU tile size above 0 and the model archive with the general model's
    // two files: without its networks the method cannot enlarge anything.
    bool IsAvailable() const override;
    // K-Ribbon Max's id.
    uint32_t GetSettingsGroupId() const override;
    wxString GetRequirementMessage() const override;
    // Drops the shared tile generator before a save run; a model missing
    // from the archive fails the run before anything is written.
    bool RunGraph(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest,
                  const IntRect& destRect, int cachedLines, int totalLines) override;

    // What the current settings ask of the chain.
    struct ChainSettings
    {
        int model = 0;         // the AI model choice, rounded down
        int enhanceDetail = 0; // Strength when fine details are revealed, else 0
        double filmGrain = 0, sharpness = 0, crispness = 0, vibrance = 0;
        double brightenShadows = 0, fixOverexposure = 0;
    };
    ChainSettings GetChainSettings() const;
};
