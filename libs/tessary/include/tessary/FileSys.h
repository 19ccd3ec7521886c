// A file system hands out streams by name and answers questions about names;
// the base of the local-disk and the packed-data-file systems.
#pragma once

#include "tessary/IxaFile.h"
#include "tessary/String.h"
#include "tessary/Strings.h"

#include <atomic>
#include <cstdint>

// A file time in local time.
struct FileDate
{
    int32_t day = 0;   // of the month, 1-31
    int32_t month = 0; // 0 = January
    int32_t year = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
};

// Names are UTF-8 texts (null counts as empty). File systems are not
// thread-safe, never throw, and report failure by null, false or -1.
class FileSys
{
public:
    // ListFiles flags.
    enum ListFlags
    {
        kListRecursive = 1, // entries of subfolders too
        kListFolders = 2,   // DataFileSys: the folders holding entries, each once
        kListWithPath = 4,  // names with their folder (full paths on disk)
    };
    // WriteLines flags.
    enum WriteLinesFlags
    {
        kAppend = 1,        // append to an existing file instead of replacing it
        kNoFinalEnding = 2, // the last item gets no line ending
    };
    // Chunk of CopyFromFile when the caller gives none.
    static constexpr uint32_t kDefaultCopyChunk = 1u << 20;
    // The value of a copy's control that stops it.
    static constexpr int64_t kStopCopy = -1;

    FileSys(const FileSys&) = delete;
    FileSys& operator=(const FileSys&) = delete;
    virtual ~FileSys() = default;

    // A new, empty file for writing, replacing an existing one; null on failure.
    virtual IxaFile* Create(const char* name) = 0;
    // A stream for reading; null when missing.
    virtual IxaFile* OpenRead(const char* name) = 0;
    // A stream for reading and writing; null when it cannot be opened.
    virtual IxaFile* OpenReadWrite(const char* name) = 0;
    virtual bool FileExists(const char* name) = 0;
    virtual bool DirExists(const char* name) = 0;
    // Appends the names matching pattern (ListFlags) to list; returns how many.
    virtual int64_t ListFiles(Strings& list, const char* pattern, int flags) = 0;
    virtual bool RemoveFile(const char* name) = 0;
    // Renames a file, replacing an existing file of the new name.
    virtual bool RenameFile(const char* oldName, const char* newName) = 0;
    virtual bool MakeDir(const char* name) = 0;

    // Copies source from its position to its end into the file name. The copy
    // goes to "<name>.part" (numbered when that exists) first and replaces
    // name only when complete, so a
    // failed copy leaves no partial file and an existing name untouched. Uses
    // buffer (chunk bytes) or a buffer of its own. When given, done receives
    // the bytes copied so far and control the bytes to copy; control set to
    // kStopCopy (also from another thread) stops the copy as a failure. The
    // source's position is restored. True when every byte was copied.
    virtual bool CopyFromFile(IxaFile* source, const char* name, uint32_t chunk, void* buffer,
                              std::atomic<uint64_t>* done, std::atomic<int64_t>* control);
    // OpenRead of sourceName, then CopyFromFile; false when it cannot be opened.
    virtual bool CopyFile(const char* sourceName, const char* name, uint32_t chunk, void* buffer,
                          std::atomic<uint64_t>* done, std::atomic<int64_t>* control);
    // ListFiles into the queue (which is not emptied first).
    virtual int64_t ListQueuedFiles(const char* pattern, int flags);
    // Takes names from the front of the queue until one opens for reading;
    // names that do not exist are dropped. Null when the queue runs empty.
    virtual IxaFile* OpenNextQueued();
    // Appends every line of the file (IxaFile::ReadLinesFlags); -1 when it
    // cannot be opened, else the number of lines appended.
    virtual int64_t ReadLines(const char* name, Strings& list, int flags);
    // Writes list as lines with an IxaFile::LineEnding (WriteLinesFlags). A
    // replaced file is written under "<name>.part" and renamed when complete.
    // Whether every byte was written.
    virtual bool WriteLines(const char* name, const Strings& list, int flags, int ending);
    // The file's times; a null output is skipped. False when unknown.
    virtual bool GetFileTimes(const char* name, FileDate* modified, FileDate* created, FileDate* accessed);
    // The file's length; false when it cannot be opened.
    virtual bool GetFileSize(const char* name, int64_t& size);
    // Creates an empty list file and makes it the list file.
    virtual void CreateListFile(const char* name);
    virtual void SetListFile(const char* name);
    // Records name in the list file once (ignoring ASCII case); nothing when no
    // list file is set or it cannot be opened. OpenRead calls it.
    virtual void AddToListFile(const char* name);

    const String& GetListFile() const { return m_listFile; }
    const Strings& GetQueue() const { return m_queue; }

protected:
    FileSys() = default;

private:
    // "<name>.part", or with a number after it when that name exists.
    String PartNameFor(const char* name);
    // Closes a file written under a temporary name and, when ok, moves it to
    // name; otherwise removes it. Whether the file is complete under name.
    bool FinishPartFile(IxaFile* file, const String& partName, const char* name, bool ok);

    String m_listFile;
    Strings m_queue;
};
