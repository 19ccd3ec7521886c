// The metadata object of the system, kept in the containers of Exiv2.
#pragma once

#include "formats/Metadata.h"

#include <exiv2/basicio.hpp>
#include <exiv2/exif.hpp>
#include <exiv2/iptc.hpp>
#include <exiv2/xmp_exiv2.hpp>

#include <string>

class hvExiv : public hvMetadata
{
public:
    // An empty object.
    static hvExiv* New();
    // A copy of other when it is an hvExiv (all four kinds, the XMP packet and
    // its flag), else null. Null also when memory runs out.
    static hvExiv* Clone(const hvMetadata& other);
    ~hvExiv() override;

    bool HasExif() const override;
    bool HasIptc() const override;
    bool HasXmp() const override;
    bool ReadFromFile(IxaFile* file) override;
    // Reads metadata from bytes held in memory; name labels warnings.
    bool ReadFromMemory(const void* data, uint64_t size, const char* name);
    bool GetExifRational(uint16_t tag, float& out) const override;
    bool GetExifShort(uint16_t tag, int16_t& out) const override;
    void WriteToFile(const String& path) override;
    void UpdateForOutput(const hv::ImageInfo& info) override;
    void ResetOrientation() override;
    Exiv2::ExifData& GetExifData() override { return m_exif; }
    Exiv2::IptcData& GetIptcData() { return m_iptc; }
    Exiv2::XmpData& GetXmpData() { return m_xmp; }
    const std::string& GetComment() const { return m_comment; }
    void SetComment(const std::string& comment) { m_comment = comment; }

private:
    hvExiv();
    hvExiv(const hvExiv& other);
    // Reads through io (owned from here on); what was copied before an error stays.
    bool ReadFromIo(Exiv2::BasicIo::AutoPtr io, const std::string& name);

    Exiv2::ExifData m_exif;
    Exiv2::IptcData m_iptc;
    Exiv2::XmpData m_xmp;
    std::string m_comment;
};
