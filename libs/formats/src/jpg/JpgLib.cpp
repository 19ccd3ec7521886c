// libjpeg behind JpegReader and JpegWriter. The library reports fatal errors
// through error_exit, which jumps back to the setjmp at the top of the
// operation that called into it; no C++ object with a destructor lives in
// those frames, and no jump leaves this file.
#include "jpg/JpgLib.h"

#include "jpg/JpgIcc.h"
#include "shared/CodecTexts.h"
#include "tessary/IxaFile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

#include <jpeglib.h>
// jpeglib.h first: jerror.h needs its types.
#include <jerror.h>

namespace
{

// Transfers between the library and the stream go through buffers of this size.
constexpr size_t kIoBufferSize = 64 * 1024;

struct ErrorManager
{
    jpeg_error_mgr pub;
    jmp_buf jump;
    LibraryMessageFn message = nullptr;
    void* context = nullptr;
    char text[JMSG_LENGTH_MAX] = {};
    bool warned = false;
};

ErrorManager& Errors(j_common_ptr cinfo)
{
    return *reinterpret_cast<ErrorManager*>(cinfo->err);
}

// Reports text as an error and returns to the operation's setjmp.
[[noreturn]] void ExitWithText(j_common_ptr cinfo, const char* text)
{
    ErrorManager& err = Errors(cinfo);
    if (text != err.text)
        std::snprintf(err.text, sizeof err.text, "%s", text);
    if (err.message)
        err.message(err.context, -2, err.text);
    std::longjmp(err.jump, 1);
}

[[noreturn]] void ErrorExit(j_common_ptr cinfo)
{
    ErrorManager& err = Errors(cinfo);
    (*cinfo->err->format_message)(cinfo, err.text);
    ExitWithText(cinfo, err.text);
}

// Warnings (level < 0) go to the sink, the first one per image only: a
// damaged stream repeats the same warning for every damaged segment.
void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    ErrorManager& err = Errors(cinfo);
    ++cinfo->err->num_warnings;
    if (err.warned || !err.message)
        return;
    err.warned = true;
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    err.message(err.context, 1, text);
}

// Nothing reaches stderr.
void OutputMessage(j_common_ptr) {}

void InitErrors(ErrorManager& err, LibraryMessageFn message, void* context)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    err.message = message;
    err.context = context;
}

} // namespace

// ---- reading ----------------------------------------------------------------

struct JpegReader::State
{
    jpeg_decompress_struct cinfo{};
    ErrorManager err;
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    IxaFile* file = nullptr;
    std::unique_ptr<uint8_t[]> buffer;
    bool bufferHoldsFile = false; // false while it holds the end-of-image stand-in
    bool reachedEnd = false;      // the stand-in was handed out at least once
    uint64_t maxMemory = 0;
    bool created = false;
};

