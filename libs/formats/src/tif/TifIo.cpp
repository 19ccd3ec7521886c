// Client procedures and per-handle message handlers given to libtiff.
#include "tif/TifIo.h"

#include "tessary/IxaFile.h"
#include "tif/TifMessages.h"

#include <algorithm>
#include <limits>

namespace
{

TifClient& Client(thandle_t handle)
{
    return *static_cast<TifClient*>(handle);
}

// Returns the number of bytes really read, which is less than asked at the end of the file;
// libtiff compares it with the size it wanted. Only a negative size or a missing file gives -1.
tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size)
{
    TifClient& c = Client(handle);
    if (size < 0 || !c.file)
        return -1;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    tmsize_t done = 0;
    while (done < size)
    {
        // The file takes 32-bit counts, so larger requests are split into pieces of at most 1 GiB.
        const uint32_t want = static_cast<uint32_t>(std::min<tmsize_t>(size - done, 1 << 30));
        const uint32_t got = c.file->Read(out + done, want);
        done += got;
        if (got < want)
            break;
    }
    return done;
}

tmsize_t NoReadProc(thandle_t, void*, tmsize_t)
{
    return -1;
}

// The write function reports only success or failure, so the result is either the full size or 0,
// and libtiff takes 0 as a failed write.
tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size)
{
    TifClient& c = Client(handle);
    if (size < 0)
        return 0;
    return c.write(c.context, buffer, static_cast<uint64_t>(size)) ? size : 0;
}

tmsize_t NoWriteProc(thandle_t, void*, tmsize_t)
{
    return -1;
}

// libtiff may seek a little past the end of a file it writes (to align its
// data); a stream that cannot stand there is extended with zero bytes.
bool ExtendTo(IxaFile& file, int64_t target)
{
    static const uint8_t kZeros[4096] = {};
    // Growth starts at the true end of the file, not at the place where the failed seek stopped.
    int64_t end = file.Seek(0, IxaFile::kFromEnd);
    while (end >= 0 && end < target)
    {
        // Going from 1000 to 10000 bytes takes three writes, of 4096, 4096 and 808 zeros.
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(target - end, sizeof kZeros));
        if (file.Write(kZeros, n) != n)
            return false;
        end += n;
    }
    // Also false when the first seek failed or when the file already reaches beyond the target.
    return end == target;
}

// For a writer, an absolute seek that stops short of its target is completed by extending the
// file. Readers and relative seeks get the file's own answer, and a result of -1 becomes libtiff's
// error value through the cast.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence)
{
    TifClient& c = Client(handle);
    if (offset == static_cast<toff_t>(-1) || !c.file)
        return static_cast<toff_t>(-1);
    const int64_t reached = c.file->Seek(static_cast<int64_t>(offset), whence);
    if (c.write && whence == SEEK_SET && reached >= 0 && reached < static_cast<int64_t>(offset) &&
        !ExtendTo(*c.file, static_cast<int64_t>(offset)))
        return static_cast<toff_t>(-1);
    // After an extension, reached still holds the old, shorter position, so the actual one is
    // asked for again.
    return static_cast<toff_t>(c.write && whence == SEEK_SET && reached >= 0 ? c.file->Tell() : reached);
}

// The file belongs to the codec object.
int CloseProc(thandle_t)
{
    return 0;
}

toff_t SizeProc(thandle_t handle)
{
    IxaFile* file = Client(handle).file;
    const int64_t size = file ? file->GetSize() : -1;
    // An unknown size is reported as 0, because toff_t is unsigned and -1 would look like an
    // enormous file.
    return size < 0 ? 0 : static_cast<toff_t>(size);
}

// Returning 0 is not an error for libtiff: it then reads through ReadProc. This happens for empty
// files, for files of 4 GiB or more and when the mapping itself fails.
int MapProc(thandle_t handle, void** base, toff_t* size)
{
    TifClient& c = Client(handle);
    const int64_t length = c.file ? c.file->GetSize() : -1;
    if (length <= 0 || length > 0xFFFFFFFFll)
        return 0;
    void* data = c.file->AcquireData(IxaFile::kMapRead);
    if (!data)
        return 0;
    // Remembered so that UnmapProc releases the data only if it was acquired here.
    c.mapped = true;
    *base = data;
    *size = static_cast<toff_t>(length);
    return 1;
}

void UnmapProc(thandle_t handle, void*, toff_t)
{
    TifClient& c = Client(handle);
    if (c.mapped && c.file)
        c.file->ReleaseData();
    c.mapped = false;
}

int NoMapProc(thandle_t, void**, toff_t*)
{
    return 0;
}

void NoUnmapProc(thandle_t, void*, toff_t) {}

int PassOn(void* user, int level, bool error, const char* format, va_list args)
{
    TifClient& c = *static_cast<TifClient*>(user);
    char text[kTiffMessageMax + 1];
    // The text is formatted first, because the filter for unwanted errors works on the finished
    // text. A client without useReportFlag gets its messages whatever the flag says.
    if (FormatTiffMessage(error, format, args, text) && (!c.useReportFlag || GetTiffReportFlag()) &&
        c.message)
        c.message(c.context, level, text);
    return 1; // handled: the library-wide handler is not called
}

int ErrorHandler(TIFF*, void* user, const char*, const char* format, va_list args)
{
    return PassOn(user, -2, true, format, args);
}

int WarningHandler(TIFF*, void* user, const char*, const char* format, va_list args)
{
    return PassOn(user, 1, false, format, args);
}

// Options with the client's handlers; freed at scope exit.
struct Options
{
    // The handlers are in place before the file is opened, so messages about a bad header already
    // reach the client.
    explicit Options(TifClient& client) : opts(TIFFOpenOptionsAlloc())
    {
        TIFFOpenOptionsSetErrorHandlerExtR(opts, ErrorHandler, &client);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, WarningHandler, &client);
    }
    // libtiff copies the settings into the handle while opening, so the options need not live as
    // long as the handle.
    ~Options() { TIFFOpenOptionsFree(opts); }
    Options(const Options&) = delete;
    Options& operator=(const Options&) = delete;

    TIFFOpenOptions* opts;
};

} // namespace

// Needs a client whose file is set. The explicit seek matters because the file may have been read
// before and be at another position.
TIFF* OpenTiffReader(TifClient& client, const char* name, uint64_t maxAlloc)
{
    if (!client.file->SeekExact(0, IxaFile::kFromStart))
        return nullptr;
    Options options(client);
    if (maxAlloc > 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(
            options.opts,
            static_cast<tmsize_t>(std::min<uint64_t>(maxAlloc, std::numeric_limits<tmsize_t>::max())));
    return TIFFClientOpenExt(name, "r", &client, ReadProc, NoWriteProc, SeekProc, CloseProc, SizeProc,
                             MapProc, UnmapProc, options.opts);
}

TIFF* OpenTiffWriter(TifClient& client, const char* name, char byteOrder)
{
    // Anything other than 'b' selects little-endian. There is no '8' in the mode, so the result is
    // a classic TIFF with 32-bit offsets.
    const char mode[3] = {'w', byteOrder == 'b' ? 'b' : 'l', 0};
    Options options(client);
    return TIFFClientOpenExt(name, mode, &client, NoReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                             NoMapProc, NoUnmapProc, options.opts);
}
