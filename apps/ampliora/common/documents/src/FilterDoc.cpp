// The image document: its file, image, method, output and size settings.
#include "documents/FilterDoc.h"

#include "documents/hvCommandProcessor.h"

#include "common/Filter.h"
#include "common/MethodHash.h"
#include "common/MethodRegistry.h"
#include "tessary/Hash.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

// Holds the settings of one image job and answers questions about its output. The image is opened
// lazily: OpenFile stores the path and drops the old image, and GetImage creates it on demand, so
// even a size query may read the disk. Size queries funnel through GetOutputSize into
// ComputeOutputSize with the image's basic info, and SetSizeMode feeds the resulting aspect back
// into the image's crop operations. The document owns its copy of the method and its command
// processor. Free helpers for method lookup and unit conversion close the code.
wxIMPLEMENT_DYNAMIC_CLASS(FilterDoc, wxDocument);
wxIMPLEMENT_DYNAMIC_CLASS(ResampleJobMain, FilterDoc);

FilterDoc::FilterDoc() : wxDocument(nullptr)
{
    SetCommandProcessor(OnCreateCommandProcessor());
}

// The method is cloned through SetMethod, so each document deletes its own. The owner pointer is
// shared: modifying the copy marks the same owner as modified.
FilterDoc::FilterDoc(const FilterDoc& other) : wxDocument(nullptr), amSizeSettings()
{
    SetCommandProcessor(OnCreateCommandProcessor());
    m_imageOpenFailed = other.m_imageOpenFailed;
    m_failedFileTime = other.m_failedFileTime;
    m_owner = other.m_owner;
    SetFilename(other.GetFilename(), false);
    m_sourceKind = other.m_sourceKind;
    SetMethod(other.m_method);
    m_outputFileName = other.m_outputFileName;
    SetOutputFormat(other.m_outputFormat);
    sameSizeAction = other.sameSizeAction;
    existingFileAction = other.existingFileAction;
    other.CopyTo(this);
    // Obtaining the image may create it: the other document is unchanged
    // apart from that cache.
    m_image = const_cast<FilterDoc&>(other).GetImage();
}

FilterDoc::~FilterDoc()
{
    delete m_method;
}

bool FilterDoc::OnSaveModified()
{
    return true;
}

bool FilterDoc::OnCreate(const wxString&, long)
{
    return true;
}

wxCommandProcessor* FilterDoc::OnCreateCommandProcessor()
{
    return new hvCommandProcessor(-1);
}

void FilterDoc::SetCommandProcessor(wxCommandProcessor* processor)
{
    // Without this test, setting the current processor again would delete it and then store a
    // dangling pointer. The delete is needed because the base setter just replaces the pointer.
    if (processor == m_commandProcessor)
        return;
    delete m_commandProcessor;
    wxDocument::SetCommandProcessor(processor);
}

hvCommandProcessor* FilterDoc::GetProcessor() const
{
    return wxDynamicCast(GetCommandProcessor(), hvCommandProcessor);
}

void FilterDoc::Modify(bool modified)
{
    wxDocument::Modify(modified);
    // Only a change travels up to the owner. Clearing the flag here leaves the owner modified, as
    // it may have other unsaved changes.
    if (modified && m_owner)
        m_owner->Modify(true);
}

bool FilterDoc::DeleteAllViews()
{
    // With the list emptied first, the base finds no views to close or delete. It may then delete
    // this document if its manager lists it, so touch no member after the call.
    m_documentViews.Clear();
    return wxDocument::DeleteAllViews();
}

void FilterDoc::SetSizeMode(int mode)
{
    // The mode must be stored first, because UpdateCropAspect reads m_mode.
    amSizeSettings::SetSizeMode(mode);
    UpdateCropAspect();
}

bool FilterDoc::OpenFile(const wxString& path, const wxString& sourceKind)
{
    SetFilename(path, false);
    m_sourceKind = sourceKind;
    m_outputFileName = wxFileName(path);
    // Both resets are needed: a remembered failure could block the new file if its time matched,
    // and a still valid old image would be returned by GetImage as it is.
    m_imageOpenFailed = false;
    m_image = amImage();
    return GetImage().IsValid();
}

// May return an invalid image, so callers must test IsValid. A failed open is remembered with the
// file's time: if it failed at time 100, later calls return at once until the time differs from
// 100.
amImage& FilterDoc::GetImage()
{
    if (m_image.IsValid() || GetFilename().empty())
        return m_image;
    // Read before opening, so a file rewritten during a failed attempt shows a different time
    // afterwards and is tried again.
    const int64_t fileTime = ReadFileTime(GetFilename(), m_sourceKind);
    if (m_imageOpenFailed && fileTime == m_failedFileTime)
        return m_image;
    m_image = amImage::Create(GetFilename(), m_sourceKind);
    if (!m_image.IsValid())
    {
        m_imageOpenFailed = true;
        m_failedFileTime = fileTime;
    }
    return m_image;
}

