// Packed data files written byte by byte, for tests that need archives the
// library would never write (damaged ones) or that pin the format.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace amtest
{

// Four bytes, little-endian.
inline std::string Word(uint32_t value)
{
    const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                           static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
    return std::string(bytes, 4);
}

// One directory record.
inline std::string Record(const std::string& name, uint32_t offset, uint32_t size, uint32_t flag = 0)
{
    return name + std::string(1, '\0') + Word(offset) + Word(size) + Word(flag);
}

struct Entry
{
    std::string name;
    std::string data;
};

// A well-formed archive holding the entries in order.
inline std::string Archive(const std::vector<Entry>& entries)
{
    uint32_t directoryLength = 0;
    for (const Entry& e : entries)
        directoryLength += static_cast<uint32_t>(e.name.size() + 1 + 12);
    std::string directory, data;
    for (const Entry& e : entries)
    {
        directory += Record(e.name, directoryLength + static_cast<uint32_t>(data.size()),
                            static_cast<uint32_t>(e.data.size()));
        data += e.data;
    }
    return Word(directoryLength) + directory + data;
}

// The bytes in a heap block of exactly their length, so that AddressSanitizer
// reports a read even one byte past the end.
struct ExactBlock
{
    explicit ExactBlock(const std::string& bytes) : size(bytes.size()), data(new uint8_t[bytes.size()])
    {
        if (size)
            std::memcpy(data.get(), bytes.data(), size);
    }
    uint64_t size;
    std::unique_ptr<uint8_t[]> data;
};

} // namespace amtest
