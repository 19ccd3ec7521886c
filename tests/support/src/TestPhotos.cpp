// Finds the data scripts under scripts/ above the working folder or the
// executable and asks them for their files.
#include "support/TestPhotos.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace amtest {

namespace {

// Looks for scripts/name in each start folder and then in every folder above it, the working
// folder's chain first. A start that could not be read is an empty path and is passed over; no
// match gives an empty path.
std::filesystem::path FindScript(const std::string& name)
{
    std::error_code error;
    const std::filesystem::path starts[] = {std::filesystem::current_path(error),
                                            std::filesystem::read_symlink("/proc/self/exe", error).parent_path()};
    for (std::filesystem::path dir : starts)
        for (; !dir.empty(); dir = dir.parent_path())
        {
            const auto script = dir / "scripts" / name;
            if (std::filesystem::exists(script, error))
                return script;
            // The root folder is its own parent, so without this the walk would never end.
            if (dir == dir.parent_path())
                break;
        }
    return {};
}

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    // A quote cannot be escaped inside single quotes, so it closes the text, adds an escaped quote
    // and opens it again: it's becomes 'it'\''s'.
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

// An empty result stands for every kind of failure: no script, no pipe, or a non-zero exit, whose
// output is thrown away.
std::string RunDataScript(const std::string& name, const std::vector<std::string>& arguments)
{
    const auto script = FindScript(name);
    if (script.empty())
        return {};
    std::string command = "bash " + Quote(script.string());
    for (const std::string& argument : arguments)
        command += " " + Quote(argument);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string output;
    std::array<char, 512> buffer;
    // A line longer than 511 characters arrives in several pieces, which are joined here.
    while (fgets(buffer.data(), int(buffer.size()), pipe))
        output += buffer.data();
    if (pclose(pipe) != 0)
        return {};
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

std::string FetchPackageFile(const std::string& package, const std::string& pathInPackage)
{
    return RunDataScript("testdata.sh", {package, pathInPackage});
}

std::string RealEsrganModelFolder()
{
    return RunDataScript("models.sh", {});
}

std::string CoffeePhotoPath()
{
    return FetchPackageFile("python3-skimage", "usr/lib/python3/dist-packages/skimage/data/coffee.png");
}

std::string LargePhotoPath()
{
    return FetchPackageFile("lomiri-wallpapers-16.04", "usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg");
}

std::string LargerPhotoPath()
{
    return FetchPackageFile("lomiri-wallpapers-20.04", "usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg");
}

} // namespace amtest