bool FilterDoc::LoadImageInfo()
{
    amImage& image = GetImage();
    if (!image.IsValid())
        return false;
    image.ClearReadFlags();
    if (image.LoadInfo(true))
        return true;
    // GetImage consults this record once m_image is invalid; a valid image is still returned.
    m_imageOpenFailed = true;
    m_failedFileTime = ReadFileTime(GetFilename(), m_sourceKind);
    return false;
}

void FilterDoc::SetMethod(const Filter* method)
{
    // Cloning before the delete keeps a call with the document's own m_method valid. The caller
    // keeps its object, and null leaves the document without a method.
    Filter* copy = method ? method->CloneWithSettings() : nullptr;
    delete m_method;
    m_method = copy;
}

void FilterDoc::SetOutputFormat(const wxString& format)
{
    // One leading dot is dropped, so ".png" and "png" are stored alike and comparisons such as the
    // one with "plugin" need a single form.
    m_outputFormat = format.StartsWith(".") ? format.Mid(1) : format;
}

bool FilterDoc::OutputFileExists() const
{
    if (m_outputFormat == "plugin")
        return false;
    struct stat info;
    // A directory of that name does not count as an existing output.
    return stat(GetOutputPath().utf8_str(), &info) == 0 && S_ISREG(info.st_mode);
}

wxFileName FilterDoc::GetSourceFileName() const
{
    if (m_sourceKind == "plugin")
        return pluginFileName;
    return wxFileName(wxFileName(GetFilename()).GetFullName());
}

void FilterDoc::KeepAspectRatio()
{
    // The axis edited last stays and both sizes of the other axis are cleared, since the follow
    // mode derives them. For a 4000 x 3000 source, width 800 then gives height 600.
    if (IsHorizontalSizeField(lastEditedField))
    {
        ClearValue(kFieldHeight);
        ClearValue(kFieldPrintHeight);
        SetSizeMode(kSizeModeHeightFollows);
    }
    else
    {
        ClearValue(kFieldWidth);
        ClearValue(kFieldPrintWidth);
        SetSizeMode(kSizeModeWidthFollows);
    }
}

void FilterDoc::UpdateCropAspect()
{
    amImage& image = GetImage();
    // FitAspect ignores an aspect that is not positive, so -1 turns fitting off and the plain crop
    // applies.
    double aspect = -1;
    uint32_t width = 0, height = 0;
    // The zero tests guard the division: a pixel field set to 0 comes back as 0 even when the size
    // computation succeeds. 1200 x 800 gives 1.5.
    if (m_mode == kSizeModeCropToAspect && GetOutputPixelSize(width, height) && width && height)
        aspect = double(width) / height;
    image.GetOperations().aspect = aspect;
}

bool FilterDoc::IsOutputTooLarge()
{
    uint32_t width = 0, height = 0;
    // The result can be ignored, because failure leaves both sizes 0 and the answer is then false.
    GetOutputPixelSize(width, height);
    return width > kMaxSavedDimension || height > kMaxSavedDimension;
}

uint32_t FilterDoc::GetPreviewCacheKey(const FloatRect& source, const IntRect& dest)
{
    // The rectangles are hashed as raw bytes, so a change of their size must be noticed here.
    static_assert(sizeof(FloatRect) == 16 && sizeof(IntRect) == 16,
                  "the key covers 16 bytes of each rectangle");
    uint32_t h = m_method ? m_method->GetId() : 0;
    h = HashMixData(h, &source, sizeof source);
    h = HashMixData(h, &dest, sizeof dest);
    h = HashMixInt(h, GetImage().GetStateHash());
    const uint32_t settings = m_method ? m_method->GetHash() : 0;
    return HashMixData(h, &settings, sizeof settings);
}

bool FilterDoc::GetOutputSize(SizeOutput width, SizeOutput height, SizeOutput printWidth,
                              SizeOutput printHeight, SizeOutput resolution)
{
    return ComputeOutputSize(GetImage().MakeBasicImageInfo(false), width, height, printWidth, printHeight,
                             resolution);
}

bool FilterDoc::GetOutputDimensions(double& width, int widthUnit, double& height, int heightUnit)
{
    // The empty outputs are skipped by Put.
    return GetOutputSize({&width, widthUnit}, {&height, heightUnit}, {}, {}, {});
}

