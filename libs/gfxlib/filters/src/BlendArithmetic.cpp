// Blend modes, packed-pixel blends and the mixing line routines.
#include "filters/BlendArithmetic.h"

#include "BlendChannel.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

using blend::Depth16;
using blend::Depth8;

// Blends lines of 8-bit and 16-bit samples and mixes the result back into the base by a weight.
// Sample lines go through RunMix, which pairs a weight source (opacity, pixel mask or channel
// mask) with MixLine; packed four-channel pixels go through RunPacked and PackedLine. Both look up
// the mode once per line in a table of template instantiations, so the inner loops have no branch
// on the mode. The single-pixel calls are packed lines of length one, and BlendChannel8 and
// BlendChannel16 reach the channel formulas directly, without a weight.
template <typename D> struct MixScale;
template <> struct MixScale<Depth8>
{
    // A weight of 256, not 255, means fully blended, so the division in Mix is an exact shift by
    // 8.
    static constexpr int64_t kFull = 256;
    static constexpr int kShift = 8;
};
template <> struct MixScale<Depth16>
{
    static constexpr int64_t kFull = 65536;
    static constexpr int kShift = 16;
};

// Moves from base towards blended by w / kFull, rounding down. Weight 0 returns base and weight
// kFull returns blended exactly; w must stay within 0..kFull to keep the result between the two.
// At 8 bits, base 100, blended 200 and w 64 give (100 * 192 + 200 * 64) >> 8 = 125.
template <typename D> inline int64_t Mix(int64_t base, int64_t blended, int64_t w)
{
    return (base * (MixScale<D>::kFull - w) + blended * w) >> MixScale<D>::kShift;
}

// Weight sources of the three mixing kinds; i is the pixel, k the sample index
// within the line.
struct OpacityWeight
{
    int64_t o;
    int64_t operator()(int, int) const { return o; }
};
// One mask value per pixel, shared by its colour samples and used as the weight without rescaling.
// An 8-bit mask of 255 is thus a weight of 255 out of 256.
template <typename T> struct PixelMaskWeight
{
    const T* mask;
    int64_t operator()(int i, int) const { return mask[i]; }
};
struct ChannelMaskWeight8
{
    const uint8_t* mask;
    // Stretches 0..255 to 0..256 so that a full mask gives the pure blend: 255 becomes 256, while
    // 0 to 254 keep their value after the division rounds down.
    int64_t operator()(int, int k) const { return mask[k] * 256 / 255; }
};
struct ChannelMaskWeight16
{
    const uint16_t* mask;
    int64_t operator()(int, int k) const
    {
        const int64_t m = mask[k];
        // The 16-bit counterpart without a division: values from 32768 up gain one, so 65535
        // becomes the full weight 65536 and 0 stays 0.
        return m + (m >> 15);
    }
};

template <typename T, typename W>
using MixLineFn = void (*)(int s, int c, bool copyFromBlend, const T* base, const T* blend, T* destination,
                           int count, const W& weight);

// Blends the first c samples of each pixel and copies the remaining s - c unweighted. Each sample
// is read before the same index is written, so destination may be exactly the base or the blend
// buffer.
template <int M, typename D, typename T, typename W>
void MixLine(int s, int c, bool copyFromBlend, const T* base, const T* blend, T* destination, int count,
             const W& weight)
{
    const T* extra = copyFromBlend ? blend : base;
    for (int i = 0; i < count; ++i)
    {
        const int p = i * s;
        for (int j = 0; j < c; ++j)
        {
            const int k = p + j;
            const int64_t a = base[k];
            const int64_t blended = blend::Channel<M, D>(a, blend[k]);
            // Channel returns a value within 0..full, so with a weight in range the mix fits T and
            // the cast loses nothing.
            destination[k] = static_cast<T>(Mix<D>(a, blended, weight(i, k)));
        }
        for (int j = c; j < s; ++j)
            destination[p + j] = extra[p + j];
    }
}

// Entry M holds the loop for mode M, so the mode number is the index into the table.
template <typename D, typename T, typename W, std::size_t... M>
constexpr std::array<MixLineFn<T, W>, sizeof...(M)> MakeMixTable(std::index_sequence<M...>)
{
    return {&MixLine<static_cast<int>(M), D, T, W>...};
}

// The line function of a mode; modes outside the table blend to 0 through
// the Channel fallback instantiated at kBlendModeCount.
template <typename D, typename T, typename W> MixLineFn<T, W> MixFunction(int mode)
{
    static constexpr auto kTable = MakeMixTable<D, T, W>(std::make_index_sequence<kBlendModeCount + 1>());
    return kTable[(mode >= 0 && mode < kBlendModeCount) ? mode : kBlendModeCount];
}

