// The document of one open image: the toolkit document (file name, modified
// flag, undo history) with the requested output size, the document image,
// the resize method with its settings, the output file and format and the
// preview selection. The document list (BatchDoc) holds every FilterDoc and
// is its owner: it receives the modified flag and the views' update hints.
// Resize jobs work on copies (copy construction), never on the document the
// interface edits. Main thread only.
#pragma once

#include "documents/amImage.h"
#include "documents/amSizeSettings.h"

#include <wx/docview.h>
#include <wx/filename.h>

#include <cstdint>

class Filter;
class hvCommandProcessor;

// What the save job does when the output has the source's size.
enum SameSizeAction : int
{
    kSameSizeUsePlainMethod = 0,
    kSameSizeKeepSource = 1,
    kSameSizeSkip = 2,
    kSameSizeResize = 3,
};

// What the save job does when the output file exists.
enum ExistingFileAction : int
{
    kExistingFileStop = 0,
    kExistingFileNumberedName = 1,
};

class FilterDoc : public wxDocument, public amSizeSettings
{
public:
    FilterDoc();
    // For jobs and profiles: owner, file, source kind, a clone of the method
    // with its settings, output name and format, the two actions, the size
    // settings and the image (created first when the other has none yet).
    // The selection, root folder, last edited field, plugin file name and
    // undo history start empty.
    FilterDoc(const FilterDoc& other);
    FilterDoc& operator=(const FilterDoc&) = delete;
    ~FilterDoc() override;

    // The documents are never saved as documents, and show in the owner's
    // views: both answer true without asking or creating a view.
    bool OnSaveModified() override;
    bool OnCreate(const wxString& path, long flags) override;
    // A new hvCommandProcessor with an unlimited history.
    wxCommandProcessor* OnCreateCommandProcessor() override;
    // Replaces (and deletes) the present processor.
    void SetCommandProcessor(wxCommandProcessor* processor) override;
    // Stores the flag; a modified document marks its owner modified.
    void Modify(bool modified) override;
    // Forgets the document's own views without closing them, then the
    // toolkit's DeleteAllViews.
    bool DeleteAllViews() override;
    // Stores the mode and updates the crop aspect.
    void SetSizeMode(int mode) override;

    wxDocument* GetOwner() const { return m_owner; }
    void SetOwner(wxDocument* owner) { m_owner = owner; }
    hvCommandProcessor* GetProcessor() const;

    // Attaches the file: document file name, source kind, output file name
    // (the source path), and reads its header. False when the file cannot be
    // opened (reported; no further attempt until the file changes).
    bool OpenFile(const wxString& path, const wxString& sourceKind);
    // The image, created when missing; the invalid image while the file that
    // failed to open is unchanged, and for a document without a file.
    amImage& GetImage();
    // Reads the header again (resetting the image operations); false, with
    // the failure remembered, when it cannot be read.
    bool LoadImageInfo();
    bool ImageOpenFailed() const { return m_imageOpenFailed; }

    // Deletes the present method and keeps a clone of the given one with its
    // settings (null: none).
    void SetMethod(const Filter* method);
    Filter* GetMethod() const { return m_method; }

    void SetOutputFileName(const wxFileName& name) { m_outputFileName = name; }
    wxFileName GetOutputFileName() const { return m_outputFileName; }
    wxString GetOutputPath() const { return m_outputFileName.GetFullPath(); }
    // Stored without one leading '.'; "plugin" sends the result to a host.
    void SetOutputFormat(const wxString& format);
    wxString GetOutputFormat() const { return m_outputFormat; }
    // A regular file exists at the output path (never for "plugin").
    bool OutputFileExists() const;
    // The name and extension of the document's file, or pluginFileName for a
    // "plugin" source.
    wxFileName GetSourceFileName() const;
    const wxString& GetSourceKind() const { return m_sourceKind; }
    PixelFormat GetFilePixelFormat() { return GetImage().GetFilePixelFormat(); }
    PixelFormat GetPixelFormat() { return GetImage().GetPixelFormat(); }

    void SetSelection(const SelectionArea& area) { m_selection = area; }
    SelectionArea GetSelection() const { return m_selection; }

