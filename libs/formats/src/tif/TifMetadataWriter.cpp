// WriteTiffMetadata and its steps: main-directory fields, IPTC and XMP
// fields, and the Exif and GPS directories appended at the end of the file.
#include "tif/TifMetadataWriter.h"

#include "formats/MetadataLibrary.h"
#include "shared/ByteOrder.h"

#include <exiv2/error.hpp>
#include <exiv2/tags.hpp>
#include <exiv2/value.hpp>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

constexpr uint16_t kExifIfdTag = 34665;
constexpr uint16_t kGpsIfdTag = 34853;
// Filler entries in front of the directories: unknown main-directory tags
// (Exiv2 keeps unknown tags up to 4096 bytes), numbered below the Exif pointer.
constexpr uint16_t kFillerFirstTag = 0x7000;
constexpr uint32_t kFillerMaxTags = 0x1700;
constexpr uint32_t kFillerMaxBytes = 4096;
constexpr uint32_t kFillerMinBytes = 6; // longer than 4 bytes: stored outside the entry
constexpr uint32_t kEntryBytes = 12;

// libtiff's TIFFVSetField; a refusal raises the metadata library's error.
void SetTiffField(TIFF* tif, uint32_t tag, ...)
{
    va_list args;
    va_start(args, tag);
    const int ok = TIFFVSetField(tif, tag, args);
    va_end(args);
    if (ok != 1)
        throw Exiv2::Error(Exiv2::kerErrorMessage, "TIFFSetField failed");
}

// Fields whose value is an array of a fixed number of floats.
int FloatArrayCount(uint16_t tag)
{
    switch (tag)
    {
    case TIFFTAG_WHITEPOINT:
        return 2;
    case TIFFTAG_PRIMARYCHROMATICITIES:
        return 6;
    case TIFFTAG_YCBCRCOEFFICIENTS:
        return 3;
    case TIFFTAG_REFERENCEBLACKWHITE:
        return 6;
    default:
        return 0;
    }
}

void CopyMainEntry(TIFF* tif, const Exiv2::Exifdatum& e)
{
    const uint16_t tag = e.tag();
    switch (tag)
    {
    case TIFFTAG_IMAGEDESCRIPTION:
    case TIFFTAG_MAKE:
    case TIFFTAG_MODEL:
    case TIFFTAG_SOFTWARE:
    case TIFFTAG_DATETIME:
    case TIFFTAG_ARTIST:
    case TIFFTAG_COPYRIGHT:
        SetTiffField(tif, tag, e.toString().c_str());
        return;
    case TIFFTAG_ORIENTATION:
    case TIFFTAG_RESOLUTIONUNIT:
        SetTiffField(tif, tag, static_cast<int>(e.toLong(0)));
        return;
    case TIFFTAG_XRESOLUTION:
    case TIFFTAG_YRESOLUTION:
        SetTiffField(tif, tag, static_cast<double>(e.toFloat(0)));
        return;
    default:
        break;
    }
    const int count = FloatArrayCount(tag);
    if (count == 0 || e.count() != static_cast<long>(count))
        return;
    float values[6] = {};
    for (int i = 0; i < count; ++i)
        values[i] = e.toFloat(i);
    SetTiffField(tif, tag, values);
}

void SetIptcField(TIFF* tif, const Exiv2::IptcData& iptc)
{
    const Exiv2::DataBuf block = Exiv2::IptcParser::encode(iptc);
    if (block.size_ <= 0 || !block.pData_)
        return;
    // Stored as whole 32-bit words, the last one padded with zeros.
    const uint32_t words = (static_cast<uint32_t>(block.size_) + 3) / 4;
    std::vector<uint32_t> data(words, 0);
    std::memcpy(data.data(), block.pData_, static_cast<size_t>(block.size_));
    const TIFFField* field = TIFFFieldWithTag(tif, TIFFTAG_RICHTIFFIPTC);
    const bool longs = field && TIFFFieldDataType(field) == TIFF_LONG;
    TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, longs ? words : words * 4, data.data());
}

