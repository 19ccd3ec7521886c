// Reading and checking the directory of a packed data file. Layout, all
// little-endian: a 32-bit directory length L, L bytes of records (name bytes
// with a NUL, then 32-bit offset, size and flag), then the entries' data; an
// offset counts from the first directory byte.
#pragma once

#include "tessary/String.h"

#include <cstdint>
#include <vector>

namespace datafile
{

// Bytes of the length word, and of the three words after each record's name.
constexpr uint64_t kLengthBytes = 4;
constexpr uint64_t kRecordWords = 12;

struct Record
{
    const char* name; // NUL-terminated inside the archive
    uint64_t offset;  // from the first directory byte
    uint32_t size;
};

// Reads every directory record of an archive of length bytes. Every record
// lies inside the directory, every entry's data inside the archive and every
// name passes IsSafeName; otherwise false, with a message in error, and
// nothing outside the length is read.
bool ReadDirectory(const uint8_t* archive, uint64_t length, std::vector<Record>& records, String& error);

// A name that cannot leave a folder when used as a path: valid UTF-8, not
// empty, backslash-separated parts that are neither empty, "." nor "..", and
// no '/', ':' or control character.
bool IsSafeName(const char* name);

// The name quoted for a message: control bytes shown as '?', cut after 80 bytes.
String QuoteName(const char* name);

} // namespace datafile