    // After editing a horizontal field (0, 2, 4) the height values are unset
    // and the height follows (mode 2); otherwise the width values are unset
    // and the width follows (mode 3).
    void KeepAspectRatio();
    // In mode 4 with an output size, the crop aspect becomes the output
    // width / height; otherwise the crop is free (-1).
    void UpdateCropAspect();
    // The output is wider or higher than kMaxSavedDimension pixels.
    bool IsOutputTooLarge();
    // Key of the preview cache: the method id mixed with the 16 bytes of
    // each rectangle, the image state hash and the settings hash.
    uint32_t GetPreviewCacheKey(const FloatRect& source, const IntRect& dest);

    // The size rule on the document's source: the image header with the
    // full size (user crop, turned). False (every output 0) for no size.
    bool GetOutputSize(SizeOutput width, SizeOutput height, SizeOutput printWidth, SizeOutput printHeight,
                       SizeOutput resolution);
    bool GetOutputDimensions(double& width, int widthUnit, double& height, int heightUnit);
    bool GetOutputPrintSize(double& width, int widthUnit, double& height, int heightUnit);
    bool GetOutputResolution(double& value, int unit);
    // Whole output pixels, each ceil(x - 0.000001); in mode 5 the full size
    // fitted into the output box. False, and 0 x 0, for no size.
    bool GetOutputPixelSize(uint32_t& width, uint32_t& height);
    // Whether the settings determine an output in the present mode.
    bool IsSizeComplete() const;

    // The per-image command line: root folder, input file (quoted and
    // escaped), image operations, size text, method and settings.
    wxString GetCommandLine();
    // "1500 x 1000 px (50%)", "10″ x 8″ @ 300 dpi (75% x 80%)", "100%".
    wxString GetSizeDescription();
    // "Lanczos (Default)" when the settings equal a preset, else the name and
    // the settings ("Lanczos(in:1, aa:Yes)").
    wxString GetMethodDescription() const;
    // The value the size description shows for a dimension: its pixel value,
    // else its print value, else the output size in the unit of the other
    // dimension's absolute value. False when there is none.
    bool GetDimensionValue(bool horizontal, double& value, int& unit, int& field);
    wxString GetDimensionText(bool horizontal, bool withUnit);

    // Image commands, submitted to the document's processor (undoable except
    // exposure, reset and reload; reset and reload clear the history first).
    // False when refused (the navigator is stopping its renderer).
    bool Crop(const SelectionArea& area, bool crop);
    bool FlipHorizontal(wxView* navigator);
    bool FlipVertical(wxView* navigator);
    bool RotateLeft(wxView* navigator);
    bool RotateRight(wxView* navigator);
    bool SetExposure(float value);
    bool ResetImage();
    bool ReloadImage();

    // Called by the save command after a save; nothing here.
    virtual void OnSaved();

    // Number (0..5) of the size field edited last.
    int lastEditedField = kFieldWidth;
    // The common folder of a batch: the command line names the file below it.
    wxFileName rootFolder;
    int sameSizeAction = kSameSizeResize;
    int existingFileAction = kExistingFileStop;
    // The file name reported for a "plugin" source.
    wxFileName pluginFileName;

private:
    bool SubmitCommand(class amFilterCommand* command);
    // Clears the history, then submits a command of that type.
    bool SubmitWithoutHistory(int type);

    wxDocument* m_owner = nullptr;
    bool m_imageOpenFailed = false;
    int64_t m_failedFileTime = kNoFileTime;
    Filter* m_method = nullptr;
    SelectionArea m_selection;
    amImage m_image;
    wxFileName m_outputFileName;
    wxString m_outputFormat;
    wxString m_sourceKind;

    wxDECLARE_DYNAMIC_CLASS(FilterDoc);
};

// The document the template creates: print width and print height always
// share one unit.
class ResampleJobMain : public FilterDoc
{
public:
    ResampleJobMain() = default;
    ResampleJobMain(const ResampleJobMain& other) = default;

    void SetPrintWidth(int unit, double value) override;
    void SetPrintHeight(int unit, double value) override;

private:
    wxDECLARE_DYNAMIC_CLASS(ResampleJobMain);
};

// Index of the first registered resize method whose key or display name
// equals text ignoring case; -1 when none.
int64_t FindMethodIndex(const wxString& text);

// Unit helpers of the size panel.
double ConvertLength(int fromUnit, int toUnit, double value);
double PixelsToLength(int unit, double pixels, double resolution);
double ConvertResolution(int fromUnit, int toUnit, double value);
// A pixel count (or, unless isPixels, a percentage of base first turned into
// pixels) in unit: a percentage for 0 and 2, pixels for 1, -1 otherwise.
double ConvertPixelsAndPercent(bool isPixels, int unit, double value, double base);
