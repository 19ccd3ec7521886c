// Packing, listing and unpacking packed data files on top of the base
// library's file systems.
#include "DataPack.h"

#include "tessary/DataFileSys.h"
#include "tessary/wxIxaFileSys.h"

#include <algorithm>
#include <cinttypes>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace datapack
{

namespace
{

// Name and path stay together so that sorting by name keeps each entry tied to the file it is read
// from.
struct Source
{
    std::string name; // entry name, backslashes between folders
    fs::path path;
};

bool SameFile(const fs::path& a, const fs::path& b)
{
    // Compares the files themselves rather than the spelling of their paths, so "a/./x" matches
    // "a/x". A path that does not exist yet gives an error in ec and the result false, so an
    // archive still to be created excludes nothing.
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// The regular files below folder with their entry names, sorted by name;
// the files in skip are left out.
bool CollectFiles(const fs::path& folder, const std::vector<fs::path>& skip, std::vector<Source>& sources,
                  std::string& error)
{
    // With an error code the walk does not throw: the loop stops at the first failure, and the
    // check after it tells a failure from the normal end. The type query has its own code, so an
    // entry whose type cannot be read is passed over without ending the walk.
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    {
        std::error_code typeError;
        if (!it->is_regular_file(typeError) ||
            std::any_of(skip.begin(), skip.end(), [&](const fs::path& p) { return SameFile(it->path(), p); }))
            continue;
        // Joins the path parts below folder with backslashes: for the folder "data", the file
        // "data/a/b.txt" becomes "a\b.txt".
        std::string name;
        for (const fs::path& part : it->path().lexically_relative(folder))
        {
            const std::string text = part.string();
            if (text.find('\\') != std::string::npos)
            {
                error =
                    "cannot pack " + it->path().string() + ": a backslash in a name would read as a folder";
                return false;
            }
            name += (name.empty() ? "" : "\\") + text;
        }
        // One name that is not allowed fails the whole packing, rather than leaving that file out
        // unnoticed.
        if (!DataFileSys::IsSafeEntryName(name.c_str()))
        {
            error = "cannot pack " + it->path().string() + ": the name is not allowed in an archive";
            return false;
        }
        sources.push_back({name, it->path()});
    }
    if (ec)
    {
        error = "cannot read the folder " + folder.string() + ": " + ec.message();
        return false;
    }
    // Directory iteration has no defined order; sorting makes the entry order depend on the names
    // alone.
    std::sort(sources.begin(), sources.end(),
              [](const Source& a, const Source& b) { return a.name < b.name; });
    return true;
}

// Opens an archive on disk as a file system over its mapped bytes.
std::unique_ptr<DataFileSys> OpenArchive(FileSys& disk, const std::string& archive, std::string& error)
{
    IxaFile* file = disk.OpenRead(archive.c_str());
    if (!file)
    {
        error = "cannot open " + archive;
        return nullptr;
    }
    String message;
    std::unique_ptr<DataFileSys> pack(DataFileSys::NewFromFile(file, false, &message));
    if (!pack)
        error = archive + ": " + message.c_str();
    return pack;
}

} // namespace

// Collects the names, then copies all contents into the pack, and creates the output file last. A
// failure on the way therefore leaves an archive from an earlier run as it was.
long long PackFolder(const std::string& folder, const std::string& archive, std::string& error)
{
    std::unique_ptr<FileSys> disk(wxIxaFileSys::New());
    if (!disk->DirExists(folder.c_str()))
    {
        error = folder + " is not a folder";
        return -1;
    }
    // The archive (or its temporary file) may lie inside the folder being packed.
    const std::string partName = archive + ".part";
    std::vector<Source> sources;
    if (!CollectFiles(folder, {archive, partName}, sources, error))
        return -1;

    std::unique_ptr<DataFileSys> pack(DataFileSys::New(nullptr, 0, false));
    for (const Source& source : sources)
    {
        IxaFilePtr input(disk->OpenRead(source.path.c_str()));
        if (!input)
        {
            error = "cannot read " + source.path.string();
            return -1;
        }
        // Checked before any bytes are copied. A file of 4294967295 bytes still passes, one byte
        // more is refused; entry sizes are 32-bit numbers.
        if (input->GetSize() > static_cast<int64_t>(UINT32_MAX))
        {
            error = "cannot pack " + source.path.string() + ": an entry holds at most 4 GiB";
            return -1;
        }
        if (!pack->CopyFromFile(input.get(), source.name.c_str(), 0, nullptr, nullptr, nullptr))
        {
            error = "cannot read " + source.path.string() + " completely";
            return -1;
        }
    }

    IxaFile* out = disk->Create(partName.c_str());
    if (!out)
    {
        error = "cannot create " + partName;
        return -1;
    }
    String message;
    const bool saved = pack->Save(out, &message);
    // Closing happens even after a failed save, and before the rename or removal, so that neither
    // acts on an open file. Its result counts because the last buffered data may fail to reach the
    // disk only at this point.
    const bool closed = out->CloseFile();
    // The rename runs only if saving and closing both succeeded, so an incomplete file never takes
    // the archive's name.
    if (!saved || !closed || !disk->RenameFile(partName.c_str(), archive.c_str()))
    {
        disk->RemoveFile(partName.c_str());
        error = "cannot write " + archive + (saved ? std::string() : std::string(": ") + message.c_str());
        return -1;
    }
    // An empty folder gives 0, which is a success; callers must test for a negative value.
    return static_cast<long long>(sources.size());
}

bool ListArchive(const std::string& archive, std::FILE* out, std::string& error)
{
    std::unique_ptr<FileSys> disk(wxIxaFileSys::New());
    const std::unique_ptr<DataFileSys> pack = OpenArchive(*disk, archive, error);
    if (!pack)
        return false;
    for (uint64_t i = 0; i < pack->GetEntryCount(); ++i)
        std::fprintf(out, "%" PRIu32 "\t%s\n", pack->GetEntrySize(i), pack->GetEntryName(i).c_str());
    // The stream remembers an earlier write error, so one check after the loop covers all the
    // lines printed. Flushing first brings out errors of data still in the buffer.
    if (std::fflush(out) != 0 || std::ferror(out))
    {
        error = "cannot write the listing";
        return false;
    }
    return true;
}

bool UnpackArchive(const std::string& archive, const std::string& folder, std::string& error)
{
    std::unique_ptr<FileSys> disk(wxIxaFileSys::New());
    const std::unique_ptr<DataFileSys> pack = OpenArchive(*disk, archive, error);
    if (!pack)
        return false;
    // A fresh folder holds no symbolic links that entries could be written through.
    std::error_code ec;
    // An existing empty folder is accepted. If its content cannot be examined, is_empty yields
    // false and the folder is refused like a filled one.
    if (fs::exists(folder, ec) && !fs::is_empty(folder, ec))
    {
        error = folder + " exists and is not empty";
        return false;
    }
    // Creates missing parents as well. A folder that already exists is no error, and the call
    // resets ec, so the test below sees this step alone.
    fs::create_directories(folder, ec);
    if (ec)
    {
        error = "cannot create " + folder + ": " + ec.message();
        return false;
    }
    for (uint64_t i = 0; i < pack->GetEntryCount(); ++i)
    {
        const String& name = pack->GetEntryName(i);
        // FindEntry gives the first entry of that name. With "a.txt" at 0 and "A.TXT" at 3, the
        // lookup for entry 3 returns 0, so entry 3 is skipped; otherwise it would write to the
        // same target on a disk that ignores case.
        if (pack->FindEntry(name.c_str()) != static_cast<int64_t>(i))
        {
            std::fprintf(stderr, "datapack: skipping %s: it repeats an earlier entry\n", name.c_str());
            continue;
        }
        // Names are checked on loading: no empty, "." or ".." part, no '/'.
        const fs::path target = fs::path(folder) / name.Replace("\\", "/").c_str();
        fs::create_directories(target.parent_path(), ec);
        IxaFilePtr entry(pack->OpenRead(name.c_str()));
        // A failure to create the subfolder is reported here too, as a failure to write the
        // target. Entries written before it stay on disk.
        if (ec || !entry || !disk->CopyFromFile(entry.get(), target.c_str(), 0, nullptr, nullptr, nullptr))
        {
            error = "cannot write " + target.string();
            return false;
        }
    }
    return true;
}

} // namespace datapack
