// Streams that write entries of a packed data file.
#include "DataMemFile.h"

#include "tessary/DataFileSys.h"
#include "tessary/MemFile.h"

// Keeps a reference to fileSys, which must outlive the stream because Close stores into it.
DataMemFile::DataMemFile(DataFileSys& fileSys, const char* name, MemFile* inner)
    : IxaFile(kDataEntry), m_inner(inner), m_fileSys(fileSys), m_name(name)
{
}

DataMemFile::~DataMemFile()
{
    m_inner->CloseFile();
}

// The contents are already in memory, so no buffer is put in front.
IxaFile* DataMemFile::Buffered(uint32_t)
{
    return this;
}

uint32_t DataMemFile::Read(void* buffer, uint32_t n)
{
    return m_inner->Read(buffer, n);
}

uint32_t DataMemFile::Write(const void* buffer, uint32_t n)
{
    return m_inner->Write(buffer, n);
}

int64_t DataMemFile::Tell()
{
    return m_inner->Tell();
}

int64_t DataMemFile::GetSize()
{
    return m_inner->GetSize();
}

int64_t DataMemFile::Seek(int64_t offset, int whence)
{
    return m_inner->Seek(offset, whence);
}

bool DataMemFile::Close()
{
    // Storing comes first, as StoreEntry may take over the inner stream's buffer. The object is
    // gone after the delete, so the result waits in a local.
    const bool stored = m_fileSys.StoreEntry(m_name, *m_inner);
    delete this;
    return stored;
}

void* DataMemFile::Map(int mode)
{
    return m_inner->AcquireData(mode);
}

void DataMemFile::Unmap()
{
    m_inner->ReleaseData();
}
