// Defaults of the stream interface, mapping counts, and the typed and text
// helpers that work on any stream.
#include "tessary/IxaFile.h"

#include "tessary/Strings.h"

#include <cstring>

// Finds the size by seeking to the end and back, so the position is the same afterwards. A stream
// that cannot tell its position gives -1.
int64_t IxaFile::GetSize()
{
    const int64_t here = Tell();
    if (here < 0)
        return -1;
    const int64_t end = Seek(0, kFromEnd);
    Seek(here, kFromStart);
    return end;
}

bool IxaFile::IsEof()
{
    // If both the position and the size are -1 this is true, which stops loops such as the one in
    // ReadLines.
    return Tell() >= GetSize();
}

bool IxaFile::Truncate()
{
    return false;
}

// Only the first call maps; later ones return the same pointer and ignore mode. Each success must
// be paired with ReleaseData, while a failed call leaves the count at 0 and needs no release.
void* IxaFile::AcquireData(int mode)
{
    if (m_mapCount == 0)
    {
        m_mappedData = Map(mode);
        if (!m_mappedData)
            return nullptr;
    }
    ++m_mapCount;
    return m_mappedData;
}

void IxaFile::ReleaseData()
{
    // A surplus release is ignored, which also covers releases that come after CloseFile has
    // dropped the mapping.
    if (m_mapCount == 0)
        return;
    if (--m_mapCount == 0)
    {
        Unmap();
        m_mappedData = nullptr;
    }
}

bool IxaFile::CloseFile()
{
    // Outstanding mappings are dropped at once, whatever their count, and before the stream
    // closes. Pointers from AcquireData must not be used after this.
    if (m_mapCount > 0)
    {
        m_mapCount = 0;
        Unmap();
        m_mappedData = nullptr;
    }
    return Close();
}

// The caller's pointer becomes null even when closing fails, and the result of CloseFile is not
// passed on.
void CloseAndClear(IxaFile*& file)
{
    if (file)
        file->CloseFile();
    file = nullptr;
}

int64_t IxaFile::Remaining()
{
    return GetSize() - Tell();
}

// Succeeds only if the stream lands exactly on the target. Seeking 10 past the end of a 100-byte
// stream expects 110, so a stream that stops at 100 gives false.
bool IxaFile::SeekExact(int64_t offset, int whence)
{
    // The base has to be read before the seek, because Tell answers differently afterwards.
    int64_t base = 0;
    if (whence == kFromCurrent)
        base = Tell();
    else if (whence == kFromEnd)
        base = GetSize();
    const int64_t reached = Seek(offset, whence);
    return reached >= 0 && reached == base + offset;
}

namespace
{

template <typename T> bool ReadValue(IxaFile& file, T& value)
{
    // A short read sets the value to zero, so the caller never sees a half-filled one; the bytes
    // already consumed are not given back. Values are in the machine's own byte order.
    if (file.Read(&value, sizeof value) == sizeof value)
        return true;
    value = T{};
    return false;
}

template <typename T> bool WriteValue(IxaFile& file, T value)
{
    return file.Write(&value, sizeof value) == sizeof value;
}

} // namespace

bool IxaFile::ReadInt32(int32_t& value)
{
    return ReadValue(*this, value);
}
bool IxaFile::ReadInt64(int64_t& value)
{
    return ReadValue(*this, value);
}
bool IxaFile::ReadDouble(double& value)
{
    return ReadValue(*this, value);
}
bool IxaFile::WriteByte(uint8_t value)
{
    return WriteValue(*this, value);
}
bool IxaFile::WriteInt32(int32_t value)
{
    return WriteValue(*this, value);
}
bool IxaFile::WriteInt64(int64_t value)
{
    return WriteValue(*this, value);
}
bool IxaFile::WriteDouble(double value)
{
    return WriteValue(*this, value);
}

