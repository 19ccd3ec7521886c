// The packed data file's directory reader with its bounds and name checks.
#include "DataFileFormat.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace datafile
{

namespace
{

// Builds the value byte by byte, so p needs no alignment and the machine's byte order does not
// matter; four bytes must be readable. The bytes 12 00 00 00 (hex) give 18.
uint32_t ReadWord(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The arguments go through printf formatting, so strings must come as c_str() and integers must
// match their specifier. Text beyond 255 characters is cut off.
template <typename... Args> String Message(const char* format, Args... args)
{
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return String(text);
}

} // namespace

bool IsSafeName(const char* name)
{
    if (!name || !*name || !IsValidUTF8(name))
        return false;
    const char* part = name;
    for (const char* p = name;; ++p)
    {
        const auto c = static_cast<unsigned char>(*p);
        // The terminating NUL ends a part just as a backslash does, so the last part gets the same
        // checks. "a\b" passes, while "a\" fails because an empty part follows its backslash.
        if (c == '\\' || c == 0)
        {
            const auto length = static_cast<size_t>(p - part);
            if (length == 0 || (length == 1 && part[0] == '.') ||
                (length == 2 && part[0] == '.' && part[1] == '.'))
                return false;
            if (c == 0)
                return true;
            part = p + 1;
        }
        else if (c < 0x20 || c == 0x7F || c == '/' || c == ':')
        {
            return false;
        }
    }
}

String QuoteName(const char* name)
{
    constexpr uint64_t kShown = 80;
    String quoted("\"");
    uint64_t i = 0;
    for (; name && name[i] && i < kShown; ++i)
    {
        const auto c = static_cast<unsigned char>(name[i]);
        quoted += (c < 0x20 || c == 0x7F) ? '?' : name[i];
    }
    // The loop stops either at the NUL or after 80 bytes; only in the second case is a byte left
    // here, and the dots show that the name was cut.
    if (name && name[i])
        quoted += "...";
    quoted += '"';
    return quoted;
}

// The records point into archive instead of holding copies of the names, so the block must outlive
// them. Names that occur twice are kept as separate records. After a failure, records still holds
// those read before the bad one.
bool ReadDirectory(const uint8_t* archive, uint64_t length, std::vector<Record>& records, String& error)
{
    records.clear();
    if (!archive || length < kLengthBytes)
    {
        error = Message("the file is too short to be a packed data file (%" PRIu64 " bytes)", length);
        return false;
    }
    const uint64_t available = length - kLengthBytes;
    const uint64_t directoryLength = ReadWord(archive);
    if (directoryLength > available)
    {
        error = Message("the directory (%" PRIu64 " bytes) runs past the end of the file (%" PRIu64 " bytes)",
                        directoryLength, length);
        return false;
    }
    const uint8_t* directory = archive + kLengthBytes;
    uint64_t at = 0;
    while (at < directoryLength)
    {
        const auto* name = reinterpret_cast<const char*>(directory + at);
        // The search is limited to the rest of the directory, so a name without a NUL cannot lead
        // the scan into the entry data or past the block.
        const void* nul = std::memchr(name, 0, directoryLength - at);
        if (!nul)
        {
            error =
                Message("directory record %zu: its name has no end inside the directory", records.size() + 1);
            return false;
        }
        // Position of the three words after the NUL. For "a.txt" at 0 the NUL is at 5, the words
        // start at 6 and the next record at 18. wordsAt is at most directoryLength, so the
        // subtraction below cannot wrap.
        const uint64_t wordsAt = static_cast<uint64_t>(static_cast<const uint8_t*>(nul) - directory) + 1;
        if (directoryLength - wordsAt < kRecordWords)
        {
            error = Message("directory record %zu (%s) is cut off by the end of the directory",
                            records.size() + 1, QuoteName(name).c_str());
            return false;
        }
        if (!IsSafeName(name))
        {
            error =
                Message("entry %s: the name is not allowed (it must be UTF-8 without an empty part, \".\", "
                        "\"..\", '/', ':' or control characters)",
                        QuoteName(name).c_str());
            return false;
        }
        // Offsets and available both count from the first directory byte. The offset is compared
        // first, so that available - offset cannot wrap in the size test; adding offset and size
        // is avoided altogether.
        const Record record{name, ReadWord(directory + wordsAt), ReadWord(directory + wordsAt + 4)};
        // The flag word (wordsAt + 8) carries nothing; entries are never owned.
        if (record.offset > available || record.size > available - record.offset)
        {
            error = Message("entry %s: its data (offset %" PRIu64 ", %" PRIu32
                            " bytes) lies outside the file (%" PRIu64 " bytes)",
                            QuoteName(name).c_str(), record.offset, record.size, length);
            return false;
        }
        records.push_back(record);
        at = wordsAt + kRecordWords;
    }
    return true;
}

} // namespace datafile
