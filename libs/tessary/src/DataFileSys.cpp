// The packed-data-file system: loading a checked archive, entry lookup,
// listing, renaming, storing written entries and saving the archive.
#include "tessary/DataFileSys.h"

#include "DataFileFormat.h"
#include "DataMemFile.h"
#include "tessary/MemFile.h"

#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace
{

// Null means either an empty source or a failed allocation, so callers must look at the size to
// tell the two apart.
uint8_t* CopyOf(const uint8_t* data, uint64_t size)
{
    if (size == 0)
        return nullptr;
    auto* copy = static_cast<uint8_t*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, data, size);
    return copy;
}

// Callers that pass no error string simply get no message.
void SetError(String* error, const String& text)
{
    if (error)
        *error = text;
}

bool SameName(const String& a, const char* b)
{
    return a.IsSameAsNoCase(b);
}

} // namespace

// Only owned buffers are freed one by one; the other entries point into the archive block. Streams
// opened from this object may use any of these buffers, so they must be closed before it is
// destroyed.
DataFileSys::~DataFileSys()
{
    for (Entry& entry : m_entries)
    {
        if (entry.owned)
            std::free(entry.data);
    }
    for (uint8_t* data : m_retired)
        std::free(data);
    if (m_archive)
        m_archive->CloseFile();
}

// Without an archive the result is an empty file system. With copy false the entries point into
// the caller's block, which must then stay valid as long as the object.
DataFileSys* DataFileSys::New(const void* archive, uint64_t length, bool copy, String* error)
{
    if (!archive)
        return new DataFileSys();
    return Load(static_cast<const uint8_t*>(archive), length, copy, error);
}

DataFileSys* DataFileSys::NewFromFile(IxaFile* archive, bool copy, String* error)
{
    // Takes over the stream at once, so each early return below closes it.
    IxaFilePtr file(archive);
    if (!file)
    {
        SetError(error, "no archive to read");
        return nullptr;
    }
    const int64_t size = file->GetSize();
    if (size < 0)
    {
        SetError(error, "the size of the archive cannot be read");
        return nullptr;
    }
    // An empty file is not mapped; Load gets a null block and reports it as too short through
    // ReadDirectory.
    const uint8_t* data = nullptr;
    if (size > 0)
    {
        data = static_cast<const uint8_t*>(file->AcquireData(IxaFile::kMapRead));
        if (!data)
        {
            SetError(error, "the archive cannot be mapped into memory");
            return nullptr;
        }
    }
    DataFileSys* fileSys = Load(data, static_cast<uint64_t>(size), copy, error);
    // Without copies the entries point into the mapping, so the stream is kept open until the
    // destructor. In the other cases the file pointer closes it on return, which is fine for
    // copied entries.
    if (fileSys && !copy)
        fileSys->m_archive = file.release();
    return fileSys;
}

DataFileSys* DataFileSys::Load(const uint8_t* archive, uint64_t length, bool copy, String* error)
{
    std::vector<datafile::Record> records;
    String message;
    if (!datafile::ReadDirectory(archive, length, records, message))
    {
        SetError(error, message);
        return nullptr;
    }
    auto* fileSys = new DataFileSys();
    fileSys->m_entries.reserve(records.size());
    fileSys->m_byName.reserve(records.size());
    for (const datafile::Record& record : records)
    {
        // Entries inside the block are only ever read (views of them copy on write).
        auto* data = const_cast<uint8_t*>(archive + datafile::kLengthBytes + record.offset);
        // A copied entry is marked owned only if it has a buffer. An empty one stays null and
        // unowned, and is not mistaken for a failed allocation because the size is tested too.
        // Deleting the half-built object frees the copies made so far.
        if (copy)
        {
            data = CopyOf(data, record.size);
            if (record.size && !data)
            {
                delete fileSys;
                SetError(error, "not enough memory to copy the archive");
                return nullptr;
            }
        }
        fileSys->AddEntry(Entry{String(record.name), data, record.size, copy && data});
    }
    return fileSys;
}

