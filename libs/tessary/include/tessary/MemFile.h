// A stream over memory: a growable byte buffer, or a view of foreign memory.
#pragma once

#include "tessary/IxaFile.h"

class MemFile : public IxaFile
{
public:
    // First capacity of a grown buffer; capacities double from here.
    static constexpr uint64_t kFirstCapacity = 4096;

    // An empty stream without a buffer (open mode kCreated).
    static MemFile* New();
    // A view of size bytes of foreign, writable memory (open mode kReadWrite):
    // writes change that memory in place until the stream must grow, and then
    // work on an owned copy. The memory must outlive the stream.
    static MemFile* New(void* data, uint64_t size);
    // A view of read-only memory (open mode kRead): the first write, or a
    // writable Map, makes an owned copy first, so the memory is never written.
    static MemFile* NewReadOnly(const void* data, uint64_t size);

    IxaFile* Buffered(uint32_t sizeHint) override;
    // Cut to the bytes after the position.
    uint32_t Read(void* buffer, uint32_t n) override;
    // Grows the stream as needed; 0 when memory runs out (nothing changes).
    uint32_t Write(const void* buffer, uint32_t n) override;
    int64_t Tell() override { return static_cast<int64_t>(m_position); }
    int64_t GetSize() override { return static_cast<int64_t>(m_size); }
    // The length becomes the position; true.
    bool Truncate() override;
    // Clamped to 0 ... size; an unknown whence keeps the position.
    int64_t Seek(int64_t offset, int whence) override;
    bool Close() override;
    // The buffer (null while empty). kMapWrite on a read-only view copies first.
    void* Map(int mode) override;
    void Unmap() override {}
    String GetName() const override { return String(); }

    // Sets the length, growing the buffer by the doubling rule; the bytes past
    // the old length are unspecified. False when memory runs out.
    bool SetSize(uint64_t size);
    uint64_t GetCapacity() const { return m_capacity; }
    const uint8_t* GetData() const { return m_data; }
    // Whether Close frees the buffer.
    bool OwnsData() const { return m_owned; }
    // Hands an owned buffer (from std::malloc) to the caller, who frees it
    // with std::free; the stream becomes empty. Null when the buffer is not owned.
    uint8_t* DetachData();

private:
    MemFile(int openMode, uint8_t* data, uint64_t size, bool writable);
    ~MemFile() override;
    // Moves the contents into an owned buffer of at least needed bytes.
    bool Reallocate(uint64_t needed);

    uint8_t* m_data;
    uint64_t m_capacity;
    uint64_t m_size;
    uint64_t m_position = 0;
    bool m_owned = false;
    bool m_writable;
};
