// Settings files that several processes read and write at once (every
// product of the maker shares "Shared Preferences"): a reader never sees a
// half-written file, writers take turns, and a write that does not reach the
// disk says so.
#pragma once

#include <wx/string.h>

#include <optional>
#include <string>
#include <sys/types.h>

// The file's bytes; empty when it does not exist, none when it exists but
// cannot be read.
std::optional<std::string> ReadSettingsFile(const wxString& path);

// One read-modify-write of a settings file. The file is held under an
// advisory lock (flock) for the object's life; every writer of the store takes
// it, so none works from contents another is about to replace.
class SettingsFileUpdate
{
public:
    // Locks and reads the file, waiting a few seconds at most for another
    // writer. A missing file is created empty to carry the lock.
    explicit SettingsFileUpdate(const wxString& path);
    // Unlocks; an empty file made for the lock and never written is removed.
    ~SettingsFileUpdate();
    SettingsFileUpdate(const SettingsFileUpdate&) = delete;
    SettingsFileUpdate& operator=(const SettingsFileUpdate&) = delete;

    // Whether the file could be opened, locked and read. When not, it must not
    // be replaced: its contents are unknown.
    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Bytes() const { return m_bytes; }

    // Writes bytes to a new file of a unique name in the same folder, forces
    // it to the disk and renames it over the file. False when any step fails;
    // the file then stays as it was and no temporary file is left.
    bool Commit(const std::string& bytes);

private:
    std::string m_path;
    int m_fd = -1;
    mode_t m_mode = 0600;
    bool m_created = false;
    bool m_committed = false;
    std::string m_bytes;
};
