// Band size, phase count and positions of a run.
#include "KRibbonSetup.h"

#include "kribbon/KRibbonTables.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{

// Sizes and offsets beyond these would overflow the fixed-point positions.
constexpr double kMaxSourceCoordinate = double(1 << 28);
constexpr int kMaxDestSize = 1 << 21;

} // namespace

// Clears s before the checks and sets geometry.valid last, so a refused run keeps nothing from an
// earlier set-up.
bool MakeKRibbonSetup(const KRibbonParams& params, KRibbonSetup& s)
{
    s = KRibbonSetup();
    const FloatRect& src = params.sourceRect;
    const float sw = src.width, sh = src.height;
    const int dw = params.destRect.width, dh = params.destRect.height;
    const bool finite =
        std::isfinite(src.x) && std::isfinite(src.y) && std::isfinite(sw) && std::isfinite(sh);
    if (!finite || !(sw > 0) || !(sh > 0) || dw < 1 || dh < 1 || dw > kMaxDestSize || dh > kMaxDestSize ||
        params.channels < 1 || params.channels > 4 || std::fabs(src.x) > kMaxSourceCoordinate ||
        std::fabs(src.y) > kMaxSourceCoordinate || sw > kMaxSourceCoordinate || sh > kMaxSourceCoordinate)
        return false;
    s.sourceWidth = sw;
    s.sourceHeight = sh;
    s.destWidth = dw;
    s.destHeight = dh;

    KRibbonGeometry& g = s.geometry;
    // The 32-pixel margin on both sides, rounded up to a multiple of 8: a source 100.5 wide gives
    // 164, then 168.
    int64_t wp = int64_t(sw) + 64;
    if (wp & 7)
        wp = (wp & ~int64_t(7)) + 8;
    g.bandWidth = int(wp);
    // The height ends as a multiple of 8 from 80 to 240. A band 168 wide allows 390 rows, but a
    // source 100 high asks for only 164, which becomes 168.
    uint64_t h = std::min<uint64_t>(262144 / (4 * uint64_t(wp)), uint64_t(std::floor(sh)) + 64);
    if (h <= 75)
        h = 80;
    else if (h > 240)
        h = 240;
    else if (h & 7)
        h = (h & ~uint64_t(7)) + 8;
    g.bandHeight = int(h);

    // About 64 phases per destination pixel, so each one has its own weights.
    const auto factor = [](float scale) { return int64_t(std::min(scale, float(1 << 24))); };
    int64_t l = float(dw) > sw ? factor(64.0f * float(dw) / sw) : 64;
    // From 100 x 100 to 300 x 1300, l starts at 192; 16 * 13 = 208 exceeds it, so l becomes 832,
    // which takes 10 bits and gives 1024 phases.
    if (l < factor(16.0f * float(dh) / sh))
        l = factor(64.0f * float(dh) / sh);
    g.phaseBits = std::min(int(std::bit_width(uint64_t(l))), 14);
    g.reduction = sw > float(dw);
    const int64_t u = int64_t(1) << g.phaseBits;

    s.regionX = int64_t(std::floor(src.x)) - 32;
    s.regionY = int64_t(std::floor(src.y)) - 32;
    s.regionHeight = int64_t(std::floor(double(sh) + 64));
    s.stepShift = g.phaseBits - 4;
    // Pixel centres map to centres, hence the half-pixel terms. Doubling 100 rows from y = 0
    // starts at -0.25; with 256 phases rowStart is -64 and each row advances 128.
    const double y0 = (double(sh / float(dh)) - 1) * 0.5 + double(src.y);
    const double x0 = (double(sw / float(dw)) - 1) * 0.5 + double(src.x);
    s.rowStart = KRibbonNearest(y0 * double(u));
    s.columnStart = KRibbonNearest(x0 * double(u));
    s.rowStep = (KRibbonNearest(sh * float(u)) << s.stepShift) / dh;
    s.columnStep = (KRibbonNearest(sw * float(u)) << s.stepShift) / dw;
    g.valid = true;
    return true;
}