// Clamps c and s to a sane layout: at least one sample, c within 0..s.
inline void Layout(int& s, int& c)
{
    // The order matters: std::clamp needs an upper bound that is not below the lower one, so s is
    // raised to 1 before it limits c. For s = 0 and c = 3 the layout becomes s = 1, c = 1.
    s = std::max(s, 1);
    c = std::clamp(c, 0, s);
}

template <typename D, typename T, typename W>
void RunMix(int s, int c, bool copyFromBlend, const T* base, const T* blend, T* destination, int count, int mode,
            const W& weight)
{
    // An empty or negative count returns before any pointer is used.
    if (count <= 0)
        return;
    Layout(s, c);
    MixFunction<D, T, W>(mode)(s, c, copyFromBlend, base, blend, destination, count, weight);
}

// Packed pixels of four channels of Bits bits in a Word; channels are taken
// by shifts, so no sample pointer aliases the pixel words.
template <int M, typename D, typename Word, int Bits> inline Word PackedBlend(Word base, Word blend)
{
    constexpr Word kMask = (Word(1) << Bits) - 1;
    Word out = 0;
    for (int k = 0; k < 4; ++k)
    {
        const int64_t a = static_cast<int64_t>((base >> (Bits * k)) & kMask);
        const int64_t b = static_cast<int64_t>((blend >> (Bits * k)) & kMask);
        // The widening to Word comes before the shift, so the top channel lands in the highest
        // bits without passing through a signed type. The clamped channel result cannot spill into
        // its neighbour.
        out |= static_cast<Word>(blend::Channel<M, D>(a, b)) << (Bits * k);
    }
    return out;
}

// Mixes the four channels with the same weight, the top one included; o must be within 0..kFull,
// or a channel could overflow into the next.
template <typename D, typename Word, int Bits> inline Word PackedMix(Word base, Word blended, int64_t o)
{
    constexpr Word kMask = (Word(1) << Bits) - 1;
    Word out = 0;
    for (int k = 0; k < 4; ++k)
    {
        const int64_t a = static_cast<int64_t>((base >> (Bits * k)) & kMask);
        const int64_t b = static_cast<int64_t>((blended >> (Bits * k)) & kMask);
        out |= static_cast<Word>(Mix<D>(a, b, o)) << (Bits * k);
    }
    return out;
}

template <typename Word> using PackedLineFn = void (*)(const Word*, const Word*, Word*, int, int64_t);

template <int M, typename D, typename Word, int Bits>
void PackedLine(const Word* base, const Word* blend, Word* destination, int count, int64_t o)
{
    // At full weight Mix would return the blended value unchanged, so this loop skips it and gives
    // the same pixels.
    if (o >= MixScale<D>::kFull)
    {
        for (int i = 0; i < count; ++i)
            destination[i] = PackedBlend<M, D, Word, Bits>(base[i], blend[i]);
        return;
    }
    for (int i = 0; i < count; ++i)
        destination[i] = PackedMix<D, Word, Bits>(base[i], PackedBlend<M, D, Word, Bits>(base[i], blend[i]), o);
}

template <typename D, typename Word, int Bits, std::size_t... M>
constexpr std::array<PackedLineFn<Word>, sizeof...(M)> MakePackedTable(std::index_sequence<M...>)
{
    return {&PackedLine<static_cast<int>(M), D, Word, Bits>...};
}

// Limits the opacity to the depth's own scale, so 300 at 8 bits acts as 256, and runs the mode's
// loop over the line.
template <typename D, typename Word, int Bits>
void RunPacked(const Word* base, const Word* blend, Word* destination, int count, int mode, int opacity)
{
    if (count <= 0)
        return;
    const int64_t o = std::clamp<int64_t>(opacity, 0, MixScale<D>::kFull);
    // With no opacity the mode cannot affect the result, so the base is copied as it is. memmove
    // allows the two buffers to overlap, and nothing is copied when they are the same.
    if (o == 0)
    {
        if (destination != base)
            std::memmove(destination, base, sizeof(Word) * static_cast<std::size_t>(count));
        return;
    }
    static constexpr auto kTable =
        MakePackedTable<D, Word, Bits>(std::make_index_sequence<kBlendModeCount + 1>());
    kTable[(mode >= 0 && mode < kBlendModeCount) ? mode : kBlendModeCount](base, blend, destination, count, o);
}

