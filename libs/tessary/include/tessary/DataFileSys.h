// The file system over a packed data file (such as the model archive
// "models.dat"): named entries with a directory in front, read without copying.
//
// Format, little-endian throughout:
//   offset 0      4 bytes   L, byte length of the directory
//   offset 4      L bytes   records one after another: the entry name (bytes up
//                           to and including a NUL; backslashes between folders),
//                           then 4 bytes offset of its data counted from offset 4,
//                           4 bytes its size, 4 bytes flag (0)
//   offset 4 + L  rest      the entries' data
#pragma once

#include "tessary/FileSys.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class MemFile;

class DataFileSys : public FileSys
{
public:
    // A file system over the archive block of length bytes in memory; a null
    // archive gives an empty file system. Without copy the entries are views
    // into the block, which must stay unchanged in memory while the file
    // system lives (the block is never written); with copy every entry gets a
    // heap copy. Every offset, size and name is checked against the block: a
    // truncated or damaged archive gives null and a message in error (when
    // given), and nothing outside the block is read.
    static DataFileSys* New(const void* archive, uint64_t length, bool copy, String* error = nullptr);
    // The same over an archive stream, which it takes over: it is mapped and
    // kept (without copy) until the file system is deleted, or closed at once
    // (with copy, or on failure). A mapped file must not be shortened by
    // another program meanwhile; the system would end the process on access.
    static DataFileSys* NewFromFile(IxaFile* archive, bool copy, String* error = nullptr);
    // Frees the entries' own data; the archive stream, if any, is closed.
    ~DataFileSys() override;

    // A stream whose contents become the entry name when it is closed.
    IxaFile* Create(const char* name) override;
    // A memory view of the first entry named name (ignoring ASCII case); null
    // when there is none. Records name in the list file. Writes that stay
    // inside an entry of this file system's own memory change it in place;
    // an entry inside the archive block is copied first.
    IxaFile* OpenRead(const char* name) override;
    // The entry for writing, starting with its contents; a new one when missing.
    IxaFile* OpenReadWrite(const char* name) override;
    bool FileExists(const char* name) override;
    // name (with a backslash appended when it lacks one) is the folder part of
    // some entry; only folders that directly hold an entry exist.
    bool DirExists(const char* name) override;
    // Names in the folder of pattern (its text up to the last backslash; the
    // rest is not used), in entry order: file names, or with kListWithPath
    // whole entry names; with kListRecursive entries of subfolders too; with
    // kListFolders the folder parts instead, each once. Returns how many.
    int64_t ListFiles(Strings& list, const char* pattern, int flags) override;
    // Removes every entry of that name; true.
    bool RemoveFile(const char* name) override;
    // Renames every entry named oldName, replacing entries named newName;
    // true when at least one was renamed.
    bool RenameFile(const char* oldName, const char* newName) override;
    // True: folders exist only through the names of entries.
    bool MakeDir(const char* name) override;

    // Writes the entries as a packed data file. Fails with a message when a
    // name is not safe (IsSafeEntryName) or the archive would pass 4 GiB.
    bool Save(IxaFile* out, String* error = nullptr) const;

    // Whether a name can stand in an archive: UTF-8, not empty, no empty,
    // "." or ".." part between backslashes, no '/', ':' or control character,
    // so that it cannot leave a folder when unpacked.
    static bool IsSafeEntryName(const char* name);

    uint64_t GetEntryCount() const { return m_entries.size(); }
    // Name and size of entry index (below GetEntryCount), in archive order.
    const String& GetEntryName(uint64_t index) const { return m_entries[index].name; }
    uint32_t GetEntrySize(uint64_t index) const { return m_entries[index].size; }
    // The index of the first entry named name (ignoring ASCII case), the one
    // OpenRead opens; -1 when there is none.
    int64_t FindEntry(const char* name) const;

private:
    friend class DataMemFile;

    struct Entry
    {
        String name;
        uint8_t* data;
        uint32_t size;
        bool owned; // allocated by this file system (std::malloc)
    };

    DataFileSys() = default;
    static DataFileSys* Load(const uint8_t* archive, uint64_t length, bool copy, String* error);
    // The first entry of that name, ignoring ASCII case; null when none.
    Entry* Find(const char* name);
    void AddEntry(Entry entry);
    // Rebuilds m_byName after entries moved.
    void Reindex();
    // A view of an entry, without recording it in the list file.
    MemFile* OpenEntry(const char* name);
    // Removes the entries of that name; their own data is kept until the file
    // system goes, since views of it may still be open.
    void Drop(const char* name);
    // Stores what a DataMemFile wrote (called by its Close); false when the
    // contents do not fit an entry or memory runs out.
    bool StoreEntry(const String& name, MemFile& contents);

    std::vector<Entry> m_entries;
    // Names hashed and compared ignoring ASCII case, looked up by any spelling.
    struct NoCaseHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view name) const;
    };
    struct NoCaseEqual
    {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    // The entries of one name: the first of them and how many there are.
    struct NameSlot
    {
        uint64_t first;
        uint64_t count;
    };
    // One slot per distinct name, so that lookups do not grow with the archive.
    std::unordered_map<std::string, NameSlot, NoCaseHash, NoCaseEqual> m_byName;
    std::vector<uint8_t*> m_retired;
    IxaFile* m_archive = nullptr;
};
