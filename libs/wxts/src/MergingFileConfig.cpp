// Settings files shared by several configuration objects: each object keeps a
// list of its own changes and merges them into the file as found on disk.
#include "MergingFileConfig.h"

#include "wxts/FormatNumber.h"

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/tokenzr.h>

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The bytes of a file; empty when it does not exist, none when it exists but
// cannot be read.
std::optional<std::string> ReadWholeFile(const wxString& path)
{
    const wxScopedCharBuffer name = path.utf8_str();
    const int fd = ::open(name.data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string bytes;
    char chunk[16384];
    for (;;)
    {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

// Replaces the file through "<path>.part" and a rename, so that a failed
// write never leaves a half-written settings file behind. A new file is
// private to the user; an existing one keeps its permissions.
bool ReplaceFile(const wxString& path, const void* data, size_t size)
{
    const std::string target(path.utf8_str().data());
    const std::string part = target + ".part";
    mode_t mode = S_IRUSR | S_IWUSR;
    struct stat st;
    if (::stat(target.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, mode) == 0;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (ok && left > 0)
    {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(part.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(part.c_str());
    return ok;
}

std::unique_ptr<wxFileConfig> ParseConfig(const std::string& bytes)
{
    wxMemoryInputStream in(bytes.data(), bytes.size());
    auto config = std::make_unique<wxFileConfig>(in, wxConvAuto());
    config->SetExpandEnvVars(false);
    return config;
}

} // namespace

wxString ResolveConfigKey(const wxString& path, const wxString& key)
{
    const wxString full =
        key.StartsWith(wxCONFIG_PATH_SEPARATOR) ? key : path + wxCONFIG_PATH_SEPARATOR + key;
    std::vector<wxString> parts;
    wxStringTokenizer tokens(full, wxCONFIG_PATH_SEPARATOR, wxTOKEN_STRTOK);
    while (tokens.HasMoreTokens())
    {
        const wxString part = tokens.GetNextToken();
        if (part == ".")
            continue;
        if (part == "..")
        {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    wxString resolved;
    for (const wxString& part : parts)
        resolved << wxCONFIG_PATH_SEPARATOR << part;
    return resolved.empty() ? wxString(wxCONFIG_PATH_SEPARATOR) : resolved;
}

std::unique_ptr<MergingFileConfig> MergingFileConfig::Open(const wxString& path)
{
    const std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes)
        return nullptr;
    wxLogNull quiet; // a damaged line is skipped, not shown
    wxMemoryInputStream in(bytes->data(), bytes->size());
    return std::unique_ptr<MergingFileConfig>(new MergingFileConfig(in, path));
}

MergingFileConfig::MergingFileConfig(wxInputStream& in, const wxString& path)
    : wxFileConfig(in, wxConvAuto()), m_path(path)
{
    SetExpandEnvVars(false);
}

MergingFileConfig::~MergingFileConfig()
{
    Flush();
}

void MergingFileConfig::Record(Change change)
{
    m_changes.push_back(std::move(change));
}

bool MergingFileConfig::DoWriteString(const wxString& key, const wxString& value)
{
    if (!wxFileConfig::DoWriteString(key, value))
        return false;
    Record(Change(Change::Write, ResolveConfigKey(GetPath(), key), value));
    return true;
}

bool MergingFileConfig::DoWriteDouble(const wxString& key, double value)
{
    // Shortest text that reads back as the same double, with '.' in any locale.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return DoWriteString(key, wxString::FromAscii(text, static_cast<size_t>(result.ptr - text)));
}

bool MergingFileConfig::DoReadDouble(const wxString& key, double* value) const
{
    // C form first; files of older releases may hold the interface locale's separator.
    wxString text;
    return DoReadString(key, &text) && StringToDouble(text, *value);
}

bool MergingFileConfig::DoReadBool(const wxString& key, bool* value) const
{
    long number = 0;
    if (!DoReadLong(key, &number) || (number != 0 && number != 1))
        return false;
    *value = number != 0;
    return true;
}

bool MergingFileConfig::RenameEntry(const wxString& oldName, const wxString& newName)
{
    if (!wxFileConfig::RenameEntry(oldName, newName))
        return false;
    Record(Change(Change::RenameEntryIn, ResolveConfigKey(GetPath(), wxString()), newName, oldName));
    return true;
}

bool MergingFileConfig::RenameGroup(const wxString& oldName, const wxString& newName)
{
    if (!wxFileConfig::RenameGroup(oldName, newName))
        return false;
    Record(Change(Change::RenameGroupIn, ResolveConfigKey(GetPath(), wxString()), newName, oldName));
    return true;
}

bool MergingFileConfig::DeleteEntry(const wxString& key, bool groupIfEmptyAlso)
{
    const wxString absolute = ResolveConfigKey(GetPath(), key);
    const bool found = wxFileConfig::DeleteEntry(key, groupIfEmptyAlso);
    // Recorded even when this object did not hold the entry: another object
    // may have written it to the file since this one was read.
    Record(Change(Change::RemoveEntry, absolute, wxString(), wxString(), groupIfEmptyAlso));
    return found;
}

bool MergingFileConfig::DeleteGroup(const wxString& key)
{
    const wxString absolute = ResolveConfigKey(GetPath(), key);
    const bool found = wxFileConfig::DeleteGroup(key);
    Record(Change(Change::RemoveGroup, absolute));
    return found;
}

bool MergingFileConfig::DeleteAll()
{
    wxFileConfig::DeleteAll();
    m_changes.clear();
    Record(Change(Change::RemoveAll, wxString(wxCONFIG_PATH_SEPARATOR)));
    return true;
}

void MergingFileConfig::Apply(const Change& change, wxFileConfig& target)
{
    switch (change.kind)
    {
    case Change::Write:
        target.Write(change.key, change.value);
        break;
    case Change::RemoveEntry:
        target.DeleteEntry(change.key, change.groupIfEmptyAlso);
        break;
    case Change::RemoveGroup:
        target.DeleteGroup(change.key);
        break;
    case Change::RemoveAll:
        target.DeleteAll();
        break;
    case Change::RenameEntryIn:
    case Change::RenameGroupIn:
        target.SetPath(change.key);
        if (change.kind == Change::RenameEntryIn)
            target.RenameEntry(change.oldName, change.value);
        else
            target.RenameGroup(change.oldName, change.value);
        target.SetPath(wxString(wxCONFIG_PATH_SEPARATOR));
        break;
    }
}

bool MergingFileConfig::Flush(bool)
{
    if (m_changes.empty())
        return true;
    bool ok = false;
    if (const std::optional<std::string> bytes = ReadWholeFile(m_path))
    {
        std::unique_ptr<wxFileConfig> disk;
        {
            wxLogNull quiet;
            disk = ParseConfig(*bytes);
            for (const Change& change : m_changes)
                Apply(change, *disk);
        }
        wxMemoryOutputStream out;
        if (disk->Save(out, wxConvUTF8))
        {
            const wxStreamBuffer* buffer = out.GetOutputStreamBuffer();
            ok = ReplaceFile(m_path, buffer->GetBufferStart(), buffer->GetIntPosition());
        }
    }
    if (!ok)
    {
        wxLogError(_("Failed to update user configuration file."));
        return false;
    }
    m_changes.clear();
    return true;
}
