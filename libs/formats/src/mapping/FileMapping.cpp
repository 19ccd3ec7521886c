// A stream's whole contents in memory through its counted mapping.
#include "mapping/FileMapping.h"

#include "tessary/IxaFile.h"

#include <cstddef>

bool FileMapping::Map(IxaFile* file)
{
    // Comes before the checks, so even a call that then fails leaves the object empty, not holding
    // the earlier file.
    Release();
    if (!file)
        return false;
    const int64_t size = file->GetSize();
    if (size <= 0 || static_cast<uint64_t>(size) > SIZE_MAX)
        return false;
    // Taken before AcquireData and put back even when mapping fails.
    const int64_t position = file->Tell();
    const auto* data = static_cast<const uint8_t*>(file->AcquireData(IxaFile::kMapRead));
    if (position >= 0)
        file->Seek(position, IxaFile::kFromStart);
    if (!data)
        return false;
    // Set only after success, so a non-null m_data means exactly one ReleaseData is owed to
    // m_file.
    m_file = file;
    m_data = data;
    m_size = static_cast<uint64_t>(size);
    return true;
}

void FileMapping::Release()
{
    if (m_data)
        m_file->ReleaseData();
    m_file = nullptr;
    m_data = nullptr;
    m_size = 0;
}
