// The resize method: base class of every way of computing the resized image,
// with its identity, its settings and the run of one resize.
#pragma once

#include "common/MethodSettings.h"

#include "tessary/Geometry.h"

#include <cstdint>

class GfxFilterRegistry;
class ImageAccessor;
class amMethodPreset;

// What a resize method asks of the job that runs it; the resize jobs
// implement it.
class amResizeJob
{
public:
    virtual ~amResizeJob() = default;
    // Whether the run is to stop; methods ask at intervals.
    virtual bool IsAborted() = 0;
    // True for the preview job, false for the save job.
    virtual bool UsesPreviewCache() = 0;
    // The preview-cache key of the job's document for the two rectangles.
    virtual uint32_t GetPreviewCacheKey(const FloatRect& source, const IntRect& dest) = 0;
    // Whether the job saves its result; false here.
    virtual bool IsSaveJob() { return false; }
    // The filter registry the job holds a reference on for its life; null
    // here, and then a method that runs filters holds one for its run.
    virtual GfxFilterRegistry* GetFilterRegistry() { return nullptr; }
    // Whether the output goes into an image in memory (the preview) rather
    // than to an encoder; false here.
    virtual bool HasMemoryTarget() { return false; }
    // The state hash of the document image the job reads (its identity for
    // caches that outlive one run); 0 here.
    virtual uint32_t GetSourceHash() { return 0; }
};

class Filter : public amMethodSettings
{
public:
    ~Filter() override;

    // Adds the method's descriptor rows and built-in presets (AddSetting,
    // AddPreset); called once, at registration.
    virtual void DefineSettings() = 0;
    // Four-character id (MakeMethodId).
    virtual uint32_t GetId() const = 0;
    // Fraction 0..1 of the run under way; callable from another thread.
    virtual float GetProgress() = 0;
    // Fraction of destination lines done; the base answers GetProgress.
    virtual float GetLinesDone();
    // A new object of the same class with the same registry index and no values.
    virtual Filter* Clone() const;
    virtual Filter* NewInstance() const = 0;
    // Resizes the source rectangle (source pixels, fractions allowed) into
    // every line of the destination rectangle, asking the job's abort test at
    // intervals. True when every line was written; false after an abort or
    // when the run could not be set up.
    virtual bool Run(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest, const IntRect& destRect,
                     amResizeJob* job, bool usePreviewCache, uint32_t cacheKey) = 0;
    // Display name.
    virtual wxString GetName() const = 0;
    // Key in configuration paths and in the method command line.
    virtual wxString GetKey() const = 0;
    // Whether the method can run on this machine; the base answers true.
    virtual bool IsAvailable() const;
    // The id of the method that stands in for this one; the base answers GetId.
    virtual uint32_t GetSettingsGroupId() const;
    // Text shown when the method is not available; the base answers "".
    virtual wxString GetRequirementMessage() const;
    // Appends a copy of each value to the target's values and gives it this
    // method's registry index.
    virtual void CopySettingsTo(amMethodSettings& target) const;

    // The entry of the resize jobs: the preview-cache use and key from the job
    // (none without a job), then Run.
    bool Resize(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest, const IntRect& destRect,
                amResizeJob* job);
    // Clone, then CopySettingsTo the clone; the caller owns the copy.
    Filter* CloneWithSettings() const;
    // The first value whose descriptor key equals key ignoring case:
    // IsSwitchOn of it, or its number; false or 0 when none matches.
    bool GetSwitchByKey(const wxString& key) const;
    float GetValueByKey(const wxString& key) const;
    // "-m <key> -s \"<short settings text>\"".
    wxString GetCommandLineText() const;

protected:
    // For DefineSettings: appends a descriptor row (static, never freed) and
    // a built-in preset (the preset list owns it). Rows come before presets.
    void AddSetting(const FilterSettingInfo& row);
    void AddPreset(amMethodPreset* preset);
    // A built-in preset named name whose setting i is (states[i][0] enabled,
    // states[i][1] value), for the first count settings.
    void AddPreset(const wchar_t* name, const float (*states)[2], size_t count);
};
