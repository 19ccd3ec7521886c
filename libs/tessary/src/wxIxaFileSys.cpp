// Local-disk file system: disk streams, name tests, folder listing and file
// times through POSIX calls and std::filesystem.
#include "tessary/wxIxaFileSys.h"

#include "tessary/wxIxaFile.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

wxIxaFileSys* wxIxaFileSys::New()
{
    return new wxIxaFileSys();
}

IxaFile* wxIxaFileSys::Create(const char* name)
{
    return wxIxaFile::Open(name, IxaFile::kCreated);
}

IxaFile* wxIxaFileSys::OpenRead(const char* name)
{
    IxaFile* file = wxIxaFile::Open(name, IxaFile::kRead);
    AddToListFile(name);
    return file;
}

IxaFile* wxIxaFileSys::OpenReadWrite(const char* name)
{
    return wxIxaFile::Open(name, IxaFile::kReadWrite);
}

namespace
{

// stat follows symbolic links, so a link counts as whatever it points to; a dangling one fails the
// test.
bool StatMode(const char* name, mode_t type)
{
    struct stat info;
    return name && *name && stat(name, &info) == 0 && (info.st_mode & S_IFMT) == type;
}

// Converts to local time. The month stays counted from 0 (January is 0) while the year becomes the
// full one, and the nanoseconds are cut, not rounded, to milliseconds.
FileDate ToFileDate(const struct timespec& time)
{
    struct tm local = {};
    const time_t seconds = time.tv_sec;
    localtime_r(&seconds, &local);
    FileDate date;
    date.day = local.tm_mday;
    date.month = local.tm_mon;
    date.year = local.tm_year + 1900;
    date.hour = local.tm_hour;
    date.minute = local.tm_min;
    date.second = local.tm_sec;
    date.millisecond = static_cast<int32_t>(time.tv_nsec / 1000000);
    return date;
}

struct timespec ToTimespec(const struct statx_timestamp& stamp)
{
    struct timespec time = {};
    time.tv_sec = stamp.tv_sec;
    time.tv_nsec = stamp.tv_nsec;
    return time;
}

} // namespace

bool wxIxaFileSys::FileExists(const char* name)
{
    return StatMode(name, S_IFREG);
}

bool wxIxaFileSys::DirExists(const char* name)
{
    return StatMode(name, S_IFDIR);
}

// Appends the matching regular files to list, sorted, and returns how many were added, not the
// list's total. A folder that cannot be opened gives 0.
int64_t wxIxaFileSys::ListFiles(Strings& list, const char* pattern, int flags)
{
    const std::string text = pattern ? pattern : "";
    const size_t slash = text.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    std::string wildcard = slash == std::string::npos ? text : text.substr(slash + 1);
    if (wildcard.empty())
        wildcard.assign(1, '*');

    const fs::path root = folder.empty() ? fs::path(".") : fs::path(folder);
    std::vector<std::string> found;
    const auto take = [&](const fs::directory_entry& entry)
    {
        std::error_code ec;
        // The error-code overload returns false instead of throwing, so an entry that cannot be
        // examined is skipped.
        if (!entry.is_regular_file(ec))
            return;
        const std::string leaf = entry.path().filename().string();
        // Only the last path component is matched, also in subfolders. Without flags, "*" matches
        // names with a leading dot too.
        if (fnmatch(wildcard.c_str(), leaf.c_str(), 0) != 0)
            return;
        // The caller's folder text is put back in front, so a pattern without a folder gives
        // "x.txt" and not "./x.txt". Without kListWithPath, equal names from different subfolders
        // appear repeatedly.
        found.push_back((flags & kListWithPath) ? folder + entry.path().lexically_relative(root).string()
                                                : leaf);
    };
    std::error_code ec;
    if (flags & kListRecursive)
    {
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
        // Advancing with an error code ends the walk on failure without throwing; the names found
        // so far are still returned.
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            take(*it);
    }
    else
    {
        fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec))
            take(*it);
    }
    // Directory iteration has no defined order; sorting by bytes makes the result repeatable.
    std::sort(found.begin(), found.end());
    for (const std::string& name : found)
        list.Add(name.c_str());
    return static_cast<int64_t>(found.size());
}

bool wxIxaFileSys::RemoveFile(const char* name)
{
    return name && ::unlink(name) == 0;
}

// POSIX rename replaces an existing target file and fails across file systems.
bool wxIxaFileSys::RenameFile(const char* oldName, const char* newName)
{
    return oldName && newName && std::rename(oldName, newName) == 0;
}

// Creates one level only and returns false if the name already exists; the process umask narrows
// the mode.
bool wxIxaFileSys::MakeDir(const char* name)
{
    return name && ::mkdir(name, 0777) == 0;
}

bool wxIxaFileSys::GetFileTimes(const char* name, FileDate* modified, FileDate* created, FileDate* accessed)
{
    struct statx info;
    if (!name || statx(AT_FDCWD, name, 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return false;
    if (modified)
        *modified = ToFileDate(ToTimespec(info.stx_mtime));
    // Not every file system records a birth time. The returned mask tells, and the last status
    // change stands in when it is absent.
    if (created)
        *created = ToFileDate(ToTimespec((info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime));
    if (accessed)
        *accessed = ToFileDate(ToTimespec(info.stx_atime));
    return true;
}
