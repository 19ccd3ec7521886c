// libpng behind PngReader and PngWriter. Library errors end in ErrorFn, which
// jumps back to the setjmp of the operation that called into libpng; no C++
// object with a destructor lives in those frames, and no jump leaves this file.
#include "png/PngLib.h"

#include "tessary/IxaFile.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// Wraps libpng so that its error jumps become false results. PngReader and PngWriter each keep a
// State on the heap that holds the libpng objects and a Messages record; libpng gets pointers to
// both and passes them back to the callbacks. Reading goes ReadInfo, SetTransforms, then ReadImage
// or ReadRow; writing goes Begin, WriteRow for each row, then Finish. Each operation that can jump
// sets its own setjmp first, since a jump into a function that has already returned is undefined.
struct Messages
{
    LibraryMessageFn message = nullptr;
    void* context = nullptr;
    char text[256] = {};
    bool reportErrors = false;
    bool warned = false;
};

// Copies the text, cut to 255 characters, before jumping, so LastError can still give it
// afterwards. It must not return, because libpng does not expect to go on after an error. Only the
// writer sets reportErrors; the decoder reports LastError itself, and a reader that did so too
// would show the error twice.
[[noreturn]] void ErrorFn(png_structp png, png_const_charp text)
{
    auto* m = static_cast<Messages*>(png_get_error_ptr(png));
    std::snprintf(m->text, sizeof m->text, "%s", text ? text : "");
    if (m->reportErrors && m->message)
        m->message(m->context, -2, m->text);
    png_longjmp(png, 1);
}

// The first warning of an image goes to the sink; nothing reaches stderr.
void WarningFn(png_structp png, png_const_charp text)
{
    auto* m = static_cast<Messages*>(png_get_error_ptr(png));
    if (m->warned || !m->message)
        return;
    m->warned = true;
    m->message(m->context, 1, text ? text : "");
}

// The info object of png, made on first need; false when either is missing.
bool WithInfo(png_structp png, png_infop& info)
{
    if (png && !info)
        info = png_create_info_struct(png);
    return png && info;
}

// The order of these calls does not matter: they only register requests, and libpng applies them
// in its own fixed order.
void ApplyTransforms(png_structp png, unsigned t)
{
    if (t & kPngPaletteToRgb)
        png_set_palette_to_rgb(png);
    if (t & kPngTrnsToAlpha)
        png_set_tRNS_to_alpha(png);
    if (t & kPngStripAlpha)
        png_set_strip_alpha(png);
    if (t & kPngPackSwap)
        png_set_packswap(png);
    if (t & kPngBgr)
        png_set_bgr(png);
    if (t & kPngSwap)
        png_set_swap(png);
}

} // namespace

// ---- reading ----------------------------------------------------------------

bool IsPngSignature(const uint8_t* bytes)
{
    return png_sig_cmp(bytes, 0, 8) == 0;
}

// libpng holds the addresses of this object and of its messages, so it must stay at one place in
// memory while png exists. The row pointers live here rather than in ReadImage because a jump
// would skip a local vector's destructor.
struct PngReader::State
{
    Messages messages;
    IxaFile* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows; // row pointers of a whole-image read
};

namespace
{

// libpng needs exactly length bytes, so short reads are continued: 8192 wanted and 5000 received
// leaves 3192 for the next turn. Each request is capped at 1 << 30 to fit the 32-bit count. A read
// of 0 bytes ends in png_error, which does not return.
void ReadFn(png_structp png, png_bytep data, size_t length)
{
    auto* s = static_cast<PngReader::State*>(png_get_io_ptr(png));
    size_t done = 0;
    while (done < length)
    {
        const uint32_t want = static_cast<uint32_t>(std::min<size_t>(length - done, 1u << 30));
        const uint32_t got = s->file->Read(data + done, want);
        if (got == 0)
            png_error(png, s->file->IsEof() ? "File truncated" : "Read Error");
        done += got;
    }
}

} // namespace

PngReader::PngReader(IxaFile& file, LibraryMessageFn message, void* context)
    : m_state(std::make_unique<State>())
{
    m_state->messages.message = message;
    m_state->messages.context = context;
    m_state->file = &file;
}

PngReader::~PngReader()
{
    State& s = *m_state;
    if (s.png)
        png_destroy_read_struct(&s.png, s.info ? &s.info : nullptr, nullptr);
}

bool PngReader::ReadInfo()
{
    State& s = *m_state;
    if (!s.png)
        s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.messages, ErrorFn, WarningFn);
    if (!WithInfo(s.png, s.info))
        return false;
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    // The caller has already consumed the signature; without this call libpng would look for it in
    // the bytes of the first chunk.
    png_set_sig_bytes(s.png, 8);
    png_set_read_fn(s.png, &s, ReadFn);
    png_read_info(s.png, s.info);
    return true;
}

uint32_t PngReader::Width() const
{
    return png_get_image_width(m_state->png, m_state->info);
}

uint32_t PngReader::Height() const
{
    return png_get_image_height(m_state->png, m_state->info);
}

int PngReader::BitDepth() const
{
    return png_get_bit_depth(m_state->png, m_state->info);
}

int PngReader::ColorType() const
{
    return png_get_color_type(m_state->png, m_state->info);
}

bool PngReader::IsInterlaced() const
{
    return png_get_interlace_type(m_state->png, m_state->info) != PNG_INTERLACE_NONE;
}