void SetXmpField(TIFF* tif, const Exiv2::XmpData& xmp)
{
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::useCompactFormat, 0) != 0 || packet.empty())
        return;
    TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(packet.size()), packet.data());
}

// Where the sub-directories of an encoded Exif block begin.
struct MainDirectory
{
    uint64_t exif = 0;
    uint64_t gps = 0;
    uint64_t First() const
    {
        if (exif && gps)
            return std::min(exif, gps);
        return exif ? exif : gps;
    }
};

bool ParseMainDirectory(const Exiv2::Blob& blob, MainDirectory& out)
{
    if (blob.size() < 8)
        return false;
    const uint8_t* b = blob.data();
    const bool big = b[0] == 'M';
    const uint64_t dir = GetU32(b + 4, big);
    if (dir + 2 > blob.size())
        return false;
    const uint32_t count = GetU16(b + dir, big);
    if (dir + 2 + uint64_t(count) * kEntryBytes > blob.size())
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t* e = b + dir + 2 + uint64_t(i) * kEntryBytes;
        const uint16_t tag = GetU16(e, big);
        if (tag == kExifIfdTag)
            out.exif = GetU32(e + 8, big);
        else if (tag == kGpsIfdTag)
            out.gps = GetU32(e + 8, big);
    }
    return out.First() != 0 && out.First() < blob.size();
}

// Adds filler entries that occupy exactly gap bytes in front of the directories.
bool AddFiller(Exiv2::ExifData& data, uint64_t gap)
{
    if (gap == 0)
        return true;
    const uint64_t perTag = kEntryBytes + kFillerMaxBytes;
    const uint64_t tags = (gap + perTag - 1) / perTag;
    if (tags > kFillerMaxTags || gap < tags * (kEntryBytes + kFillerMinBytes))
        return false;
    // Value bytes (even, as gap is) in even shares of at least 6 bytes.
    const uint64_t valueBytes = gap - tags * kEntryBytes;
    const uint64_t base = valueBytes / tags & ~uint64_t(1);
    uint64_t larger = (valueBytes - base * tags) / 2; // shares of base + 2
    for (uint64_t i = 0; i < tags; ++i)
    {
        const uint64_t size = base + (larger > 0 ? 2 : 0);
        if (larger > 0)
            --larger;
        char key[32];
        std::snprintf(key, sizeof key, "Exif.Image.0x%04x", static_cast<unsigned>(kFillerFirstTag + i));
        const std::vector<Exiv2::byte> zeros(static_cast<size_t>(size), 0);
        Exiv2::DataValue value(zeros.data(), static_cast<long>(zeros.size()));
        data.add(Exiv2::ExifKey(key), &value);
    }
    return true;
}

} // namespace

void CopyExifToTiffTags(TIFF* tif, const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc,
                        const Exiv2::XmpData& xmp)
{
    try
    {
        for (const Exiv2::Exifdatum& e : exif)
        {
            if (e.groupName() != "Image")
                continue;
            // Only entries of the type the tag table gives the tag.
            if (e.typeId() != Exiv2::ExifKey(e.tag(), "Image").defaultTypeId())
                continue;
            CopyMainEntry(tif, e);
        }
        if (!iptc.empty())
            SetIptcField(tif, iptc);
        if (!xmp.empty())
            SetXmpField(tif, xmp);
    }
    catch (...)
    {
        // What could not be set is left out.
    }
}

Exiv2::ExifData SelectIfdEntries(const Exiv2::ExifData& exif, int kind)
{
    Exiv2::ExifData selection;
    for (const Exiv2::Exifdatum& e : exif)
    {
        const std::string group = e.groupName();
        bool keep = false;
        switch (kind)
        {
        case kExifDirectories:
            keep = group == "Photo" || group == "Iop" || group == "MakerNote" ||
                   Exiv2::ExifTags::isMakerGroup(group);
            break;
        case kGpsDirectory:
            keep = group == "GPSInfo";
            break;
        case kThumbnailDirectory:
            keep = group == "Thumbnail";
            break;
        default:
            break;
        }
        if (keep)
            selection.add(e);
    }
    return selection;
}

