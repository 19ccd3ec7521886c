// The file system over the local disk: names are paths (UTF-8, '/' between
// folders). Built on POSIX and std::filesystem so the base library needs no
// GUI toolkit.
#pragma once

#include "tessary/FileSys.h"

class wxIxaFileSys : public FileSys
{
public:
    static wxIxaFileSys* New();

    // A wxIxaFile created for writing (replacing an existing file); null on failure.
    IxaFile* Create(const char* name) override;
    // A wxIxaFile for reading; null on failure. Records name in the list file
    // whether it opened or not.
    IxaFile* OpenRead(const char* name) override;
    // A wxIxaFile for reading and writing of an existing file; null on failure.
    IxaFile* OpenReadWrite(const char* name) override;
    // An existing regular file (through symbolic links).
    bool FileExists(const char* name) override;
    bool DirExists(const char* name) override;
    // pattern is a folder and a file-name pattern with the wildcards '*'
    // and '?' ("photos/*.jpg"; no folder means the current one). Appends the
    // regular files that match, in name order, as their file names or, with
    // kListWithPath, as the folder followed by their path below it; with
    // kListRecursive subfolders are searched too (symbolic links to folders are
    // not followed). Returns the number of files found.
    int64_t ListFiles(Strings& list, const char* pattern, int flags) override;
    // Deletes a file (never a folder).
    bool RemoveFile(const char* name) override;
    bool RenameFile(const char* oldName, const char* newName) override;
    // Creates one folder (permissions 0777 before the umask).
    bool MakeDir(const char* name) override;
    // Modification, creation (the change time where the file system keeps no
    // birth time) and access times in local time.
    bool GetFileTimes(const char* name, FileDate* modified, FileDate* created, FileDate* accessed) override;

private:
    wxIxaFileSys() = default;
};
