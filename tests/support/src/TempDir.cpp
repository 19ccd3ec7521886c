/*
 * Creates the temporary folders, writes and reads files for tests, and changes an environment
 * variable for one scope. Failing to create a folder or write a file throws, while ReadFileBytes
 * answers a failure with an empty string.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace amtest
{

TempDir::TempDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "ampliora-XXXXXX").string();
    // Replaces the X characters in place, so templ then holds the real name.
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot create temporary folder");
    m_path = templ;
}

TempDir::~TempDir()
{
    // With an error code a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::WriteFile(const std::string& name, const std::string& bytes) const
{
    std::filesystem::path p = m_path / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
    return p;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : m_name(name)
{
    // Left empty when unset, so the destructor can tell that from an empty value.
    if (const char* old = std::getenv(name))
        m_previous = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (m_previous)
        setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

std::string ReadFileBytes(const std::filesystem::path& path)
{
    // one read of the whole file: networks of tens of megabytes are read
    // this way in debug builds
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(in ? size_t(in.tellg()) : 0, '\0');
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    return in ? bytes : std::string();
}

} // namespace amtest