// For a palette, count is the number of alpha entries; for grey or RGB, libpng gives 1 and a
// single transparent colour.
bool PngReader::HasTransparency() const
{
    png_bytep alpha = nullptr;
    int count = 0;
    png_color_16p colour = nullptr;
    return png_get_tRNS(m_state->png, m_state->info, &alpha, &count, &colour) != 0 && count > 0;
}

bool PngReader::GetPhysicalSize(uint32_t& x, uint32_t& y, int& unit) const
{
    png_uint_32 px = 0, py = 0;
    int u = 0;
    if (!png_get_pHYs(m_state->png, m_state->info, &px, &py, &u))
        return false;
    x = px;
    y = py;
    unit = u;
    return true;
}

bool PngReader::GetIccProfile(std::vector<uint8_t>& profile, std::string& name) const
{
    png_charp iccName = nullptr;
    int compression = 0;
    png_bytep data = nullptr;
    png_uint_32 length = 0;
    if (!png_get_iCCP(m_state->png, m_state->info, &iccName, &compression, &data, &length) || !data)
        return false;
    // The data belongs to libpng's info object and goes when the reader is destroyed, so the
    // caller gets a copy.
    profile.assign(data, data + length);
    name = iccName ? iccName : "";
    return true;
}

bool PngReader::SetTransforms(unsigned transforms)
{
    State& s = *m_state;
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    ApplyTransforms(s.png, transforms);
    // Recomputes the row size for the requested transformations; until then RowBytes describes the
    // untransformed rows. It has to come before the first row is read.
    png_read_update_info(s.png, s.info);
    return true;
}

uint64_t PngReader::RowBytes() const
{
    return png_get_rowbytes(m_state->png, m_state->info);
}

bool PngReader::ReadImage(uint8_t* pixels)
{
    State& s = *m_state;
    const uint64_t rowBytes = RowBytes();
    // The table is filled before setjmp, so no C++ allocation happens in the part a jump can cut
    // short. With 300 bytes a row, row 2 starts at byte 600 of pixels.
    s.rows.resize(Height());
    for (size_t y = 0; y < s.rows.size(); ++y)
        s.rows[y] = pixels + y * rowBytes;
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    // Runs all interlace passes, each filling in more pixels of the same rows, which is why the
    // whole image must be in memory.
    png_read_image(s.png, s.rows.data());
    return true;
}

bool PngReader::ReadRow(uint8_t* row)
{
    State& s = *m_state;
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_read_row(s.png, row, nullptr);
    return true;
}

// The pointer leads into the reader's own state, so use the text before the reader is reset.
const char* PngReader::LastError() const
{
    return m_state->messages.text;
}

// ---- writing ----------------------------------------------------------------

struct PngWriter::State
{
    Messages messages;
    LibraryWriteFn write = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

namespace
{

// A failed write becomes a libpng error, so the operation that caused it, be it Begin, WriteRow or
// Finish, answers false.
void WriteFn(png_structp png, png_bytep data, size_t length)
{
    auto* s = static_cast<PngWriter::State*>(png_get_io_ptr(png));
    if (!s->write(s->messages.context, data, length))
        png_error(png, "File write error (disk full?)");
}

// The stream is flushed when it is closed.
void FlushFn(png_structp) {}

} // namespace

PngWriter::PngWriter(LibraryWriteFn write, LibraryMessageFn message, void* context)
    : m_state(std::make_unique<State>())
{
    m_state->messages.message = message;
    m_state->messages.context = context;
    m_state->messages.reportErrors = true;
    m_state->write = write;
}

PngWriter::~PngWriter()
{
    State& s = *m_state;
    if (s.png)
        png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr);
}

bool PngWriter::Begin(const Settings& settings)
{
    State& s = *m_state;
    if (!s.png)
        s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s.messages, ErrorFn, WarningFn);
    if (!WithInfo(s.png, s.info))
        return false;
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_set_write_fn(s.png, &s, WriteFn, FlushFn);
    png_set_IHDR(s.png, s.info, settings.width, settings.height, settings.bitDepth, settings.colorType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (settings.icc && settings.iccSize > 0)
    {
        // While benign errors are allowed, profile faults that libpng counts as such give a
        // warning instead of a jump, so an odd profile need not stop the save. Strict handling
        // returns right after.
        png_set_benign_errors(s.png, 1);
        png_set_iCCP(s.png, s.info, settings.iccName.c_str(), PNG_COMPRESSION_TYPE_BASE, settings.icc,
                     settings.iccSize);
        png_set_benign_errors(s.png, 0);
        // A profile libpng recognises as sRGB would add sRGB, gAMA and cHRM: keep iCCP alone.
        if (png_get_valid(s.png, s.info, PNG_INFO_sRGB))
            png_set_invalid(s.png, s.info, PNG_INFO_gAMA | PNG_INFO_cHRM | PNG_INFO_sRGB);
    }
    png_set_pHYs(s.png, s.info, settings.xPixelsPerMetre, settings.yPixelsPerMetre, PNG_RESOLUTION_METER);
    png_set_compression_level(s.png, settings.compressionLevel);
    png_write_info(s.png, s.info);
    // The transformations follow the header because they describe the rows handed in, not the
    // file: the header says RGB while the rows arrive as BGR.
    ApplyTransforms(s.png, settings.transforms);
    return true;
}

bool PngWriter::WriteRow(const uint8_t* row)
{
    State& s = *m_state;
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_write_row(s.png, row);
    return true;
}

// Call this once all rows of the height given to Begin are written. The null info means that no
// further metadata goes after the pixels.
bool PngWriter::Finish()
{
    State& s = *m_state;
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    png_write_end(s.png, nullptr);
    return true;
}

const char* PngWriter::LastError() const
{
    return m_state->messages.text;
}
