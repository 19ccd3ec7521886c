// The base library's stream: one interface to read, write, seek and map files
// on disk, memory blocks and buffered views, plus typed and text helpers.
#pragma once

#include "tessary/String.h"

#include <cstdint>
#include <memory>

class Strings;

// Streams are not thread-safe; each is used by one thread at a time. They
// report failure by counts (a short Read or Write, null from Map, false from
// Truncate and Close) and never throw. A stream is ended with Close (or
// CloseFile), which deletes it; it is never deleted any other way.
class IxaFile
{
public:
    // How a stream was made (GetOpenMode).
    enum OpenMode
    {
        kCreated = 0,   // created for writing; an empty MemFile
        kRead = 1,      // opened for reading
        kReadWrite = 2, // opened for reading and writing; a MemFile over foreign memory
        kDataEntry = 3, // an entry being written into a packed data file
    };
    // Map and AcquireData modes.
    enum MapMode
    {
        kMapRead = 1,
        kMapWrite = 2, // asks for writable memory
    };
    // Seek origins.
    enum Whence
    {
        kFromStart = 0,
        kFromCurrent = 1,
        kFromEnd = 2,
    };
    // Line endings of WriteLine and WriteLines.
    enum LineEnding
    {
        kEndNone = 0,
        kEndNul = 1,
        kEndCR = 2,
        kEndLF = 3,
        kEndCRLF = 4,
    };
    // Flags of ReadLines.
    enum ReadLinesFlags
    {
        kLinesAreCStrings = 1, // items end at NUL bytes instead of line breaks
        kFinalEmptyLine = 2,   // a stream ending with a NUL, CR or LF yields a last, empty item
    };

    IxaFile(const IxaFile&) = delete;
    IxaFile& operator=(const IxaFile&) = delete;

    // A buffered view of this stream. The view may be this stream itself; when
    // it is not, it owns this stream and closing it closes this one too.
    virtual IxaFile* Buffered(uint32_t sizeHint) = 0;
    // Reads up to n bytes at the position and advances it; returns the count.
    // A read error gives the bytes delivered before it (0 when none).
    virtual uint32_t Read(void* buffer, uint32_t n) = 0;
    // Writes n bytes at the position and advances it; returns the count, which
    // is short when the write failed.
    virtual uint32_t Write(const void* buffer, uint32_t n) = 0;
    // The position; -1 when it cannot be told.
    virtual int64_t Tell() = 0;
    // The length; -1 when it cannot be told. Default: seeks to the end and back.
    virtual int64_t GetSize();
    // Whether the position has reached the length.
    virtual bool IsEof();
    // Ends the stream at the position; false when not supported.
    virtual bool Truncate();
    // Moves the position (whence kFromStart, kFromCurrent or kFromEnd) and
    // returns the new position; -1 when the stream cannot seek.
    virtual int64_t Seek(int64_t offset, int whence) = 0;
    // Releases the stream and deletes the object. False when data may not have
    // reached its destination (the object is deleted all the same).
    virtual bool Close() = 0;
    // The whole contents in memory (mode kMapWrite asks for writable memory);
    // null on failure. Use AcquireData/ReleaseData, which count the uses.
    virtual void* Map(int mode) = 0;
    // Releases what Map gave.
    virtual void Unmap() = 0;
    // The stream's name (UTF-8); empty for memory streams.
    virtual String GetName() const = 0;

    int GetOpenMode() const { return m_openMode; }

    // Maps on the first use and counts every use; returns the contents or null.
    void* AcquireData(int mode = kMapRead);
    // Counts a use off; the last one unmaps. Nothing when nothing is acquired.
    void ReleaseData();
    // Undoes any mapping whatever its count, then Close. Returns Close's result.
    bool CloseFile();

    // GetSize() - Tell().
    int64_t Remaining();
    // Seek, then whether the position reached is the one asked for.
    bool SeekExact(int64_t offset, int whence);

    // Typed values in host byte order (little-endian). Reads return false when
    // the stream ends first (the value is then 0); writes return whether every
    // byte was written.
    bool ReadInt32(int32_t& value);
    bool ReadInt64(int64_t& value);
    bool ReadDouble(double& value);
    bool WriteByte(uint8_t value);
    bool WriteInt32(int32_t value);
    bool WriteInt64(int64_t value);
    bool WriteDouble(double value);

    // One text line: the bytes up to a NUL, CR or LF (not included); a CR LF or
    // LF CR pair is consumed as one break. Empty at the end of the stream.
    String ReadLine();
    // The bytes up to the next NUL, which is consumed; the rest of the stream
    // when there is none.
    String ReadCString();
    // Appends up to max lines (ReadLinesFlags); returns the number appended.
    int64_t ReadLines(Strings& list, int64_t max, int flags);
    // The text and its NUL; whether every byte was written.
    bool WriteCString(const char* text);
    // The text and a LineEnding; returns the bytes written.
    uint64_t WriteLine(const char* text, int ending);
    // count items from first (cut to the items available), each followed by
    // the ending, the last one only when lastToo is set. Whether every byte
    // was written.
    bool WriteLines(const Strings& list, uint64_t first, uint64_t count, int ending, bool lastToo);

protected:
    explicit IxaFile(int openMode) : m_openMode(openMode) {}
    virtual ~IxaFile() = default;

private:
    // Reads in 512-byte chunks up to a NUL (and, with lineBreaks, a CR or LF
    // with its partner) and leaves the position after what it consumed.
    String ReadText(bool lineBreaks);

    int m_openMode;
    int m_mapCount = 0;
    void* m_mappedData = nullptr;
};

// CloseFile of the stream held in file (nothing when null); file becomes null.
void CloseAndClear(IxaFile*& file);

// Owner of a stream for a scope: closes it with CloseFile.
struct IxaFileCloser
{
    void operator()(IxaFile* file) const
    {
        if (file)
            file->CloseFile();
    }
};
using IxaFilePtr = std::unique_ptr<IxaFile, IxaFileCloser>;
