// libtiff message texts, the report flag and the library-wide handlers.
#include "tif/TifMessages.h"

#include "formats/FormatMessages.h"

#include <tiffio.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace
{

// Atomic because handlers may read it on any thread; it starts on, so messages pass before any
// header has been noted.
std::atomic<bool> g_reportFlag{true};
std::mutex g_lastPathLock;
std::string g_lastPath;

void GlobalWarning(const char*, const char* format, va_list args)
{
    char text[kTiffMessageMax + 1];
    if (FormatTiffMessage(false, format, args, text) && GetTiffReportFlag())
        ReportFormatWarning(text);
}

void GlobalError(const char*, const char* format, va_list args)
{
    char text[kTiffMessageMax + 1];
    if (FormatTiffMessage(true, format, args, text) && GetTiffReportFlag())
        ReportFormatError(text);
}

} // namespace

// A null format gives an empty text and true. Longer texts are cut at kTiffMessageMax characters
// and still terminated.
bool FormatTiffMessage(bool error, const char* format, va_list args, char* out)
{
    out[0] = 0;
    if (format)
        std::vsnprintf(out, kTiffMessageMax + 1, format, args);
    if (out[0] == ':' && out[1] == ' ')
        std::memmove(out, out + 2, std::strlen(out + 2) + 1);
    // Tested after the leading ": " is gone, since the name must stand at the very start. Warnings
    // with the same text are kept.
    if (error && std::strncmp(out, "ReferenceBlackWhite", 19) == 0 && std::strstr(out, "zero denominator"))
        return false;
    return true;
}

bool GetTiffReportFlag()
{
    return g_reportFlag.load();
}

void SetTiffReportFlag(bool on)
{
    g_reportFlag.store(on);
}

void NoteTiffHeaderRead(const std::string& path)
{
    // Streams without a name cannot be told apart: their messages always pass.
    if (path.empty())
    {
        SetTiffReportFlag(true);
        return;
    }
    // The comparison, the flag and the stored path change under one lock, so two header reads
    // cannot mix. Reading A, A, B, A gives on, off, on, on.
    std::lock_guard<std::mutex> guard(g_lastPathLock);
    SetTiffReportFlag(path != g_lastPath);
    g_lastPath = path;
}

void InstallTiffMessageHandlers()
{
    TIFFSetWarningHandler(GlobalWarning);
    TIFFSetErrorHandler(GlobalError);
}
