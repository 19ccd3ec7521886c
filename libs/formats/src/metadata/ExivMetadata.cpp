// Exif, IPTC, XMP and comment in Exiv2's containers: reading from a stream or
// memory, queries, adapting to the output image, and writing into a local file.
#include "formats/ExivMetadata.h"

#include "formats/FormatMessages.h"
#include "formats/ImageInfo.h"
#include "formats/MetadataLibrary.h"
#include "metadata/IxaFileIo.h"
#include "tessary/IxaFile.h"

#include <exiv2/basicio.hpp>
#include <exiv2/image.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <new>

namespace {

constexpr uint32_t kResolutionDenominator = 10000;

// value x 10000 truncated, as the numerator over 10000; values that do not fit
// (negative, NaN, beyond 429496 dots per unit) are clamped.
Exiv2::URational ResolutionRational(double value)
{
    const double scaled = value * kResolutionDenominator;
    // Zero and negative values, as well as NaN, fail both tests below and keep this 0. The upper
    // limit is tested before the cast because converting a double beyond the uint32_t range is
    // undefined. For example, 72.5 scales to 725000 and is stored as 725000/10000.
    uint32_t numerator = 0;
    if (scaled >= static_cast<double>(UINT32_MAX))
        numerator = UINT32_MAX;
    else if (scaled > 0)
        numerator = static_cast<uint32_t>(scaled);
    return Exiv2::URational(numerator, kResolutionDenominator);
}

// Sets an existing XMP property to the text of value; a missing one stays missing.
void UpdateXmpIfPresent(Exiv2::XmpData& xmp, const char* key, const Exiv2::Value& value)
{
    // XMP holds text, so a resolution of 72 arrives here as "720000/10000".
    auto it = xmp.findKey(Exiv2::XmpKey(key));
    if (it != xmp.end())
        it->setValue(value.toString());
}

template <typename Value>
void UpdateExifIfPresent(Exiv2::ExifData& exif, const char* key, const Value& value)
{
    auto it = exif.findKey(Exiv2::ExifKey(key));
    if (it != exif.end())
        it->setValue(&value);
}

bool CanWrite(const Exiv2::Image& image, Exiv2::MetadataId kind)
{
    return (image.checkMode(kind) & Exiv2::amWrite) != 0;
}

// Compares the tag number alone, not the directory it belongs to, so the first match in container
// order wins. The pointer refers into exif and lasts only until the container changes.
const Exiv2::Exifdatum* FindExifTag(const Exiv2::ExifData& exif, uint16_t tag)
{
    for (const Exiv2::Exifdatum& datum : exif)
        if (datum.tag() == tag)
            return &datum;
    return nullptr;
}

} // namespace

hvMetadata::~hvMetadata() = default;

hvExiv::hvExiv() = default;

hvExiv::hvExiv(const hvExiv& other) = default;

hvExiv::~hvExiv() = default;

// The caller owns the returned object. Allocation failure throws here, whereas Clone turns it into
// null.
hvExiv* hvExiv::New()
{
    EnsureMetadataLibrary();
    return new hvExiv();
}