bool EncodeExifDirectories(const Exiv2::ExifData& entries, uint64_t position, Exiv2::ByteOrder byteOrder,
                           EncodedDirectories& out)
{
    if (entries.empty() || (position & 1) || position > 0xFFFFFFFFull)
        return false;
    // Exiv2 lays the block out as a TIFF of its own: header, main directory,
    // then the sub-directories. Filler in the main directory moves them to
    // the position, so that the block's offsets are the file's offsets.
    Exiv2::Blob natural;
    Exiv2::ExifParser::encode(natural, byteOrder, entries);
    MainDirectory plain;
    if (!ParseMainDirectory(natural, plain) || plain.First() > position)
        return false;
    Exiv2::ExifData padded = entries;
    if (!AddFiller(padded, position - plain.First()))
        return false;
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, byteOrder, padded);
    MainDirectory placed;
    if (!ParseMainDirectory(blob, placed) || placed.First() != position)
        return false;
    out.bytes.assign(blob.begin() + static_cast<ptrdiff_t>(position), blob.end());
    out.exifOffset = placed.exif;
    out.gpsOffset = placed.gps;
    return true;
}

void WriteTiffMetadata(TIFF* tif, const Exiv2::ExifData& exif, const Exiv2::IptcData& iptc,
                       const Exiv2::XmpData& xmp)
{
    EnsureMetadataLibrary();
    CopyExifToTiffTags(tif, exif, iptc, xmp);
    bool hasExif = false, hasGps = false;
    try
    {
        Exiv2::ExifData directories = SelectIfdEntries(exif, kExifDirectories);
        const Exiv2::ExifData gps = SelectIfdEntries(exif, kGpsDirectory);
        hasExif = !directories.empty();
        hasGps = !gps.empty();
        for (const Exiv2::Exifdatum& e : gps)
            directories.add(e);
        // Placeholders, so that the directory checkpointed now has its final size.
        if (hasExif)
            SetTiffField(tif, TIFFTAG_EXIFIFD, uint64_t(0));
        if (hasGps)
            SetTiffField(tif, TIFFTAG_GPSIFD, uint64_t(0));
        TIFFCheckpointDirectory(tif);
        if (directories.empty())
            return;

        const thandle_t handle = TIFFClientdata(tif);
        const TIFFSeekProc seek = TIFFGetSeekProc(tif);
        const TIFFReadWriteProc write = TIFFGetWriteProc(tif);
        uint64_t end = seek(handle, 0, SEEK_END);
        if (end == static_cast<uint64_t>(-1))
            throw Exiv2::Error(Exiv2::kerErrorMessage, "seek failed");
        if (end & 1)
        {
            // Directories start on a word boundary.
            uint8_t zero = 0;
            if (write(handle, &zero, 1) != 1)
                throw Exiv2::Error(Exiv2::kerErrorMessage, "write failed");
            ++end;
        }
        EncodedDirectories encoded;
        if (!EncodeExifDirectories(directories, end,
                                   TIFFIsBigEndian(tif) ? Exiv2::bigEndian : Exiv2::littleEndian, encoded))
            throw Exiv2::Error(Exiv2::kerErrorMessage, "Exif directories cannot be placed");
        const tmsize_t size = static_cast<tmsize_t>(encoded.bytes.size());
        if (write(handle, encoded.bytes.data(), size) != size)
            throw Exiv2::Error(Exiv2::kerErrorMessage, "write failed");
        if (hasExif)
            SetTiffField(tif, TIFFTAG_EXIFIFD, encoded.exifOffset);
        if (hasGps)
            SetTiffField(tif, TIFFTAG_GPSIFD, encoded.gpsOffset);
    }
    catch (...)
    {
        // No directory pointer is left at offset 0.
        if (hasExif)
            TIFFUnsetField(tif, TIFFTAG_EXIFIFD);
        if (hasGps)
            TIFFUnsetField(tif, TIFFTAG_GPSIFD);
    }
}
