// The operations of the datapack tool on packed data files.
#pragma once

#include <cstdio>
#include <string>

namespace datapack
{

// Packs every regular file below folder (subfolders too, symbolic links to
// folders not followed) into the archive, entries named by their path below
// folder with backslashes, in byte order of the names. The archive is written
// under "<archive>.part" and renamed when complete. Returns the number of
// entries, or -1 with a message in error.
long long PackFolder(const std::string& folder, const std::string& archive, std::string& error);

// Writes one line per entry to out: its size in bytes, a tab and its name.
bool ListArchive(const std::string& archive, std::FILE* out, std::string& error);

// Writes every entry below folder, which must not exist yet or be empty;
// backslashes in names become subfolders. An entry whose name repeats an
// earlier one (ignoring ASCII case, as lookups do) is skipped.
bool UnpackArchive(const std::string& archive, const std::string& folder, std::string& error);

} // namespace datapack
