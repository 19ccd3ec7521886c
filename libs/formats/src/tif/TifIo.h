// libtiff's view of the system's files: client procedures over an IxaFile for
// reading (with memory mapping) and through the encoder's whole-write
// function for writing, and per-handle message handlers that pass libtiff's
// texts to the codec object that opened the file.
#pragma once

#include "shared/LibraryCallbacks.h"

#include <tiffio.h>

#include <cstdint>

class IxaFile;

// What the client procedures work on; it must outlive the TIFF handle. A
// file set to null makes every procedure fail, for a handle released after
// its file is gone.
struct TifClient
{
    IxaFile* file = nullptr;
    LibraryWriteFn write = nullptr; // set for writing
    LibraryMessageFn message = nullptr;
    void* context = nullptr;
    // Readers pass messages on only while the TIFF report flag is on.
    bool useReportFlag = false;
    bool mapped = false;
};

// Opens the file (from its start) for reading; null on failure, with
// libtiff's text sent to the message function. No single allocation of the
// library may exceed maxAlloc bytes (0: libtiff's default).
TIFF* OpenTiffReader(TifClient& client, const char* name, uint64_t maxAlloc);
// Opens for writing with mode "w" followed by 'l' or 'b'; the read procedure
// always fails. Null on failure.
TIFF* OpenTiffWriter(TifClient& client, const char* name, char byteOrder);
