// The nine kernel resize methods: one separable resampler over the image
// accessors, differing only in their kernel row, with the optional
// unsharp-mask post-process. All nine share three settings (unsharp masking,
// its intensity and radius) and two built-in presets.
#pragma once

#include "common/Filter.h"
#include "resamplers/ResampleKernels.h"

#include "tessary/IxaThreadLock.h"

#include <cstdint>

class FilterGeneralInterpolation : public Filter
{
public:
    explicit FilterGeneralInterpolation(ResampleKernelKind kind);
    ~FilterGeneralInterpolation() override;

    void DefineSettings() override;
    uint32_t GetId() const override;
    // Destination pixels done over those of the run (0 before the first run).
    float GetProgress() override;
    // Resizes on the calling thread and the run's workers. The source delivers
    // 8 or 16 bits per integer sample, alpha as straight alpha (colour is
    // weighted by it); the destination, of the same layout,
    // receives the lines, through the unsharp-mask post-process when the
    // "nousm" switch is on. Rows stay written when the job aborts. usePreviewCache and
    // cacheKey are accepted for the preview cache, which these runs do not
    // use. False after an abort, or for geometry or a layout that cannot be
    // resized (nothing is written then).
    bool Run(ImageAccessor* source, const FloatRect& sourceRect, ImageAccessor* dest, const IntRect& destRect,
             amResizeJob* job, bool usePreviewCache, uint32_t cacheKey) override;
    wxString GetName() const override;
    wxString GetKey() const override;

    // The weight of the kernel at distance x, and its taps per axis.
    virtual double Kernel(double x) const;
    virtual int GetTapCount() const;

    const ResampleKernel& GetKernelRow() const { return m_kernel; }
    // Threads of a run, the calling one included; 0 (the default) means one per processor.
    void SetThreadCount(int threads) { m_threads = threads; }

private:
    void SetProgress(uint64_t done, uint64_t total);

    const ResampleKernel& m_kernel;
    int m_threads = 0;
    uint64_t m_done = 0;
    uint64_t m_total = 1;
    IxaThreadLock m_lock{"fgi::p"};
};

class FilterNearest : public FilterGeneralInterpolation
{
public:
    FilterNearest() : FilterGeneralInterpolation(ResampleKernelKind::Nearest) {}
    Filter* NewInstance() const override { return new FilterNearest; }
};

class FilterBilinear : public FilterGeneralInterpolation
{
public:
    FilterBilinear() : FilterGeneralInterpolation(ResampleKernelKind::Bilinear) {}
    Filter* NewInstance() const override { return new FilterBilinear; }
};

class FilterHermite : public FilterGeneralInterpolation
{
public:
    FilterHermite() : FilterGeneralInterpolation(ResampleKernelKind::Hermite) {}
    Filter* NewInstance() const override { return new FilterHermite; }
};

class FilterBell : public FilterGeneralInterpolation
{
public:
    FilterBell() : FilterGeneralInterpolation(ResampleKernelKind::Bell) {}
    Filter* NewInstance() const override { return new FilterBell; }
};

class FilterMitchell : public FilterGeneralInterpolation
{
public:
    FilterMitchell() : FilterGeneralInterpolation(ResampleKernelKind::Mitchell) {}
    Filter* NewInstance() const override { return new FilterMitchell; }
};

class FilterCatmullRom : public FilterGeneralInterpolation
{
public:
    FilterCatmullRom() : FilterGeneralInterpolation(ResampleKernelKind::CatmullRom) {}
    Filter* NewInstance() const override { return new FilterCatmullRom; }
};

class FilterBSpline : public FilterGeneralInterpolation
{
public:
    FilterBSpline() : FilterGeneralInterpolation(ResampleKernelKind::BSpline) {}
    Filter* NewInstance() const override { return new FilterBSpline; }
};

class FilterBicubic : public FilterGeneralInterpolation
{
public:
    FilterBicubic() : FilterGeneralInterpolation(ResampleKernelKind::Bicubic) {}
    Filter* NewInstance() const override { return new FilterBicubic; }
};

class FilterLanczos : public FilterGeneralInterpolation
{
public:
    FilterLanczos() : FilterGeneralInterpolation(ResampleKernelKind::Lanczos) {}
    Filter* NewInstance() const override { return new FilterLanczos; }
};
