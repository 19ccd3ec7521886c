/*
 * Finds the model archive, opens it and either copies a network's two entries out or merely checks
 * that they are there. The search walks an ordered list of candidate paths and takes the first
 * regular file. Reading and checking share the opening step and the test for both files, so they
 * fail with the same messages; they differ in that reading copies the contents while checking
 * looks only at the archive's directory. Failures are reported by a false or null result and an
 * optional message.
 */
#include "renv/ModelArchive.h"

#include "renv/RealEsrganRunner.h"

#include "tessary/DataFileSys.h"
#include "tessary/wxIxaFileSys.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace
{

constexpr const char* kArchiveName = "models.dat";

// Returns false at all times, so a caller can set the message and fail in one return statement.
bool Fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
    return false;
}

// Copies the entry whole; false when it is missing or empty.
template <typename Byte>
bool ReadEntry(DataFileSys& archive, const std::string& name, std::vector<Byte>& bytes)
{
    IxaFile* entry = archive.OpenRead(name.c_str());
    if (!entry)
        return false;
    // The size in bytes also serves as the element count, so Byte must be a one-byte type.
    const int64_t size = entry->GetSize();
    const auto* data = static_cast<const Byte*>(entry->AcquireData());
    // The copy is made before the entry is closed, since data comes from the entry; after closing,
    // the pointer is only tested for null. A missing or empty entry leaves bytes as it was.
    if (size > 0 && data)
        bytes.assign(data, data + size);
    entry->CloseFile();
    return size > 0 && data;
}

} // namespace

std::vector<std::string> ModelArchiveCandidates()
{
    if (const char* folder = std::getenv("AMPLIORA_DATA_DIR"); folder && *folder)
        return {(std::filesystem::path(folder) / kArchiveName).string()};
    std::vector<std::string> places;
    std::error_code error;
    // With the error code given, an unreadable link does not throw; the two places relative to the
    // executable are then left out.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
    {
        const auto folder = executable.parent_path();
        // For an executable /opt/app/bin/tool the places are /opt/app/bin/data/models.dat and
        // /opt/app/share/ampliora/data/models.dat.
        places.push_back((folder / "data" / kArchiveName).string());
        places.push_back((folder.parent_path() / "share" / "ampliora" / "data" / kArchiveName).string());
    }
    const std::string installed = (std::filesystem::path(AMPLIORA_INSTALL_DATA_DIR) / kArchiveName).string();
    // A program run from its installation prefix can yield the same path twice; it is listed once.
    if (std::find(places.begin(), places.end(), installed) == places.end())
        places.push_back(installed);
    return places;
}

std::string FindModelArchive()
{
    for (const std::string& place : ModelArchiveCandidates())
    {
        std::error_code error;
        // An error while testing a place counts as no file there, and the search goes on.
        if (std::filesystem::is_regular_file(place, error))
            return place;
    }
    return {};
}

namespace
{

// The archive at archivePath, its entries viewed in place; null with the
// message otherwise.
std::unique_ptr<DataFileSys> OpenArchive(const std::string& archivePath, std::string* error)
{
    std::unique_ptr<FileSys> disk(wxIxaFileSys::New());
    IxaFile* file = disk ? disk->OpenRead(archivePath.c_str()) : nullptr;
    if (!file)
    {
        Fail(error, "the model archive " + archivePath + " cannot be opened");
        return nullptr;
    }
    String why;
    std::unique_ptr<DataFileSys> archive(DataFileSys::NewFromFile(file, false, &why));
    if (!archive)
        Fail(error, "the model archive " + archivePath + " is damaged: " + why.c_str());
    return archive;
}

// False with the message naming what is missing unless both files are there.
bool HasBothFiles(const std::string& archivePath, const std::string& model, bool hasParam, bool hasWeights,
                  std::string* error)
{
    if (hasParam && hasWeights)
        return true;
    // The names are joined by "and" only when both are missing: for a model m the brackets hold
    // "m.param and m.bin missing or empty", or just the one that is lacking.
    return Fail(error, "the model archive " + archivePath + " holds no network \"" + model + "\" (" +
                           (hasParam ? "" : model + ".param") + (hasParam || hasWeights ? "" : " and ") +
                           (hasWeights ? "" : model + ".bin") + " missing or empty); pack one into it " +
                           "to use this model");
}

// Whether the archive holds a non-empty entry of that name.
bool HasEntry(const DataFileSys& archive, const std::string& name)
{
    const int64_t index = archive.FindEntry(name.c_str());
    // The sign must be tested before the cast, which would turn a negative index into a huge entry
    // number.
    return index >= 0 && archive.GetEntrySize(uint64_t(index)) > 0;
}

} // namespace

bool ReadModelFiles(const std::string& archivePath, const std::string& model, ModelFiles& files,
                    std::string* error)
{
    std::unique_ptr<DataFileSys> archive = OpenArchive(archivePath, error);
    if (!archive)
        return false;
    // Both entries are read before either result is judged, so that the message can name both.
    // After a failure, files may therefore hold one of the two.
    const bool hasParam = ReadEntry(*archive, model + ".param", files.param);
    const bool hasWeights = ReadEntry(*archive, model + ".bin", files.weights);
    return HasBothFiles(archivePath, model, hasParam, hasWeights, error);
}

bool CheckRealEsrganModel(int modelIndex, std::string* error)
{
    const std::string archive = FindModelArchive();
    if (archive.empty())
        return Fail(error, "the model archive models.dat is not installed");
    // The directory alone tells: nothing is copied (the method asks whenever
    // the interface lists it).
    std::unique_ptr<DataFileSys> files = OpenArchive(archive, error);
    if (!files)
        return false;
    const std::string model = RealEsrganModelName(modelIndex);
    return HasBothFiles(archive, model, HasEntry(*files, model + ".param"), HasEntry(*files, model + ".bin"),
                        error);
}
