// How libtiff's warnings and errors become format messages: the text rules
// shared by every handler, the process-wide TIFF report flag that keeps a
// re-read of the same file's header from repeating its warnings, and the
// library-wide handlers for messages that belong to no open file.
#pragma once

#include <cstdarg>
#include <string>

// Longest text passed on, without its terminating zero.
constexpr int kTiffMessageMax = 511;

// Formats libtiff's text with its arguments into out (kTiffMessageMax + 1
// bytes), dropping a leading ": ". False when the message is to be dropped:
// errors about a zero denominator in ReferenceBlackWhite.
bool FormatTiffMessage(bool error, const char* format, va_list args, char* out);

// The report flag: while it is off, libtiff's messages are not passed on.
bool GetTiffReportFlag();
void SetTiffReportFlag(bool on);
// A header read of path: the flag goes on for a path other than the one read
// last and off for the same one; the path is remembered. An empty path (a
// memory stream) always switches it on.
void NoteTiffHeaderRead(const std::string& path);

// Installs libtiff's library-wide warning and error handlers, which pass
// their texts to ReportFormatWarning and ReportFormatError under the flag.
void InstallTiffMessageHandlers();