// Looks up one sample's formula by mode; a mode outside the table gives 0. It does not limit a and
// b, so callers must pass values within the depth's range.
template <typename D, std::size_t... M> int ChannelByMode(int64_t a, int64_t b, int mode, std::index_sequence<M...>)
{
    using Fn = int64_t (*)(int64_t, int64_t);
    static constexpr Fn kTable[] = {&blend::Channel<static_cast<int>(M), D>...};
    return static_cast<int>(kTable[(mode >= 0 && mode < kBlendModeCount) ? mode : kBlendModeCount](a, b));
}

} // namespace

int BlendChannel8(int a, int b, int mode)
{
    // The clamps also keep the Gamma look-up inside its table, whose index b * 256 + a reaches at
    // most 65535.
    return ChannelByMode<Depth8>(std::clamp(a, 0, 255), std::clamp(b, 0, 255), mode,
                                 std::make_index_sequence<kBlendModeCount + 1>());
}

int BlendChannel16(int a, int b, int mode)
{
    return ChannelByMode<Depth16>(std::clamp(a, 0, 65535), std::clamp(b, 0, 65535), mode,
                                  std::make_index_sequence<kBlendModeCount + 1>());
}

uint32_t BlendPixelARGB32(uint32_t base, uint32_t blend, int mode)
{
    uint32_t out = base;
    // A line of one pixel at full opacity, so the result is the plain blend, with the top byte
    // treated like the other three.
    BlendLineOpacityARGB32(&base, &blend, &out, 1, mode, 256);
    return out;
}

uint64_t BlendPixelARGB64(uint64_t base, uint64_t blend, int mode)
{
    uint64_t out = base;
    BlendLineOpacityARGB64(&base, &blend, &out, 1, mode, 65536);
    return out;
}

// Opacity runs from 0 to 256. The mode's formula is applied to the four bytes alike, whatever each
// one holds.
void BlendLineOpacityARGB32(const uint32_t* base, const uint32_t* blend, uint32_t* destination, int count,
                            int mode, int opacity)
{
    RunPacked<Depth8, uint32_t, 8>(base, blend, destination, count, mode, opacity);
}

// Same as the 32-bit version, but opacity runs from 0 to 65536, so a caller holding the 8-bit
// scale must multiply by 256.
void BlendLineOpacityARGB64(const uint64_t* base, const uint64_t* blend, uint64_t* destination, int count,
                            int mode, int opacity)
{
    RunPacked<Depth16, uint64_t, 16>(base, blend, destination, count, mode, opacity);
}

void BlendLineOpacity8(int s, int c, bool copyFromBlend, const uint8_t* base, const uint8_t* blend,
                       uint8_t* destination, int count, int mode, int opacity)
{
    // Mix relies on the weight being in range, so opacity is limited here, once for the line.
    RunMix<Depth8>(s, c, copyFromBlend, base, blend, destination, count, mode,
                   OpacityWeight{std::clamp<int64_t>(opacity, 0, 256)});
}

void BlendLineOpacity16(int s, int c, bool copyFromBlend, const uint16_t* base, const uint16_t* blend,
                        uint16_t* destination, int count, int mode, int opacity)
{
    RunMix<Depth16>(s, c, copyFromBlend, base, blend, destination, count, mode,
                    OpacityWeight{std::clamp<int64_t>(opacity, 0, 65536)});
}

// mask needs count values, one for each pixel, whatever s is.
void BlendLineMasked8(int s, int c, bool copyFromBlend, const uint8_t* base, const uint8_t* blend,
                      uint8_t* destination, int count, int mode, const uint8_t* mask)
{
    RunMix<Depth8>(s, c, copyFromBlend, base, blend, destination, count, mode, PixelMaskWeight<uint8_t>{mask});
}

void BlendLineMasked16(int s, int c, bool copyFromBlend, const uint16_t* base, const uint16_t* blend,
                       uint16_t* destination, int count, int mode, const uint16_t* mask)
{
    RunMix<Depth16>(s, c, copyFromBlend, base, blend, destination, count, mode, PixelMaskWeight<uint16_t>{mask});
}

// mask is laid out like the pixel lines, with s samples per pixel; the entries at non-colour
// positions are skipped over but not used.
void BlendLineChannelMask8(int s, int c, bool copyFromBlend, const uint8_t* base, const uint8_t* blend,
                           uint8_t* destination, int count, int mode, const uint8_t* mask)
{
    RunMix<Depth8>(s, c, copyFromBlend, base, blend, destination, count, mode, ChannelMaskWeight8{mask});
}

void BlendLineChannelMask16(int s, int c, bool copyFromBlend, const uint16_t* base, const uint16_t* blend,
                            uint16_t* destination, int count, int mode, const uint16_t* mask)
{
    RunMix<Depth16>(s, c, copyFromBlend, base, blend, destination, count, mode, ChannelMaskWeight16{mask});
}
