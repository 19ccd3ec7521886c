/*
 * Checks the Base64 decoder on short hand-worked texts, on targets that are too small or null, and
 * on a long text encoded by the test itself. The raw decoder is judged by the count it returns and
 * the bytes it wrote, the string form by the text up to its first NUL.
 */
#include "tessary/Base64.h"

#include "StringPrint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct Base64Case
{
    const char* text;
    std::vector<uint8_t> bytes;
};

TEST(Base64Test, DecodesUntilTheFirstCharacterOutsideTheAlphabet)
{
    const Base64Case cases[] = {
        {"", {}},
        {nullptr, {}},
        {"QQ==", {0x41}},
        {"QUI=", {0x41, 0x42}},
        {"QUJD", {0x41, 0x42, 0x43}},
        {"QU*D", {0x41}},            // stops after the first byte
        {"Q", {}},                   // one character writes nothing
        {"QUJDRA", {0x41, 0x42, 0x43, 0x44}},
        {"QUJD\nRA==", {0x41, 0x42, 0x43}}, // a line break ends it too
        {"+/+/", {0xFB, 0xFF, 0xBF}},
        {"AAE=", {0x00, 0x01}},
        {"////", {0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        uint8_t out[16] = {};
        const uint64_t n = Base64DecodeTo(c.text, out, sizeof out);
        // Building the vector from n bytes checks the count and the contents at once.
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes);
    }
}

TEST(Base64Test, NeverWritesPastTheTarget)
{
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // The text holds six bytes; only A and B fit, so the third must keep its 0xEE although it
    // belongs to the same group of four characters.
    EXPECT_EQ(Base64DecodeTo("QUJDREVG", out, 2), 2u);
    EXPECT_EQ(out[0], 0x41);
    EXPECT_EQ(out[1], 0x42);
    EXPECT_EQ(out[2], 0xEE);
    EXPECT_EQ(Base64DecodeTo("QUJD", out, 0), 0u);
    EXPECT_EQ(Base64DecodeTo("QUJD", nullptr, 10), 0u);
}

TEST(Base64Test, DecodeToString)
{
    EXPECT_EQ(Base64Decode("QUJD"), "ABC");
    EXPECT_EQ(Base64Decode("QQ=="), "A");
    EXPECT_EQ(Base64Decode(""), "");
    EXPECT_EQ(Base64Decode("QUJDAEVG"), "ABC"); // a decoded NUL ends the text
    // a long UTF-8 text, as the update information arrives
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e aus Halvorn! 0123456789 " + std::string(300, 'x');
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (size_t i = 0; i < text.size(); i += 3)
    {
        uint32_t v = 0;
        const size_t n = std::min<size_t>(3, text.size() - i);
        for (size_t k = 0; k < 3; ++k)
            v = v << 8 | (k < n ? static_cast<uint8_t>(text[i + k]) : 0);
        // A last group of n bytes gives n + 1 characters and fills up with '='. The text has 332
        // bytes, so two are left over and one '=' is added.
        for (size_t k = 0; k < 4; ++k)
            encoded += k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    EXPECT_EQ(Base64Decode(encoded.c_str()), text.c_str());
}
