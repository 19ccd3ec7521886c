// Where the model archive is and which networks it holds.
#include "renv/ModelArchive.h"

#include "tessary/DataFileSys.h"
#include "tessary/wxIxaFile.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace
{

namespace fs = std::filesystem;

constexpr const char* kArchiveName = "models.dat";

bool IsFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

fs::path ExecutableFolder()
{
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : exe.parent_path();
}

} // namespace

const char* GetRealEsrganModelName(int index)
{
    static const char* const kNames[] = {"realesrgan-x4plus", "ultrasharp", "ultramix_balanced"};
    return kNames[std::clamp(index, 0, 2)];
}

std::string FindModelArchive()
{
    std::vector<fs::path> folders;
    if (const char* named = std::getenv("AMPLIORA_DATA_DIR"); named && *named)
        folders.emplace_back(named);
    if (const fs::path exe = ExecutableFolder(); !exe.empty())
    {
        folders.push_back(exe / "data");
        folders.push_back(exe.parent_path() / "share" / "ampliora" / "data");
    }
    for (const fs::path& folder : folders)
        if (IsFile(folder / kArchiveName))
            return (folder / kArchiveName).string();
    return std::string();
}

bool ModelArchiveHasModel(const std::string& path, int index)
{
    if (path.empty())
        return false;
    // The directory alone is read: the archive is mapped, not copied.
    std::unique_ptr<DataFileSys> archive(
        DataFileSys::NewFromFile(wxIxaFile::Open(path.c_str(), IxaFile::kRead), false));
    if (!archive)
        return false;
    const std::string name = GetRealEsrganModelName(index);
    for (const char* suffix : {".param", ".bin"})
    {
        const int64_t entry = archive->FindEntry((name + suffix).c_str());
        if (entry < 0 || archive->GetEntrySize(uint64_t(entry)) == 0)
            return false;
    }
    return true;
}