hvExiv* hvExiv::Clone(const hvMetadata& other)
{
    const hvExiv* source = dynamic_cast<const hvExiv*>(&other);
    if (!source)
        return nullptr;
    try {
        return new hvExiv(*source);
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool hvExiv::HasExif() const
{
    return !m_exif.empty();
}

bool hvExiv::HasIptc() const
{
    return !m_iptc.empty();
}

bool hvExiv::HasXmp() const
{
    return !m_xmp.empty();
}

bool hvExiv::ReadFromIo(Exiv2::BasicIo::AutoPtr io, const std::string& name)
{
    EnsureMetadataLibrary();
    try {
        // Ownership of the stream passes from io to the image. Leaving the try block destroys
        // both, so an IxaFileIo has already moved its file back to the old position when this
        // method returns.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
        if (!image.get())
            return false;
        image->readMetadata();
        m_exif = image->exifData();
        m_iptc = image->iptcData();
        m_xmp = image->xmpData();
        // The image is gone after this block, so the raw packet and the flag for writing it as it
        // stands are kept inside m_xmp. WriteToFile reads both from there.
        m_xmp.setPacket(image->xmpPacket());
        m_xmp.usePacket(image->writeXmpFromPacket());
        m_comment = image->comment();
    } catch (const std::exception& e) {
        // Damaged metadata never fails a decode: keep what was copied.
        std::string text = name.empty() ? std::string() : name + ": ";
        text += "Damaged metadata ignored (";
        text += e.what();
        text += ")";
        ReportFormatWarning(text.c_str());
    }
    // The comment does not count: a file with nothing but a comment fills m_comment and still
    // gives false.
    return HasExif() || HasIptc() || HasXmp();
}

bool hvExiv::ReadFromFile(IxaFile* file)
{
    if (!file)
        return false;
    std::string name;
    Exiv2::BasicIo::AutoPtr io;
    try {
        name = file->GetName().c_str();
        // The wrapper starts at the beginning of the file, wherever the decoder had left it.
        io.reset(new IxaFileIo(file));
    } catch (const std::exception&) {
        return false;
    }
    return ReadFromIo(io, name);
}

bool hvExiv::ReadFromMemory(const void* data, uint64_t size, const char* name)
{
    // MemIo takes its size as a long, which has 32 bits on Windows; a larger block is refused
    // because the cast below would cut its size.
    if (!data || size == 0 || size > static_cast<uint64_t>(LONG_MAX))
        return false;
    Exiv2::BasicIo::AutoPtr io;
    try {
        io.reset(new Exiv2::MemIo(static_cast<const Exiv2::byte*>(data), static_cast<long>(size)));
    } catch (const std::exception&) {
        return false;
    }
    return ReadFromIo(io, name ? name : "");
}

bool hvExiv::GetExifRational(uint16_t tag, float& out) const
{
    const Exiv2::Exifdatum* datum = FindExifTag(m_exif, tag);
    // A tag can exist without values, and element 0 may be read only when there is one. On failure
    // out keeps its value.
    if (!datum || datum->count() == 0)
        return false;
    try {
        out = datum->toFloat(0);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool hvExiv::GetExifShort(uint16_t tag, int16_t& out) const
{
    const Exiv2::Exifdatum* datum = FindExifTag(m_exif, tag);
    if (!datum || datum->count() == 0)
        return false;
    try {
        // Values above 32767 wrap to negative: an unsigned 40000 comes out as -25536.
        out = static_cast<int16_t>(datum->toLong(0));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void hvExiv::UpdateForOutput(const hv::ImageInfo& info)
{
    // Both densities are asked for in this one unit, so the numbers agree with the ResolutionUnit
    // written beside them.
    const int unit = info.GetXResolutionUnit();
    const Exiv2::URationalValue x(ResolutionRational(info.GetXResolution(unit)));
    const Exiv2::URationalValue y(ResolutionRational(info.GetYResolution(unit)));
    // In Exif 3 means centimetre and 2 inch; every unit other than kUnitDotsPerCm is written as
    // inch.
    const Exiv2::ShortValue resolutionUnit(static_cast<int16_t>(unit == kUnitDotsPerCm ? 3 : 2));
    // Indexing creates a missing tag, so these three are present afterwards, while the pixel
    // dimensions and XMP properties below change only where they already exist.
    m_exif["Exif.Image.XResolution"].setValue(&x);
    m_exif["Exif.Image.YResolution"].setValue(&y);
    m_exif["Exif.Image.ResolutionUnit"].setValue(&resolutionUnit);

    // Capped because the value is signed: a larger width would turn negative.
    const Exiv2::LongValue width(static_cast<int32_t>(std::min<uint32_t>(info.GetWidth(), INT32_MAX)));
    const Exiv2::LongValue height(static_cast<int32_t>(std::min<uint32_t>(info.GetHeight(), INT32_MAX)));
    UpdateExifIfPresent(m_exif, "Exif.Photo.PixelXDimension", width);
    UpdateExifIfPresent(m_exif, "Exif.Photo.PixelYDimension", height);

    UpdateXmpIfPresent(m_xmp, "Xmp.tiff.XResolution", x);
    UpdateXmpIfPresent(m_xmp, "Xmp.tiff.YResolution", y);
    UpdateXmpIfPresent(m_xmp, "Xmp.tiff.ResolutionUnit", resolutionUnit);
    UpdateXmpIfPresent(m_xmp, "Xmp.exif.PixelXDimension", width);
    UpdateXmpIfPresent(m_xmp, "Xmp.exif.PixelYDimension", height);

    // The embedded thumbnail still shows the picture as it was read, so it is not carried into the
    // output.
    Exiv2::ExifThumb(m_exif).erase();
}

void hvExiv::ResetOrientation()
{
    // Orientation 1 shows the rows as stored; a 6 left in place would make viewers turn the
    // picture by 90 degrees. A missing tag needs no entry, since readers then assume 1.
    const Exiv2::UShortValue topLeft(1);
    UpdateExifIfPresent(m_exif, "Exif.Image.Orientation", topLeft);
    UpdateXmpIfPresent(m_xmp, "Xmp.tiff.Orientation", topLeft);
}

// Unlike the reading methods, this one catches nothing: Exiv2's exceptions reach the caller.
void hvExiv::WriteToFile(const String& path)
{
    EnsureMetadataLibrary();
    // A local-file stream, never the library's path-based choice of stream,
    // which would fetch a URL-like name over the network.
    Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(std::string(path.c_str())));
    // The format is recognised from the file's content, so the image itself must already have been
    // written.
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(io);
    if (!image.get())
        return;
    // Loads the file's own metadata, of which the calls below replace whole kinds. An empty
    // container replaces too, so a kind this object lacks is dropped from the file.
    image->readMetadata();
    // Each kind only where the file format can hold it (TIFF has no comment).
    if (CanWrite(*image, Exiv2::mdExif))
        image->setExifData(m_exif);
    if (CanWrite(*image, Exiv2::mdIptc))
        image->setIptcData(m_iptc);
    if (CanWrite(*image, Exiv2::mdXmp)) {
        image->setXmpData(m_xmp);
        // setXmpData makes the image serialise from the properties, so the packet and its flag
        // have to be set after it.
        if (m_xmp.usePacket()) {
            image->setXmpPacket(m_xmp.xmpPacket());
            image->writeXmpFromPacket(true);
        }
    }
    if (CanWrite(*image, Exiv2::mdComment))
        image->setComment(m_comment);
    // The file changes only here; an exception from an earlier step leaves it as it was.
    image->writeMetadata();
}