bool DataFileSys::IsSafeEntryName(const char* name)
{
    return datafile::IsSafeName(name);
}

// Must fold case exactly as NoCaseEqual does: names that compare equal have to hash alike, or
// lookups would miss them.
size_t DataFileSys::NoCaseHash::operator()(std::string_view name) const
{
    uint64_t hash = 0xcbf29ce484222325u; // FNV-1a over the lower-cased bytes
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(AsciiLower(c))) * 0x100000001b3u;
    return static_cast<size_t>(hash);
}

bool DataFileSys::NoCaseEqual::operator()(std::string_view a, std::string_view b) const
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

// Gives the first entry of that name, or -1; later duplicates are hidden behind it. A null name is
// looked up as an empty one.
int64_t DataFileSys::FindEntry(const char* name) const
{
    const auto found = m_byName.find(std::string_view(name ? name : ""));
    return found == m_byName.end() ? -1 : static_cast<int64_t>(found->second.first);
}

// The pointer goes into m_entries, so it is good only until an entry is added, dropped or
// reindexed.
DataFileSys::Entry* DataFileSys::Find(const char* name)
{
    const int64_t index = FindEntry(name);
    return index < 0 ? nullptr : &m_entries[static_cast<uint64_t>(index)];
}

// The slot is made before the entry is pushed, while m_entries.size() is still the new entry's
// index. For a name already present try_emplace changes nothing, so first stays at the earliest
// one and just the count grows. Adding "a", "b", "A" gives "a" first 0, count 2 and "b" first 1,
// count 1.
void DataFileSys::AddEntry(Entry entry)
{
    auto slot = m_byName.try_emplace(entry.name.c_str(), NameSlot{m_entries.size(), 0}).first;
    ++slot->second.count;
    m_entries.push_back(std::move(entry));
}

// Rebuilds the name index after positions have shifted. The entries are moved out first because
// AddEntry derives each index from the current length of m_entries.
void DataFileSys::Reindex()
{
    std::vector<Entry> entries = std::move(m_entries);
    m_entries.clear();
    m_byName.clear();
    for (Entry& entry : entries)
        AddEntry(std::move(entry));
}

MemFile* DataFileSys::OpenEntry(const char* name)
{
    Entry* entry = Find(name);
    if (!entry)
        return nullptr;
    // An owned buffer is opened for writing in place, which StoreEntry later recognises by its
    // address; an unowned one belongs to the archive block or is empty, and is opened read-only.
    return entry->owned ? MemFile::New(entry->data, entry->size)
                        : MemFile::NewReadOnly(entry->data, entry->size);
}

// Nothing is entered here: the entry appears, or replaces the old one, only when the stream is
// closed and calls StoreEntry.
IxaFile* DataFileSys::Create(const char* name)
{
    return new DataMemFile(*this, name, MemFile::New());
}

IxaFile* DataFileSys::OpenRead(const char* name)
{
    // Recording comes before the lookup, since it may itself store the list file as an entry and
    // so move m_entries. The name is recorded even if no such entry exists.
    AddToListFile(name);
    return OpenEntry(name);
}

IxaFile* DataFileSys::OpenReadWrite(const char* name)
{
    // Not through OpenRead: the list file itself is opened this way, and
    // recording it would open it again without end.
    if (MemFile* view = OpenEntry(name))
        return new DataMemFile(*this, name, view);
    return Create(name);
}

bool DataFileSys::FileExists(const char* name)
{
    return Find(name) != nullptr;
}

// Folders are not stored; one exists only through an entry directly inside it. The name gets a
// closing backslash to match the form PathOf returns.
bool DataFileSys::DirExists(const char* name)
{
    String folder(name);
    if (folder.CharFromEnd(1) != '\\')
        folder += '\\';
    for (const Entry& entry : m_entries)
    {
        if (entry.name.PathOf().IsSameAsNoCase(folder.c_str()))
            return true;
    }
    return false;
}