// Gathers text up to a NUL or, with lineBreaks, up to a line break as well. The terminator is
// consumed but not returned. Since it reads 512 bytes at a time and seeks back over the surplus,
// the stream must support seeking. At the end of the stream it returns whatever it has gathered.
String IxaFile::ReadText(bool lineBreaks)
{
    constexpr uint32_t kChunk = 512;
    String text;
    char chunk[kChunk];
    for (;;)
    {
        const uint32_t got = Read(chunk, kChunk);
        if (got == 0)
            return text;
        for (uint32_t i = 0; i < got; ++i)
        {
            const char c = chunk[i];
            if (c != 0 && (!lineBreaks || (c != '\r' && c != '\n')))
                continue;
            text.Append(chunk, i);
            uint32_t used = i + 1;
            if (c != 0)
            {
                // CR LF and LF CR are one break.
                const char partner = (c == '\r') ? '\n' : '\r';
                if (used < got)
                {
                    if (chunk[used] == partner)
                        ++used;
                }
                else
                {
                    // The break was the last byte of the chunk, so its partner can only be found
                    // by reading one more byte, which is put back if it is something else.
                    char next;
                    if (Read(&next, 1) == 1 && next != partner)
                        Seek(-1, kFromCurrent);
                }
            }
            // The offset is zero or negative: for "ab", LF, "cd" five bytes were read and three
            // used, so the stream steps back by 2.
            Seek(static_cast<int64_t>(used) - got, kFromCurrent);
            return text;
        }
        text.Append(chunk, got);
    }
}

String IxaFile::ReadLine()
{
    return ReadText(true);
}

String IxaFile::ReadCString()
{
    return ReadText(false);
}

// A negative max means no limit. The return value is the number of entries appended to the list,
// whose existing entries stay.
int64_t IxaFile::ReadLines(Strings& list, int64_t max, int flags)
{
    int64_t added = 0;
    while ((max < 0 || added < max) && !IsEof())
    {
        list.Add((flags & kLinesAreCStrings) ? ReadCString() : ReadLine());
        ++added;
    }
    // Only at the end: a stream ending with a break has a last, empty line.
    if ((flags & kFinalEmptyLine) && IsEof() && Tell() > 0)
    {
        // Starts as a value that is no terminator. Stepping back one byte and reading it leaves
        // the stream at its end again.
        char last = 1;
        Seek(-1, kFromCurrent);
        if (Read(&last, 1) == 1 && (last == 0 || last == '\r' || last == '\n'))
        {
            list.Add("");
            ++added;
        }
    }
    return added;
}

bool IxaFile::WriteCString(const char* text)
{
    // The terminator is counted, so "ab" writes 3 bytes; the total must fit the 32-bit length of
    // Write.
    const uint64_t n = StrLength(text) + 1;
    return n <= UINT32_MAX && Write(text ? text : "", static_cast<uint32_t>(n)) == n;
}

namespace
{

// The bytes of each LineEnding; the NUL ending is the terminator of "".
const char* const kEndings[] = {"", "", "\r", "\n", "\r\n"};

uint32_t EndingLength(int ending)
{
    static const uint32_t kLengths[] = {0, 1, 1, 1, 2};
    // An ending outside the known range has length 0, and callers index kEndings only when the
    // length is not 0.
    return (ending > IxaFile::kEndNone && ending <= IxaFile::kEndCRLF) ? kLengths[ending] : 0;
}

} // namespace

// Returns the bytes written, ending included: "ab" with CR LF gives 4. After a short write of the
// text the ending is left out, so the caller sees a smaller count than expected.
uint64_t IxaFile::WriteLine(const char* text, int ending)
{
    const uint64_t n = StrLength(text);
    if (n > UINT32_MAX)
        return 0;
    uint64_t written = n ? Write(text, static_cast<uint32_t>(n)) : 0;
    const uint32_t endingLength = EndingLength(ending);
    if (written == n && endingLength)
        written += Write(kEndings[ending], endingLength);
    return written;
}

bool IxaFile::WriteLines(const Strings& list, uint64_t first, uint64_t count, int ending, bool lastToo)
{
    // A start beyond the list leaves nothing to write, which counts as success.
    const uint64_t available = first < list.Count() ? list.Count() - first : 0;
    count = count < available ? count : available;
    const uint32_t endingLength = EndingLength(ending);
    for (uint64_t i = 0; i < count; ++i)
    {
        const String& item = list[first + i];
        // Without lastToo the endings only separate the lines, and the last line written gets
        // none.
        const bool withEnding = lastToo || i + 1 < count;
        const uint64_t expected = item.Length() + (withEnding ? endingLength : 0);
        if (WriteLine(item.c_str(), withEnding ? ending : kEndNone) != expected)
            return false;
    }
    return true;
}
