// Premultiplying and dividing back rows of 8- or 16-bit samples.
#include "StraightAlpha.h"

#include <algorithm>
#include <cstring>

namespace {

// Converts rows between straight and premultiplied alpha in integer arithmetic. The two row
// functions pick the sample type from the byte count, and a count other than 1 is treated as
// 16-bit. The forward pass leaves its input untouched and returns either that row or the scratch
// buffer, while the way back works in place.
template <class T> constexpr uint32_t kFull = sizeof(T) == 1 ? 255u : 65535u;

template <class T> bool AllOpaque(const T* p, int64_t pixels, int samples, int alpha)
{
    for (int64_t i = 0; i < pixels; ++i)
        if (p[i * samples + alpha] != kFull<T>)
            return false;
    return true;
}

template <class T>
const void* Premultiply(const void* row, int64_t pixels, int samples, int alpha, std::vector<uint8_t>& scratch)
{
    const T* in = static_cast<const T*>(row);
    if (AllOpaque(in, pixels, samples, alpha))
        return row;
    // The result lives in scratch, so the returned pointer holds only until the vector is resized
    // or destroyed.
    scratch.resize(size_t(pixels) * samples * sizeof(T));
    T* out = reinterpret_cast<T*>(scratch.data());
    for (int64_t i = 0; i < pixels; ++i, in += samples, out += samples)
    {
        const uint64_t a = in[alpha];
        for (int k = 0; k < samples; ++k)
            out[k] = k == alpha ? in[k] : static_cast<T>((in[k] * a + kFull<T> / 2) / kFull<T>);
    }
    return scratch.data();
}

template <class T> void Unpremultiply(void* row, int64_t pixels, int samples, int alpha)
{
    T* p = static_cast<T*>(row);
    for (int64_t i = 0; i < pixels; ++i, p += samples)
    {
        const uint64_t a = p[alpha];
        if (a == kFull<T>)
            continue;
        // A colour above its alpha would pass full scale: 8-bit 200 at alpha 100 gives (51000 +
        // 50) / 100 = 510, cut to 255. Testing for alpha 0 avoids a division by zero.
        for (int k = 0; k < samples; ++k)
            if (k != alpha)
                p[k] = a == 0 ? 0 : static_cast<T>(std::min<uint64_t>(kFull<T>, (p[k] * kFull<T> + a / 2) / a));
    }
}

} // namespace

const void* PremultiplyRow(const void* row, int64_t pixels, int samples, int alpha, int bytesPerSample,
                           std::vector<uint8_t>& scratch)
{
    return bytesPerSample == 1 ? Premultiply<uint8_t>(row, pixels, samples, alpha, scratch)
                               : Premultiply<uint16_t>(row, pixels, samples, alpha, scratch);
}

void UnpremultiplyRow(void* row, int64_t pixels, int samples, int alpha, int bytesPerSample)
{
    if (bytesPerSample == 1)
        Unpremultiply<uint8_t>(row, pixels, samples, alpha);
    else
        Unpremultiply<uint16_t>(row, pixels, samples, alpha);
}
