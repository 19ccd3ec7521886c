// Metadata embedded in a TIFF while it is written, before the first row:
// selected Exif values of the main directory become TIFF fields, IPTC and
// XMP the fields that hold them, and the Exif and GPS directories are
// encoded by Exiv2 and appended to the file, linked from the main directory.
// No thumbnail directory is written: prepared metadata never holds one (it
// would show the image before the resize), and in a TIFF the directory after
// the main one is the file's second page, which a bare Exif thumbnail
// directory would make a damaged one.
#pragma once

#include <exiv2/exif.hpp>
#include <exiv2/iptc.hpp>
#include <exiv2/types.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

// The directories of a selection.
enum ExifDirectoryKind
{
    kExifDirectories = 5, // Exif, interoperability and maker-note directories
    kGpsDirectory = 6,
    kThumbnailDirectory = 2,
};

// Sets the main-directory fields and the IPTC and XMP fields, appends the
// Exif and GPS directories and links them. Failures are silent: what could
// not be written is left out.
void WriteTiffMetadata(TIFF* tif, const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc,
                       const Exiv2::XmpData& xmp);

// The first step: main-directory fields whose Exif entry has the type of
// Exiv2's tag table, then IPTC (33723) and XMP (700). Stops silently at the
// first field libtiff refuses.
void CopyExifToTiffTags(TIFF* tif, const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc,
                        const Exiv2::XmpData& xmp);

// The entries of one kind of directory (ExifDirectoryKind).
Exiv2::ExifData SelectIfdEntries(const Exiv2::ExifData& exif, int kind);

// Exif and GPS directories encoded for a file position.
struct EncodedDirectories
{
    std::vector<uint8_t> bytes; // to be written at the position
    uint64_t exifOffset = 0;    // absolute offsets; 0 when the directory is absent
    uint64_t gpsOffset = 0;
};

// Encodes the entries (Exif, interoperability, maker-note and GPS
// directories) with Exiv2 so that every offset inside them is an absolute
// file offset for bytes written at position (even). Maker notes are encoded
// by Exiv2 as it writes them into JPEG files, at the same offsets relative to
// the file start, so they stay intact whatever their own offset rules.
// False when Exiv2's layout cannot be placed at the position.
bool EncodeExifDirectories(const Exiv2::ExifData& entries, uint64_t position, Exiv2::ByteOrder byteOrder,
                           EncodedDirectories& out);
