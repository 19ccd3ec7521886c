// The save job's choice of output and its end.
#include "jobs/ResizeSaveBase.h"

#include "jobs/OutputFiles.h"

#include "common/MethodPresets.h"
#include "common/MethodRegistry.h"
#include "documents/FilterDoc.h"
#include "tessary/wxIxaFileSys.h"
#include "wxts/Translate.h"

#include <wx/log.h>

#include <memory>

// Settles before a save whether and under which name to write, and afterwards what becomes of the
// files. Prepare may change the document's output name, which the later steps read again; when it
// returns false, the run ends without opening an output or reaching the cleanup. DoProcessCleanUp
// runs after the encoder has closed, when the result already tells whether the file is complete.
ResizeSaveBase::ResizeSaveBase(bool threaded) : ResizeBase(threaded, threaded) {}

void ResizeSaveBase::OnFinished() {}

bool ResizeSaveBase::Prepare()
{
    FilterDoc& doc = *GetDocument();
    uint32_t width = 0, height = 0;
    doc.GetOutputPixelSize(width, height);
    const hv::BasicImageInfo source = doc.GetImage().MakeBasicImageInfo(true);
    bool copy = false;
    if (width == source.GetWidth() && height == source.GetHeight())
    {
        switch (doc.sameSizeAction)
        {
        case kSameSizeSkip:
            return false;
        case kSameSizeKeepSource:
        {
            wxFileName name = doc.GetOutputFileName();
            // The copy keeps the source's name and extension, as its bytes keep the source's
            // format. This comes before the existence check, which must test the final name.
            name.SetFullName(doc.GetSourceFileName().GetFullName());
            doc.SetOutputFileName(name);
            copy = true;
            break;
        }
        case kSameSizeUsePlainMethod:
            UsePlainMethod();
            break;
        default:
            break;
        }
    }
    if (doc.OutputFileExists())
    {
        if (doc.existingFileAction == kExistingFileStop)
            return false;
        if (doc.existingFileAction == kExistingFileNumberedName)
        {
            const wxFileName base = doc.GetOutputFileName();
            wxFileName name = base;
            // Numbers are added to the unchanged base: "photo.jpg" gives "photo1.jpg", then
            // "photo2.jpg", not "photo12.jpg".
            for (int i = 1; doc.OutputFileExists(); ++i)
            {
                name.SetFullName(wxString::Format("%s%d.%s", base.GetName(), i, base.GetExt()));
                doc.SetOutputFileName(name);
            }
        }
    }
    if (copy)
    {
        CopySource();
        // False although the copy was made: no resize is to follow.
        return false;
    }
    return true;
}

void ResizeSaveBase::UsePlainMethod()
{
    std::unique_ptr<Filter> method(CreateResizeMethod(GetResizeMethodCount() - 1));
    if (!method)
        return;
    if (const amMethodPreset* preset = FindPreset(*method, "Without Unsharp masking", false))
        method->CopyValuesFrom(preset->values);
    // Process has already cloned the document's method, so this replaces the job's clone alone,
    // and the job takes ownership.
    ReplaceMethod(method.release());
}

void ResizeSaveBase::CopySource()
{
    FilterDoc& doc = *GetDocument();
    const wxString target = doc.GetOutputPath();
    // A copy onto itself would only put the original at risk.
    if (IsSameFile(doc.GetFilename(), target))
        return;
    std::unique_ptr<FileSys> files(wxIxaFileSys::New());
    if (!files->CopyFile(doc.GetFilename().utf8_str(), target.utf8_str(), 0, nullptr, nullptr, nullptr))
        wxLogError(Translate("Unable to create the file '%s'."), target);
}

void ResizeSaveBase::DoProcessCleanUp()
{
    FilterDoc& doc = *GetDocument();
    if (!HasFileOutput(doc))
        return;
    const wxString target = doc.GetOutputPath();
    const wxString& part = GetPartPath();
    int error = 0;
    // The part path is empty when the job failed before creating that file.
    if (GetResult() && !part.empty())
    {
        // A file that existed at the name is only ever replaced whole.
        if (ReplaceWithPart(part, target, !IsPlaceholderCreated(), &error))
            return;
        wxLogSysError(error, Translate("Unable to rename '%s' to '%s'."), part, target);
        SetResult(false);
        // Both stay: the new image under its part name, and the target as it was.
        if (IsPlaceholderCreated() && !RemoveOutputFile(target, &error))
            wxLogSysError(error, Translate("Unable to remove the file '%s'."), target);
        return;
    }
    if (!part.empty() && !RemoveOutputFile(part, &error))
        wxLogSysError(error, Translate("Unable to remove the file '%s'."), part);
    // Without a placeholder of the job's own, a file at the target's name was there before and is
    // left alone.
    if (IsPlaceholderCreated() && !RemoveOutputFile(target, &error))
        wxLogSysError(error, Translate("Unable to remove the file '%s'."), target);
}