namespace
{

JpegReader::State& ReaderState(j_decompress_ptr cinfo)
{
    return *static_cast<JpegReader::State*>(cinfo->client_data);
}

void InitSource(j_decompress_ptr) {}

// At the end of the file the library gets an end-of-image marker, so that a
// truncated file ends the image (with a warning) instead of failing.
boolean FillInputBuffer(j_decompress_ptr cinfo)
{
    JpegReader::State& s = ReaderState(cinfo);
    uint32_t n = s.file->Read(s.buffer.get(), kIoBufferSize);
    s.bufferHoldsFile = n > 0;
    if (n == 0)
    {
        s.reachedEnd = true;
        WARNMS(cinfo, JWRN_JPEG_EOF);
        s.buffer[0] = 0xFF;
        s.buffer[1] = JPEG_EOI;
        n = 2;
    }
    cinfo->src->next_input_byte = s.buffer.get();
    cinfo->src->bytes_in_buffer = n;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count)
{
    if (count <= 0)
        return;
    jpeg_source_mgr* src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer))
    {
        count -= static_cast<long>(src->bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
}

// Gives the bytes read ahead back to the stream, so that it stands just after
// the data the library consumed.
void TermSource(j_decompress_ptr cinfo)
{
    JpegReader::State& s = ReaderState(cinfo);
    if (s.bufferHoldsFile && cinfo->src->bytes_in_buffer > 0)
        s.file->Seek(-static_cast<int64_t>(cinfo->src->bytes_in_buffer), IxaFile::kFromCurrent);
    cinfo->src->bytes_in_buffer = 0;
    s.bufferHoldsFile = false;
}

// The blocks of every component; with several scans the library holds the
// coefficients of all of them at once.
struct BlockCounts
{
    uint64_t blocks = 0;
    uint64_t bufferedBytes = 0;
};

BlockCounts CountBlocks(const jpeg_decompress_struct& cinfo)
{
    BlockCounts counts;
    for (int c = 0; c < cinfo.num_components; ++c)
    {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        counts.blocks += uint64_t(comp.width_in_blocks) * comp.height_in_blocks;
        const auto roundUp = [](uint64_t n, int m) { return m > 0 ? (n + m - 1) / m * m : n; };
        counts.bufferedBytes += roundUp(comp.width_in_blocks, comp.h_samp_factor) *
                                roundUp(comp.height_in_blocks, comp.v_samp_factor) * sizeof(JBLOCK);
    }
    return counts;
}

// Checks, once the markers up to the first scan are read, that the file holds
// data for that scan and enough of it for the size the header claims, and
// bounds the library's memory by what such an image needs. A header alone
// would otherwise have the library set aside gigabytes (progressive files
// hold every coefficient) or decode tens of thousands of rows from nothing.
void CheckDataForTheImage(JpegReader::State& s)
{
    j_common_ptr common = reinterpret_cast<j_common_ptr>(&s.cinfo);
    const jpeg_source_mgr& src = *s.cinfo.src;
    const int64_t dataStart = s.file->Tell() - static_cast<int64_t>(src.bytes_in_buffer);
    const int64_t dataBytes = s.file->GetSize() - dataStart;
    const bool endFollows =
        src.bytes_in_buffer >= 2 && src.next_input_byte[0] == 0xFF && src.next_input_byte[1] == JPEG_EOI;
    if (s.reachedEnd || dataBytes <= 0 || endFollows)
        ExitWithText(common, kTextFileTruncated);
    const BlockCounts counts = CountBlocks(s.cinfo);
    if (counts.blocks >
        std::max<uint64_t>(kJpegBlocksWithoutData, uint64_t(dataBytes) * kJpegBlocksPerDataByte))
        ExitWithText(common, kTextLargerThanData);
    // Besides the coefficients: row buffers, tables and the saved markers.
    constexpr uint64_t kWorkingSlack = uint64_t(64) << 20;
    uint64_t needed = kWorkingSlack + static_cast<uint64_t>(s.file->GetSize());
    if (jpeg_has_multiple_scans(&s.cinfo))
        needed += counts.bufferedBytes;
    if (s.maxMemory > 0)
        needed = std::min(needed, s.maxMemory);
    s.cinfo.mem->max_memory_to_use =
        static_cast<long>(std::min<uint64_t>(needed, std::numeric_limits<long>::max()));
}

void LimitScans(j_common_ptr cinfo)
{
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (cinfo->is_decompressor && d->input_scan_number > kJpegMaxScans)
    {
        char text[JMSG_LENGTH_MAX];
        std::snprintf(text, sizeof text, "JPEG file has more than %d scans", kJpegMaxScans);
        ExitWithText(cinfo, text);
    }
}

} // namespace

JpegReader::JpegReader(IxaFile& file, LibraryMessageFn message, void* context, uint64_t maxMemory)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    InitErrors(s.err, message, context);
    s.file = &file;
    s.maxMemory = maxMemory;
    s.buffer.reset(new uint8_t[kIoBufferSize]);
}

JpegReader::~JpegReader()
{
    if (m_state->created)
        jpeg_destroy_decompress(&m_state->cinfo);
}

void JpegReader::GiveBackUnread()
{
    if (m_state->created)
        TermSource(&m_state->cinfo);
}

bool JpegReader::ReadHeader()
{
    State& s = *m_state;
    if (setjmp(s.err.jump))
        return false;
    if (!s.created)
    {
        s.cinfo.err = &s.err.pub;
        jpeg_create_decompress(&s.cinfo);
        s.created = true;
        s.cinfo.client_data = &s;
        s.source.init_source = InitSource;
        s.source.fill_input_buffer = FillInputBuffer;
        s.source.skip_input_data = SkipInputData;
        s.source.resync_to_restart = jpeg_resync_to_restart;
        s.source.term_source = TermSource;
        s.cinfo.src = &s.source;
        s.progress.progress_monitor = LimitScans;
        s.cinfo.progress = &s.progress;
        jpeg_save_markers(&s.cinfo, JPEG_APP0 + 2, 0xFFFF);
    }
    jpeg_read_header(&s.cinfo, TRUE);
    CheckDataForTheImage(s);
#ifdef JCS_EXTENSIONS
    // Three-component files come out in the system's blue-green-red order.
    if (s.cinfo.out_color_space == JCS_RGB)
        s.cinfo.out_color_space = JCS_EXT_BGR;
#endif
    jpeg_calc_output_dimensions(&s.cinfo);
    return true;
}

bool JpegReader::Start()
{
    State& s = *m_state;
    if (setjmp(s.err.jump))
        return false;
    jpeg_start_decompress(&s.cinfo);
    return true;
}

bool JpegReader::ReadRow(uint8_t* row)
{
    State& s = *m_state;
    if (setjmp(s.err.jump))
        return false;
    JSAMPROW rows[1] = {row};
    return jpeg_read_scanlines(&s.cinfo, rows, 1) == 1;
}

uint32_t JpegReader::Width() const
{
    return m_state->cinfo.output_width;
}

uint32_t JpegReader::Height() const
{
    return m_state->cinfo.output_height;
}

int JpegReader::Components() const
{
    return m_state->cinfo.output_components;
}

bool JpegReader::IsProgressive() const
{
    return m_state->cinfo.progressive_mode != 0;
}

