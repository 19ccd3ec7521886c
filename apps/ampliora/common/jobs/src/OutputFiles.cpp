// The files of a safe save, on POSIX calls.
#include "jobs/OutputFiles.h"

#include "tessary/wxIxaFile.h"

#include <wx/filename.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// More numbered names than leftovers of earlier runs can plausibly occupy.
constexpr int kMaxPartNumber = 1000;

} // namespace

// Device and inode decide when both files exist, so links and different spellings of one path
// match. If either cannot be examined, the absolute paths are compared as text.
bool IsSameFile(const wxString& a, const wxString& b)
{
    struct stat first, second;
    if (stat(a.utf8_str(), &first) == 0 && stat(b.utf8_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    wxFileName x(a), y(b);
    x.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    y.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return x.GetFullPath() == y.GetFullPath();
}

bool CreatePlaceholder(const wxString& path, int* error)
{
    wxIxaFile* file = wxIxaFile::CreateNew(path.utf8_str(), error);
    if (!file)
        return false;
    if (!file->Close())
    {
        if (error)
            *error = EIO;
        // The file was created just above, so no earlier file can be lost here.
        unlink(path.utf8_str());
        return false;
    }
    return true;
}

IxaFile* CreatePartFile(const wxString& path, wxString& partPath, int* error)
{
    const wxString base = path + ".part";
    for (int n = 0; n <= kMaxPartNumber; ++n)
    {
        // Tries "a.png.part", then "a.png.part1" up to "a.png.part1000". The last name tried stays
        // in partPath on failure too, for the caller's message.
        partPath = n == 0 ? base : base + wxString::Format("%d", n);
        int failure = 0;
        if (wxIxaFile* file = wxIxaFile::CreateNew(partPath.utf8_str(), &failure))
            return file;
        if (error)
            *error = failure;
        // A taken name alone is worth another try; a missing folder or a full disk would fail for
        // each number.
        if (failure != EEXIST)
            return nullptr;
    }
    return nullptr;
}

bool ReplaceWithPart(const wxString& part, const wxString& target, bool sync, int* error)
{
    if (sync)
    {
        // The data must reach the disk before the rename, or a crash could leave the target's name
        // on incomplete contents.
        const int descriptor = open(part.utf8_str(), O_RDONLY | O_CLOEXEC);
        const bool synced = descriptor >= 0 && fsync(descriptor) == 0;
        // Kept before close, which may overwrite errno.
        const int failure = errno;
        if (descriptor >= 0)
            close(descriptor);
        if (!synced)
        {
            if (error)
                *error = failure;
            return false;
        }
    }
    // POSIX rename replaces an existing target in one step, so the name never goes missing in
    // between.
    if (std::rename(part.utf8_str(), target.utf8_str()) != 0)
    {
        if (error)
            *error = errno;
        return false;
    }
    return true;
}

bool RemoveOutputFile(const wxString& path, int* error)
{
    // A file already gone counts as removed.
    if (unlink(path.utf8_str()) == 0 || errno == ENOENT)
        return true;
    if (error)
        *error = errno;
    return false;
}
