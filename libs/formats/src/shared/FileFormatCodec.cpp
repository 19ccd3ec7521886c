// FileFormatCodec: the description and extensions of a file format.
#include "formats/FileFormatCodec.h"

FileFormatCodec::FileFormatCodec(const char* description, const char* extensions)
    : m_description(description), m_extensions(extensions)
{
}

String FileFormatCodec::GetDescription() const
{
    return String(m_description);
}

String FileFormatCodec::GetExtensions() const
{
    return String(m_extensions);
}
