// The probe that plans a sample move, and the moves.
#include "jobs/SampleShuffle.h"

#include "tessary/ConvertPixelRow.h"

#include <cstring>

namespace
{

// Bytes per sample of an integer layout of 8 or 16 bits whose pixel is a
// whole number of samples; 0 otherwise.
int SampleBytes(const PixelFormat& format)
{
    // Returning 0 is how a format drops out: Plan then gives up, and Convert takes the
    // ConvertPixelRow path.
    if (!format.IsValid() || format.IsPaletted() || format.IsFloat())
        return 0;
    const int bits = format.GetBitsPerSample();
    if (bits != 8 && bits != 16)
        return 0;
    const int bytes = bits / 8;
    const int pixel = format.GetBytesPerPixel();
    // With 16-bit samples a 3-byte pixel fails here, since 3 % 2 is 1; the last test also refuses
    // a pixel with bits left over in its bytes.
    return pixel > 0 && pixel % bytes == 0 && pixel * 8 == format.GetBitsPerPixel() ? bytes : 0;
}

// The 8-bit level of sample i of probe pixel k: distinct within a pixel,
// never 0 or 255, and in another order in each probe.
uint32_t ProbeLevel(int k, int i)
{
    // Slots 0 to 5 get 16, 53, 90, 127, 164, 201 in probe 0 and the reverse in probe 1. As i never
    // equals 5 - i, no slot has the same level twice. An i above 5 would break the range.
    return 16u + 37u * uint32_t(k == 0 ? i : 5 - i);
}

uint32_t ReadSample(const uint8_t* p, int bytes)
{
    if (bytes == 1)
        return *p;
    // Copied bytewise because p need not be aligned for a 16-bit read.
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void WriteSample(uint8_t* p, int bytes, uint32_t v)
{
    if (bytes == 1)
    {
        *p = uint8_t(v);
        return;
    }
    const uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
}

// Slot j of each destination pixel takes source slot map[j]; a source slot may be used several
// times or not at all.
template <typename From, typename To, typename Move>
void MoveSamples(const void* src, void* dst, int64_t count, int fromSlots, const std::vector<int>& map,
                 Move move)
{
    const auto* in = static_cast<const From*>(src);
    auto* out = static_cast<To*>(dst);
    const size_t toSlots = map.size();
    if (toSlots == 3 && fromSlots == 3)
    {
        const int a = map[0], b = map[1], c = map[2];
        for (int64_t i = 0; i < count; ++i, in += 3, out += 3)
        {
            // All three samples are read before the first write, so a swap such as 2, 1, 0 also
            // holds when in and out are the same pixel.
            const From s0 = in[a], s1 = in[b], s2 = in[c];
            out[0] = move(s0);
            out[1] = move(s1);
            out[2] = move(s2);
        }
        return;
    }
    for (int64_t i = 0; i < count; ++i, in += fromSlots, out += toSlots)
        for (size_t j = 0; j < toSlots; ++j)
            out[j] = move(in[map[j]]);
}

} // namespace

// Learns the move by converting one-pixel probes and looking up where each level landed. On false
// the map stays empty.
bool SampleShuffle::Plan(const PixelFormat& from, const PixelFormat& to)
{
    m_map.clear();
    m_identity = false;
    m_fromBytes = SampleBytes(from);
    m_toBytes = SampleBytes(to);
    if (!m_fromBytes || !m_toBytes)
        return false;
    m_fromSlots = from.GetBytesPerPixel() / m_fromBytes;
    const int toSlots = to.GetBytesPerPixel() / m_toBytes;
    // Six slots of two bytes fill the 12-byte probe buffers, and ProbeLevel has six levels.
    if (m_fromSlots > 6 || toSlots > 6)
        return false;

    // Two probes with the levels in other orders, so that no mixture of
    // samples can pass for one of them by chance.
    std::vector<int> map(size_t(toSlots), -1);
    for (int k = 0; k < 2; ++k)
    {
        // Times 257 repeats the byte: 53 becomes 13621, 0x3535. The expected level can thus be
        // stated in either sample size.
        const auto level = [&](int i, int bytes)
        { return bytes == 1 ? ProbeLevel(k, i) : ProbeLevel(k, i) * 257u; };
        uint8_t probe[12] = {};
        for (int i = 0; i < m_fromSlots; ++i)
            WriteSample(probe + i * m_fromBytes, m_fromBytes, level(i, m_fromBytes));
        uint8_t result[12] = {};
        if (!ConvertPixelRow(from, probe, result, to, false, 1, true, false))
            return false;
        for (int j = 0; j < toSlots; ++j)
        {
            const uint32_t v = ReadSample(result + j * m_toBytes, m_toBytes);
            int source = -1;
            for (int i = 0; i < m_fromSlots && source < 0; ++i)
                if (v == level(i, m_toBytes))
                    source = i;
            // A slot filled with a constant fails: 0 and 255 match no level, and a constant 53
            // would be slot 1 in probe 0 but slot 4 in probe 1.
            if (source < 0 || (k > 0 && source != map[size_t(j)]))
                return false;
            map[size_t(j)] = source;
        }
    }
    m_map = std::move(map);
    // Equal slot counts matter: map 0, 1, 2 from four slots drops a sample and cannot be one block
    // copy.
    m_identity = m_fromBytes == m_toBytes && m_fromSlots == toSlots;
    for (int j = 0; j < toSlots && m_identity; ++j)
        m_identity = m_map[size_t(j)] == j;
    return true;
}

void SampleShuffle::Apply(const void* src, void* dst, int64_t count) const
{
    if (count <= 0 || m_map.empty())
        return;
    if (m_identity)
    {
        std::memcpy(dst, src, size_t(count) * m_map.size() * size_t(m_toBytes));
        return;
    }
    // Widening takes 255 to 65535; narrowing keeps the high byte, which undoes it exactly.
    if (m_fromBytes == 1 && m_toBytes == 2)
        MoveSamples<uint8_t, uint16_t>(src, dst, count, m_fromSlots, m_map,
                                       [](uint8_t v) { return uint16_t(v * 257u); });
    else if (m_fromBytes == 2 && m_toBytes == 1)
        MoveSamples<uint16_t, uint8_t>(src, dst, count, m_fromSlots, m_map,
                                       [](uint16_t v) { return uint8_t(v >> 8); });
    else if (m_fromBytes == 2)
        MoveSamples<uint16_t, uint16_t>(src, dst, count, m_fromSlots, m_map, [](uint16_t v) { return v; });
    else
        MoveSamples<uint8_t, uint8_t>(src, dst, count, m_fromSlots, m_map, [](uint8_t v) { return v; });
}

void PixelRunConverter::Convert(const PixelFormat& from, const void* in, const PixelFormat& to, void* out,
                                int64_t count, bool keepDestAlpha)
{
    if (count <= 0)
        return;
    // The plan is kept for the last format pair, a failed one too, so repeated runs do not probe
    // again. This changes members, so threads must not share a converter unguarded.
    if (!m_planned || from != m_from || to != m_to)
    {
        m_shuffle.Plan(from, to);
        m_from = from;
        m_to = to;
        m_planned = true;
    }
    if (m_shuffle.IsPlanned())
        m_shuffle.Apply(in, out, count);
    else
        ConvertPixelRow(from, in, out, to, keepDestAlpha, count, true, false);
}