int JpegReader::DensityUnit() const
{
    return m_state->cinfo.density_unit;
}

int JpegReader::XDensity() const
{
    return m_state->cinfo.X_density;
}

int JpegReader::YDensity() const
{
    return m_state->cinfo.Y_density;
}

std::vector<uint8_t> JpegReader::IccProfile() const
{
    std::vector<JpegMarkerView> markers;
    for (jpeg_saved_marker_ptr m = m_state->cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 2)
            markers.push_back({m->data, m->data_length});
    return AssembleIccProfile(markers);
}

const char* JpegReader::LastError() const
{
    return m_state->err.text;
}

// ---- writing ----------------------------------------------------------------

struct JpegWriter::State
{
    jpeg_compress_struct cinfo{};
    ErrorManager err;
    jpeg_destination_mgr destination{};
    LibraryWriteFn write = nullptr;
    void* context = nullptr;
    std::unique_ptr<uint8_t[]> buffer;
    std::vector<std::vector<uint8_t>> iccMarkers;
    bool created = false;
};

namespace
{

JpegWriter::State& WriterState(j_compress_ptr cinfo)
{
    return *static_cast<JpegWriter::State*>(cinfo->client_data);
}

void InitDestination(j_compress_ptr cinfo)
{
    JpegWriter::State& s = WriterState(cinfo);
    cinfo->dest->next_output_byte = s.buffer.get();
    cinfo->dest->free_in_buffer = kIoBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo)
{
    JpegWriter::State& s = WriterState(cinfo);
    if (!s.write(s.context, s.buffer.get(), kIoBufferSize))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    InitDestination(cinfo);
    return TRUE;
}

void TermDestination(j_compress_ptr cinfo)
{
    JpegWriter::State& s = WriterState(cinfo);
    const size_t used = kIoBufferSize - cinfo->dest->free_in_buffer;
    if (used > 0 && !s.write(s.context, s.buffer.get(), used))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    InitDestination(cinfo);
}

} // namespace

JpegWriter::JpegWriter(LibraryWriteFn write, LibraryMessageFn message, void* context)
    : m_state(std::make_unique<State>())
{
    State& s = *m_state;
    InitErrors(s.err, message, context);
    s.write = write;
    s.context = context;
}

JpegWriter::~JpegWriter()
{
    if (m_state->created)
        jpeg_destroy_compress(&m_state->cinfo);
}

bool JpegWriter::Begin(const Settings& settings)
{
    State& s = *m_state;
    // Everything with a destructor is made before the library is entered.
    if (!s.buffer)
        s.buffer.reset(new uint8_t[kIoBufferSize]);
    s.iccMarkers.clear();
    if (settings.icc && settings.iccSize > 0)
        s.iccMarkers = SplitIccProfile(settings.icc, settings.iccSize);
    return BeginCompression(s, settings);
}

bool JpegWriter::BeginCompression(State& s, const Settings& settings)
{
    if (setjmp(s.err.jump))
        return false;
    if (!s.created)
    {
        s.cinfo.err = &s.err.pub;
        jpeg_create_compress(&s.cinfo);
        s.created = true;
        s.cinfo.client_data = &s;
        s.destination.init_destination = InitDestination;
        s.destination.empty_output_buffer = EmptyOutputBuffer;
        s.destination.term_destination = TermDestination;
        s.cinfo.dest = &s.destination;
    }
    s.cinfo.image_width = settings.width;
    s.cinfo.image_height = settings.height;
    switch (settings.color)
    {
    case JpegColor::kGrey:
        s.cinfo.input_components = 1;
        s.cinfo.in_color_space = JCS_GRAYSCALE;
        break;
    case JpegColor::kRgb:
        s.cinfo.input_components = 3;
        s.cinfo.in_color_space = JCS_RGB;
        break;
    case JpegColor::kCmyk:
        s.cinfo.input_components = 4;
        s.cinfo.in_color_space = JCS_CMYK;
        break;
    }
    jpeg_set_defaults(&s.cinfo);
    s.cinfo.density_unit = static_cast<UINT8>(settings.densityUnit);
    s.cinfo.X_density = settings.xDensity;
    s.cinfo.Y_density = settings.yDensity;
    jpeg_set_quality(&s.cinfo, settings.quality, TRUE);
    jpeg_start_compress(&s.cinfo, TRUE);
    for (size_t i = 0; i < s.iccMarkers.size(); ++i)
        jpeg_write_marker(&s.cinfo, JPEG_APP0 + 2, s.iccMarkers[i].data(),
                          static_cast<unsigned>(s.iccMarkers[i].size()));
    return true;
}

bool JpegWriter::WriteRow(const uint8_t* row)
{
    State& s = *m_state;
    if (setjmp(s.err.jump))
        return false;
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
    return jpeg_write_scanlines(&s.cinfo, rows, 1) == 1;
}

bool JpegWriter::Finish()
{
    State& s = *m_state;
    if (setjmp(s.err.jump))
        return false;
    jpeg_finish_compress(&s.cinfo);
    return true;
}

const char* JpegWriter::LastError() const
{
    return m_state->err.text;
}