int64_t DataFileSys::ListFiles(Strings& list, const char* pattern, int flags)
{
    const String folder = String(pattern).PathOf();
    const uint64_t folderLength = folder.Length();
    std::unordered_set<std::string, NoCaseHash, NoCaseEqual> folders; // listed by this call
    int64_t added = 0;
    for (const Entry& entry : m_entries)
    {
        const String entryFolder = entry.name.PathOf();
        // A recursive listing accepts any entry folder that begins with the wanted one, the length
        // test ruling out shorter ones; otherwise the two must be equal apart from case.
        const bool inFolder = (flags & kListRecursive)
                                  ? StrEqualN(entryFolder.c_str(), folder.c_str(), folderLength, false) &&
                                        entryFolder.Length() >= folderLength
                                  : entryFolder.IsSameAsNoCase(folder.c_str());
        if (!inFolder)
            continue;
        // Each folder is listed once per call, in the spelling of its first entry; the set ignores
        // case, so "A\" and "a\" count as one.
        if (flags & kListFolders)
        {
            if (!folders.insert(entryFolder.c_str()).second)
                continue;
            list.Add(entryFolder);
        }
        else
        {
            list.Add((flags & kListWithPath) ? entry.name : entry.name.NameOf());
        }
        ++added;
    }
    return added;
}

// Removes every entry of that name, duplicates included. With "a", "b", "A", "c", dropping "a"
// leaves "b" at 0 and "c" at 1.
void DataFileSys::Drop(const char* name)
{
    const auto found = m_byName.find(std::string_view(name));
    if (found == m_byName.end())
        return;
    std::vector<Entry> kept;
    kept.reserve(m_entries.size() - found->second.count);
    for (uint64_t i = 0; i < m_entries.size(); ++i)
    {
        Entry& entry = m_entries[i];
        // Entries before the first match need no name comparison. Owned buffers are retired
        // instead of freed, because a stream opened earlier may still be using them; the
        // destructor frees them.
        if (i < found->second.first || !SameName(entry.name, name))
            kept.push_back(std::move(entry));
        else if (entry.owned && entry.data)
            m_retired.push_back(entry.data);
    }
    m_entries = std::move(kept);
    Reindex();
}

// Succeeds even if there was no such entry.
bool DataFileSys::RemoveFile(const char* name)
{
    Drop(name);
    return true;
}

// An existing entry called newName is replaced, but only after oldName is known to exist, so a
// failed rename drops nothing. All duplicates of oldName are renamed together.
bool DataFileSys::RenameFile(const char* oldName, const char* newName)
{
    if (!m_byName.count(std::string_view(oldName)))
        return false;
    // When just the case changes, dropping newName would remove the very entries to be renamed.
    const bool sameName = NoCaseEqual()(oldName, newName);
    if (!sameName)
        Drop(newName);
    const auto renamed = m_byName.find(std::string_view(oldName)); // dropping moves entries
    const NameSlot slot = renamed->second;
    // The loop ends by the count alone, so it relies on the slot's count matching the entries that
    // SameName finds.
    uint64_t left = slot.count;
    for (uint64_t i = slot.first; left > 0; ++i)
    {
        if (SameName(m_entries[i].name, oldName))
        {
            m_entries[i].name = newName;
            --left;
        }
    }
    // Renaming moves no entry, so the slot stays right and only its key changes. A change of case
    // needs no new key, as the index ignores case.
    if (!sameName)
    {
        m_byName.erase(renamed);
        m_byName.emplace(newName, slot);
    }
    return true;
}

// Folders follow from the entry names, so there is nothing to create.
bool DataFileSys::MakeDir(const char*)
{
    return true;
}

