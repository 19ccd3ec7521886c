// A wxFileConfig that never overwrites what others wrote to its file: it
// remembers its own changes and, when flushed, re-reads the file under the
// writers' lock and applies only those on top, line by line, so that every
// line it did not change keeps its bytes. Numbers are written and read in the
// C locale.
#pragma once

#include <wx/fileconf.h>

#include <functional>
#include <memory>
#include <vector>

class SettingsFileText;

class MergingFileConfig : public wxFileConfig
{
public:
    // Reads the file at path (a missing file gives an empty configuration).
    // Null when the file exists but cannot be read, so that a later write
    // cannot replace settings that were never loaded.
    static std::unique_ptr<MergingFileConfig> Open(const wxString& path);

    ~MergingFileConfig() override;

    // Writes this object's changes into the file as it is now on disk; true
    // when there was nothing to write or the file was replaced. On failure
    // the changes are kept for the next flush.
    bool Flush(bool currentOnly = false) override;

    // Makes one change of key through change and writes the file at once.
    // When the file cannot be written, the change is taken back, from memory
    // too, so that nothing reads the value as stored; the result is false.
    bool WriteThrough(const wxString& key, const std::function<void(wxFileConfig&)>& change);

    bool RenameEntry(const wxString& oldName, const wxString& newName) override;
    bool RenameGroup(const wxString& oldName, const wxString& newName) override;
    bool DeleteEntry(const wxString& key, bool groupIfEmptyAlso = true) override;
    bool DeleteGroup(const wxString& key) override;
    bool DeleteAll() override;

    const wxString& GetFilePath() const { return m_path; }

protected:
    bool DoWriteString(const wxString& key, const wxString& value) override;
    bool DoWriteDouble(const wxString& key, double value) override;
    bool DoReadDouble(const wxString& key, double* value) const override;
    bool DoReadBool(const wxString& key, bool* value) const override;

private:
    struct Change
    {
        enum Kind
        {
            Write,
            RemoveEntry,
            RemoveGroup,
            RemoveAll,
            RenameEntryIn,
            RenameGroupIn
        };

        Change(Kind k, const wxString& absoluteKey, const wxString& text = wxString(),
               const wxString& previousName = wxString(), bool removeEmptyGroup = false)
            : kind(k), key(absoluteKey), value(text), oldName(previousName),
              groupIfEmptyAlso(removeEmptyGroup)
        {
        }

        Kind kind;
        wxString key;   // absolute key; for renames the absolute group holding the names
        wxString value; // written text; for renames the new name
        wxString oldName;
        bool groupIfEmptyAlso;
    };

    MergingFileConfig(wxInputStream& clean, const wxString& path);
    void Record(Change change);
    static void Apply(const Change& change, SettingsFileText& target);

    wxString m_path;
    std::vector<Change> m_changes;
};