bool FilterDoc::GetOutputPrintSize(double& width, int widthUnit, double& height, int heightUnit)
{
    return GetOutputSize({}, {}, {&width, widthUnit}, {&height, heightUnit}, {});
}

bool FilterDoc::GetOutputResolution(double& value, int unit)
{
    return GetOutputSize({}, {}, {}, {}, {&value, unit});
}

bool FilterDoc::GetOutputPixelSize(uint32_t& width, uint32_t& height)
{
    width = height = 0;
    double w = 0, h = 0;
    if (!GetOutputDimensions(w, kUnitPixels, h, kUnitPixels))
        return false;
    // Fit treats the size as a box and shrinks one side to the image's shape. A 4000 x 3000 image
    // in 800 x 500 would need height 600, so the width becomes 666.67 and the result is 667 x 500.
    if (m_mode == kSizeModeFit)
    {
        const wxSize full = GetImage().GetFullSize();
        const double fitted = double(full.y) * w / full.x;
        if (fitted > h)
            w = double(full.x) * h / full.y;
        else
            h = fitted;
    }
    // Rounds up, but the small subtraction keeps floating point noise such as 600.0000001 at 600
    // instead of 601.
    const auto whole = [](double v)
    { return uint32_t(std::clamp(std::ceil(v - 0.000001), 0.0, double(UINT32_MAX))); };
    width = whole(w);
    height = whole(h);
    return true;
}

bool FilterDoc::IsSizeComplete() const
{
    if (!m_method || GetFilename().empty())
        return false;
    const bool w = IsSet(kFieldWidth), h = IsSet(kFieldHeight), pw = IsSet(kFieldPrintWidth),
               ph = IsSet(kFieldPrintHeight), xr = IsSet(kFieldXResolution), yr = IsSet(kFieldYResolution);
    // With no field set the source size is used, which is complete.
    if (!IsAnySet())
        return true;
    // Pixels and print size on both axes would fix two resolutions that may disagree.
    if (w && h && pw && ph)
        return false;
    // Pixels and print size on one axis already fix the resolution: 3000 pixels over 10 inches is
    // 300 dpi, so a separate one could contradict it.
    if (((w && pw) || (h && ph)) && (xr || yr))
        return false;
    switch (m_mode)
    {
    case kSizeModeStretch:
    case kSizeModeCropToAspect:
    case kSizeModeFit:
        // Each axis needs a size of its own here, unless a resolution is given to scale the
        // source.
        return ((w || pw) && (h || ph)) || xr || yr;
    case kSizeModeHeightFollows:
        if (h || ph)
            return xr;
        return (w || pw) || yr;
    case kSizeModeWidthFollows:
        if ((h || ph) && !w && !pw)
            return true;
        return yr;
    default:
        return true;
    }
}

void FilterDoc::OnSaved() {}

void ResampleJobMain::SetPrintWidth(int unit, double value)
{
    m_value[kFieldPrintWidth] = value;
    // Width and height share one print unit. The height's number is not converted, and kUnitNone
    // keeps the present unit.
    if (unit != kUnitNone)
        m_unit[kFieldPrintWidth] = m_unit[kFieldPrintHeight] = unit;
}

void ResampleJobMain::SetPrintHeight(int unit, double value)
{
    m_value[kFieldPrintHeight] = value;
    if (unit != kUnitNone)
        m_unit[kFieldPrintHeight] = m_unit[kFieldPrintWidth] = unit;
}

// Matches key or name without regard to case; the first match wins, and -1 means none.
int64_t FindMethodIndex(const wxString& text)
{
    for (int64_t i = 0; i < GetResizeMethodCount(); ++i)
        if (const Filter* method = GetResizeMethod(i))
            if (method->GetKey().IsSameAs(text, false) || method->GetName().IsSameAs(text, false))
                return i;
    return -1;
}

double ConvertLength(int fromUnit, int toUnit, double value)
{
    return ConvertLengthValue(fromUnit, toUnit, value);
}

double PixelsToLength(int unit, double pixels, double resolution)
{
    return PixelsToLengthValue(unit, pixels, resolution);
}

double ConvertResolution(int fromUnit, int toUnit, double value)
{
    return ConvertDensity(fromUnit, toUnit, value);
}

double ConvertPixelsAndPercent(bool isPixels, int unit, double value, double base)
{
    // The value is brought to pixels first, so one path serves both input kinds. A target unit
    // that is neither pixels nor a percentage gives -1.
    if (!isPixels)
        value = FromPercent(base, value);
    if (unit == kUnitPixelPercent || unit == kUnitPrintPercent)
        return ToPercent(base, value);
    return unit == kUnitPixels ? value : -1;
}
