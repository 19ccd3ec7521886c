// Where each sample of an lcms2 pixel-type word lies in a chunky pixel, with
// lcms2's own rules for the swap, swap-first and extra-channel placement.
#pragma once

#include "tessary/PixelFormat.h"

#include <cstdint>
#include <cstring>

class LcmsLayout
{
public:
    explicit LcmsLayout(uint32_t word)
        : m_word(word), m_bytes(lcmsword::Bytes(word)), m_channels(lcmsword::Channels(word)),
          m_extra(lcmsword::Extra(word))
    {
        const bool doSwap = lcmsword::DoSwap(word), swapFirst = lcmsword::SwapFirst(word);
        const bool extraFirst = doSwap != swapFirst;
        const uint32_t base = extraFirst ? m_extra : 0;
        for (uint32_t c = 0; c < m_channels && c < 16; ++c)
        {
            // lcms2 rotates the colour channels left by one for swap-first words
            // without extra channels (KCMY).
            const uint32_t logical = (m_extra == 0 && swapFirst) ? (c + 1) % m_channels : c;
            const uint32_t slot = doSwap ? m_channels - 1 - logical : logical;
            m_colourOffset[c] = (base + slot) * m_bytes;
        }
        for (uint32_t e = 0; e < m_extra; ++e)
            m_extraOffset[e] = (extraFirst ? e : m_channels + e) * m_bytes;
    }

    uint32_t Word() const { return m_word; }
    uint32_t BytesPerSample() const { return m_bytes; }
    uint32_t Channels() const { return m_channels; }
    uint32_t Extra() const { return m_extra; }
    uint32_t PixelBytes() const { return m_bytes * (m_channels + m_extra); }
    bool IsInteger() const { return !lcmsword::Float(m_word) && (m_bytes == 1 || m_bytes == 2); }
    bool Reversed() const { return lcmsword::Flavor(m_word); }

    uint32_t ColourOffset(uint32_t c) const { return m_colourOffset[c]; }
    uint32_t ExtraOffset(uint32_t e) const { return m_extraOffset[e]; }

    // Integer sample widened to 16 bits (8-bit x 257), byte order honoured.
    uint32_t Read16(const uint8_t* pixel, uint32_t offset) const
    {
        if (m_bytes == 1)
            return pixel[offset] * 257u;
        uint16_t v;
        std::memcpy(&v, pixel + offset, 2);
        return lcmsword::Endian16(m_word) ? static_cast<uint16_t>((v >> 8) | (v << 8)) : v;
    }
    // Writes a 16-bit value at this layout's depth (8 bits keep the high byte).
    void Write16(uint8_t* pixel, uint32_t offset, uint32_t v) const
    {
        if (m_bytes == 1)
        {
            pixel[offset] = static_cast<uint8_t>(v >> 8);
            return;
        }
        uint16_t w = static_cast<uint16_t>(v);
        if (lcmsword::Endian16(m_word))
            w = static_cast<uint16_t>((w >> 8) | (w << 8));
        std::memcpy(pixel + offset, &w, 2);
    }
    // Colour sample as ink or light level, min-is-white words inverted.
    uint32_t ReadColour16(const uint8_t* pixel, uint32_t c) const
    {
        const uint32_t v = Read16(pixel, m_colourOffset[c]);
        return Reversed() ? 65535 - v : v;
    }
    void WriteColour16(uint8_t* pixel, uint32_t c, uint32_t v) const
    {
        Write16(pixel, m_colourOffset[c], Reversed() ? 65535 - v : v);
    }

private:
    uint32_t m_word, m_bytes, m_channels, m_extra;
    uint32_t m_colourOffset[16] = {};
    uint32_t m_extraOffset[8] = {};
};
