/*
 * Fixes HashBuffer to known results and checks that they depend on the bytes and their count but
 * not on the buffer's address, so a change to the algorithm shows up here at once.
 */
#include "tessary/Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

TEST(HashBufferTest, KnownValues)
{
    struct Case
    {
        std::string bytes;
        uint32_t hash;
    };
    // The ramp repeats 0 to 255 four times, giving a long input with every byte value.
    std::string ramp;
    for (int i = 0; i < 1024; ++i)
        ramp += static_cast<char>(i & 0xFF);
    const Case cases[] = {
        {"", 0},
        {"a", 0x03000000u},
        {"abc", 0xDD07FF79u},   // three single bytes
        {"abcd", 0x65646362u},  // one little-endian word
        {"abcde", 0xAEAFB5A9u}, // one word, then one byte
        {ramp, 0xD21C5B08u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HashBuffer(c.bytes.data(), c.bytes.size()), c.hash) << c.bytes.size() << " bytes";
}

TEST(HashBufferTest, IndependentOfAlignment)
{
    const char text[] = "colour profile bytes, 37 long......";
    // The 8 extra bytes leave room to shift the text by up to 7.
    std::vector<unsigned char> buffer(sizeof text + 8);
    const uint32_t expected = HashBuffer(text, sizeof text);
    // The same bytes at shifted addresses must give the hash of the original, so word reads may
    // not assume alignment.
    for (size_t offset = 1; offset < 8; ++offset)
    {
        std::memcpy(buffer.data() + offset, text, sizeof text);
        EXPECT_EQ(HashBuffer(buffer.data() + offset, sizeof text), expected) << offset;
    }
}

TEST(HashBufferTest, SensitiveToContentAndLength)
{
    std::vector<unsigned char> a(4096, 0x5A);
    const uint32_t base = HashBuffer(a.data(), a.size());
    EXPECT_NE(HashBuffer(a.data(), a.size() - 1), base);
    // flipping any single bit of the first word, the middle or the tail changes the hash
    for (size_t at : {size_t(0), size_t(2048), size_t(4095)})
        for (int bit = 0; bit < 8; ++bit)
        {
            a[at] ^= static_cast<unsigned char>(1 << bit);
            EXPECT_NE(HashBuffer(a.data(), a.size()), base) << at << ":" << bit;
            // A second XOR with the same bit restores the byte, so each flip is tested alone
            // against the base.
            a[at] ^= static_cast<unsigned char>(1 << bit);
        }
    // All bytes are zero in both buffers, so their length alone can tell them apart.
    const std::vector<unsigned char> zeros4(4, 0), zeros8(8, 0);
    EXPECT_NE(HashBuffer(zeros4.data(), 4), HashBuffer(zeros8.data(), 8));
}
