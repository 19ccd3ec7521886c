// Four-character method ids: 32-bit numbers whose bytes, most significant
// first, spell the id ("lanc" is 0x6C616E63, "nn  " ends in two blanks).
#pragma once

#include <cstdint>
#include <string>

// The id spelled by exactly four characters; a literal of another length does
// not compile.
constexpr uint32_t MakeMethodId(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

// The four characters of an id, most significant byte first (always four
// bytes long, NULs included).
std::string MethodIdToText(uint32_t id);

// The id of a text of exactly four bytes; false (id unchanged) otherwise.
bool MethodIdFromText(const std::string& text, uint32_t& id);

// Ids of the methods and of the default-method preference list.
namespace methodid {
inline constexpr uint32_t kNearest = MakeMethodId("nn  ");
inline constexpr uint32_t kBilinear = MakeMethodId("bili");
inline constexpr uint32_t kHermite = MakeMethodId("hrmt");
inline constexpr uint32_t kBell = MakeMethodId("bell");
inline constexpr uint32_t kMitchell = MakeMethodId("mtch");
inline constexpr uint32_t kCatmullRom = MakeMethodId("ctmr");
inline constexpr uint32_t kBSpline = MakeMethodId("bspl");
inline constexpr uint32_t kBicubic = MakeMethodId("bicu");
inline constexpr uint32_t kLanczos = MakeMethodId("lanc");
inline constexpr uint32_t kKRibbon = MakeMethodId("krbn");
inline constexpr uint32_t kKRibbonXL = MakeMethodId("krxl");
inline constexpr uint32_t kKRibbonMax = MakeMethodId("krmx");
inline constexpr uint32_t kExternal = MakeMethodId("extr");
// Heads the default-method preference list; names no method.
inline constexpr uint32_t kPreferred = MakeMethodId("krx2");
} // namespace methodid
