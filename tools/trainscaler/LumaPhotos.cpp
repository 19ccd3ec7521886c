// Reading the training photographs: image files through the codecs, and the
// two array files of the numerical library package.
#include "LumaPhotos.h"

#include "formats/DecodeImage.h"
#include "formats/RegisterImageCodecs.h"
#include "tessary/IxaImage.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace
{

// Expects channels from 0 to 65535. The weights add up to 1, so full white gives 1.
double Luma(double r, double g, double b)
{
    return (0.299 * r + 0.587 * g + 0.114 * b) / 65535;
}

bool FromRgb8(const uint8_t* rgb, int width, int height, LumaPlane& plane)
{
    plane.width = width;
    plane.height = height;
    plane.values.resize(size_t(width) * height);
    // The factor 257 stretches a byte over the 16-bit range Luma expects: 255 * 257 = 65535.
    for (size_t i = 0; i < plane.values.size(); ++i)
        plane.values[i] = Luma(rgb[3 * i] * 257.0, rgb[3 * i + 1] * 257.0, rgb[3 * i + 2] * 257.0);
    return true;
}

// The raw 768 x 1024 x 3 array packed with bzip2.
bool ReadBzipArray(const std::vector<char>& bytes, LumaPlane& plane, std::string& error)
{
    constexpr int kWidth = 1024, kHeight = 768;
    // The spare byte exposes data that is too long: just 2359296 unpacked bytes are accepted,
    // while a longer array fills the buffer or fails with an error status.
    std::vector<char> raw(size_t(kWidth) * kHeight * 3 + 1);
    unsigned int size = unsigned(raw.size());
    const int status = BZ2_bzBuffToBuffDecompress(raw.data(), &size, const_cast<char*>(bytes.data()),
                                                  unsigned(bytes.size()), 0, 0);
    if (status != BZ_OK || size != raw.size() - 1)
    {
        error = "not a packed 1024 x 768 RGB array";
        return false;
    }
    return FromRgb8(reinterpret_cast<const uint8_t*>(raw.data()), kWidth, kHeight, plane);
}

// A pickle (protocol 2) of a list of equally long lists of small ints: only
// the opcodes such a file holds are understood.
bool ReadPickledRows(const std::vector<char>& bytes, LumaPlane& plane, std::string& error)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* end = p + bytes.size();
    std::vector<std::vector<int>> rows;
    // Tracks list nesting without a real pickle stack: 1 is inside the outer list, 2 inside a row.
    // The second list opened starts the first row, appending drops back to 1, and the next list
    // raises it to 2 again for a new row.
    int depth = 0;
    auto fail = [&](const char* why)
    {
        error = why;
        return false;
    };
    while (p < end)
    {
        const uint8_t op = *p++;
        // Compares the remaining length before moving, so p never passes end.
        auto skip = [&](int n) { return end - p >= n ? (p += n, true) : false; };
        switch (op)
        {
        case 0x80: // PROTO
        case 'q':  // BINPUT
            // The operand is skipped unread: memo numbers are not needed, because opcodes that
            // fetch from the memo are refused below.
            if (!skip(1))
                return fail("cut pickle");
            break;
        case 'r': // LONG_BINPUT
            if (!skip(4))
                return fail("cut pickle");
            break;
        case ']': // EMPTY_LIST
            if (++depth == 2)
                rows.emplace_back();
            break;
        case '(': // MARK
        case 'a': // APPEND
        case 'e': // APPENDS
            if (op != '(' && depth == 2)
                depth = 1; // a row is complete once appended to the outer list
            break;
        case 'K': // BININT1
            if (rows.empty() || p >= end)
                return fail("value outside a row");
            rows.back().push_back(*p++);
            break;
        case 'M': // BININT2
            if (rows.empty() || end - p < 2)
                return fail("value outside a row");
            // Low byte first: the bytes 0x2C and 0x01 give 44 + 256 = 300.
            rows.back().push_back(p[0] | p[1] << 8);
            p += 2;
            break;
        case '.': // STOP
            // Ends the loop; bytes after the stop mark are ignored.
            p = end;
            break;
        default:
            return fail("unexpected pickle opcode");
        }
    }
    if (rows.empty() || rows[0].empty())
        return fail("no rows");
    plane.width = int(rows[0].size());
    plane.height = int(rows.size());
    plane.values.clear();
    for (const auto& row : rows)
    {
        // The first row sets the width the others must match. By then plane may be partly filled,
        // so its content counts only when the result is true.
        if (int(row.size()) != plane.width)
            return fail("rows of unequal length");
        // The numbers are taken as luminance directly, without Luma. Values above 255 are cut off,
        // so 300 becomes 1.0.
        for (int v : row)
            plane.values.push_back(std::min(v, 255) / 255.0);
    }
    return true;
}

} // namespace

double LumaPlane::Clamped(int x, int y) const
{
    // Repeats the edge pixels outside the plane: at width 10, column -3 reads column 0 and column
    // 12 reads column 9. The plane must have at least one pixel, since the upper limit may not lie
    // below the lower one.
    return At(std::clamp(x, 0, width - 1), std::clamp(y, 0, height - 1));
}

// Picks the reader by the leading bytes, not by the file name, and passes whatever is neither of
// the two array formats to the image codecs.
bool ReadLumaPhoto(const std::string& path, LumaPlane& plane, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A file that could not be opened yields no bytes and ends here as well. The minimum length
    // also covers the signature comparisons below.
    if (bytes.size() < 4)
    {
        error = "cannot read the file";
        return false;
    }
    if (std::memcmp(bytes.data(), "BZh", 3) == 0)
        return ReadBzipArray(bytes, plane, error);
    // The cast is needed where char is signed, as the byte would otherwise compare as -128. The
    // value is the protocol opcode at the start of the pickle.
    if (uint8_t(bytes[0]) == 0x80)
        return ReadPickledRows(bytes, plane, error);
    // A static local runs the registration once, on the first file that needs a codec; the comma
    // expression supplies its value.
    static const bool registered = (RegisterImageCodecs(), true);
    (void)registered;
    std::unique_ptr<IxaImage> image(DecodeImageFromMemory(bytes.data(), bytes.size(), PixelFormat(PF_RGB48)));
    if (!image)
    {
        error = "no codec reads the file";
        return false;
    }
    plane.width = image->GetWidth();
    plane.height = image->GetHeight();
    plane.values.resize(size_t(plane.width) * plane.height);
    for (int y = 0; y < plane.height; ++y)
    {
        // The format requested above gives three 16-bit channels per pixel, already in Luma's
        // range, so no factor 257 is applied here.
        const auto* row = reinterpret_cast<const uint16_t*>(image->GetRow(y));
        for (int x = 0; x < plane.width; ++x)
            plane.values[size_t(y) * plane.width + x] = Luma(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
    }
    return true;
}

// Each result pixel is the mean of a 2 x 2 box. An odd last column or row is dropped, so 5 x 4
// becomes 2 x 2, and the box stays inside the plane without clamping. A side of 1 gives an empty
// plane.
LumaPlane HalveByBoxes(const LumaPlane& plane)
{
    LumaPlane half;
    half.width = plane.width / 2;
    half.height = plane.height / 2;
    half.values.resize(size_t(half.width) * half.height);
    for (int y = 0; y < half.height; ++y)
        for (int x = 0; x < half.width; ++x)
            half.values[size_t(y) * half.width + x] =
                (plane.At(2 * x, 2 * y) + plane.At(2 * x + 1, 2 * y) + plane.At(2 * x, 2 * y + 1) +
                 plane.At(2 * x + 1, 2 * y + 1)) /
                4;
    return half;
}
