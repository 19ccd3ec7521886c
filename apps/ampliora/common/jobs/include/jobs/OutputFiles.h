// The files of a safe save: the new image is written beside its target
// under a name of its own, created exclusively, and moves onto the target's
// name in one rename once it is complete, so that the file it replaces is
// never truncated, never removed first and never changed by a failed save.
#pragma once

#include <wx/string.h>

class IxaFile;

// Whether both names reach one existing file (device and inode), or, when
// either is missing, whether their absolute normalised paths are equal.
bool IsSameFile(const wxString& a, const wxString& b);

// An empty file at path, made only when nothing of that name exists (it
// holds the name while the image is written). False with the system's error
// number in *error (EEXIST when the name is taken).
bool CreatePlaceholder(const wxString& path, int* error);

// The file the image is written to: "<path>.part", or "<path>.part1",
// "<path>.part2", ... when a file of the name is left from before, created
// exclusively in the target's folder. Null with the system's error number in
// *error; partPath is the name tried last.
IxaFile* CreatePartFile(const wxString& path, wxString& partPath, int* error);

// Moves part onto target in one rename, replacing a file there. With sync the
// part's data reaches the disk first, so that the replaced file cannot be
// lost to a crash. False with the system's error number in *error; both
// files are then unchanged.
bool ReplaceWithPart(const wxString& part, const wxString& target, bool sync, int* error);

// Removes a file; true when it is gone (also when it never existed). False
// with the system's error number in *error.
bool RemoveOutputFile(const wxString& path, int* error);