bool DataFileSys::StoreEntry(const String& name, MemFile& contents)
{
    // A negative size turns into a huge unsigned value and is refused by the same test as contents
    // too large for the directory's 32-bit size word.
    const auto size = static_cast<uint64_t>(contents.GetSize());
    if (size > UINT32_MAX)
        return false;
    Entry* entry = Find(name.c_str());
    // The same address means the stream wrote straight into the entry's buffer, so just the size
    // can have changed; copying or retiring it would be wrong. The null test keeps two empty
    // buffers from passing as one.
    if (entry && entry->data == contents.GetData() && entry->data)
    {
        // Written in place.
        entry->size = static_cast<uint32_t>(size);
        return true;
    }
    // An owned buffer is taken over rather than copied.
    const bool ownsBuffer = contents.OwnsData();
    uint8_t* data = ownsBuffer ? contents.DetachData() : CopyOf(contents.GetData(), size);
    // Returns before the entry is touched, so a failed copy leaves the old contents in place.
    if (size && !data)
        return false;
    if (entry)
    {
        // The old buffer may still be in use by another open stream, so it is retired.
        if (entry->owned && entry->data)
            m_retired.push_back(entry->data);
        entry->data = data;
        entry->size = static_cast<uint32_t>(size);
        entry->owned = true;
    }
    else
    {
        AddEntry(Entry{name, data, static_cast<uint32_t>(size), true});
    }
    return true;
}

namespace
{

// Low byte first, as ReadWord expects. Only the low 32 bits are written, so Save checks the ranges
// beforehand.
bool WriteWord(IxaFile& out, uint64_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return out.Write(bytes, 4) == 4;
}

} // namespace

bool DataFileSys::Save(IxaFile* out, String* error) const
{
    if (!out)
    {
        SetError(error, "no stream to write the archive to");
        return false;
    }
    // Names and sizes are checked in full before the first write, so a refusal leaves the stream
    // untouched. Entries "a" of 10 bytes and "bc" of 5 need 14 + 15 = 29 directory bytes; their
    // offsets are 29 and 39, and lastOffset is 29 + 15 - 5 = 39.
    uint64_t directoryLength = 0;
    uint64_t dataLength = 0;
    for (const Entry& entry : m_entries)
    {
        if (!IsSafeEntryName(entry.name.c_str()))
        {
            SetError(error, "entry " + datafile::QuoteName(entry.name.c_str()) +
                                ": the name cannot be stored (it must be UTF-8 without an empty part, \".\", "
                                "\"..\", '/', ':' or control characters)");
            return false;
        }
        directoryLength += entry.name.Length() + 1 + datafile::kRecordWords;
        dataLength += entry.size;
    }
    // Every offset must fit its 32-bit word.
    const uint64_t lastOffset =
        directoryLength + dataLength - (m_entries.empty() ? 0 : m_entries.back().size);
    if (directoryLength > UINT32_MAX || lastOffset > UINT32_MAX)
    {
        SetError(error, "the archive would be too large (offsets are limited to 4 GiB)");
        return false;
    }
    // After the first failed write ok stays false and the remaining writes are skipped, though the
    // stream may already hold part of an archive.
    bool ok = WriteWord(*out, directoryLength);
    uint64_t offset = directoryLength;
    for (const Entry& entry : m_entries)
    {
        const uint64_t nameBytes = entry.name.Length() + 1;
        ok = ok && out->Write(entry.name.c_str(), static_cast<uint32_t>(nameBytes)) == nameBytes;
        ok = ok && WriteWord(*out, offset) && WriteWord(*out, entry.size) && WriteWord(*out, 0);
        offset += entry.size;
    }
    // The data must follow in the same order as the records, since their offsets were summed up in
    // that order.
    for (const Entry& entry : m_entries)
        ok = ok && (entry.size == 0 || out->Write(entry.data, entry.size) == entry.size);
    if (!ok)
        SetError(error, "the archive could not be written completely");
    return ok;
}
