// Settings files shared by several configuration objects and processes: each
// object keeps a list of its own changes and merges them into the file as
// found on disk.
#include "MergingFileConfig.h"

#include "SettingsFile.h"
#include "SettingsFileText.h"
#include "wxts/FormatNumber.h"

#include <wx/log.h>
#include <wx/mstream.h>

#include <charconv>
#include <optional>
#include <string>

std::unique_ptr<MergingFileConfig> MergingFileConfig::Open(const wxString& path)
{
    const std::optional<std::string> bytes = ReadSettingsFile(path);
    if (!bytes)
        return nullptr;
    // The toolkit reads only the settings understood, from clean text; the
    // file itself is only ever changed line by line.
    const std::string clean = SettingsFileText(*bytes).CleanText();
    wxMemoryInputStream in(clean.data(), clean.size());
    wxLogNull quiet; // a repeated key is warned about
    return std::unique_ptr<MergingFileConfig>(new MergingFileConfig(in, path));
}

MergingFileConfig::MergingFileConfig(wxInputStream& clean, const wxString& path)
    : wxFileConfig(clean, wxConvUTF8), m_path(path)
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

void MergingFileConfig::Apply(const Change& change, SettingsFileText& target)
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
        target.RenameEntry(change.key, change.oldName, change.value);
        break;
    case Change::RenameGroupIn:
        target.RenameGroup(change.key, change.oldName, change.value);
        break;
    }
}

bool MergingFileConfig::Flush(bool)
{
    if (m_changes.empty())
        return true;
    bool ok = false;
    {
        SettingsFileUpdate update(m_path);
        if (update.IsOpen())
        {
            SettingsFileText text(update.Bytes());
            for (const Change& change : m_changes)
                Apply(change, text);
            const std::string bytes = text.Bytes();
            ok = bytes == update.Bytes() || update.Commit(bytes);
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

bool MergingFileConfig::WriteThrough(const wxString& key, const std::function<void(wxFileConfig&)>& change)
{
    const wxString absolute = ResolveConfigKey(GetPath(), key);
    wxString previous;
    const bool existed = wxFileConfig::DoReadString(absolute, &previous);
    const size_t mark = m_changes.size();
    change(*this);
    if (Flush())
        return true;
    m_changes.erase(m_changes.begin() + static_cast<ptrdiff_t>(mark), m_changes.end());
    if (existed)
        wxFileConfig::DoWriteString(absolute, previous);
    else
        wxFileConfig::DeleteEntry(absolute, false);
    return false;
}
