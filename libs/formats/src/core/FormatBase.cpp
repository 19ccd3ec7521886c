// What decoders and encoders share: messages, whole writes with retry, the
// scratch buffer and the file.
#include "formats/FormatBase.h"

#include "formats/FormatMessages.h"
#include "shared/CodecTexts.h"
#include "tessary/IxaFile.h"

#include <algorithm>
#include <new>
#include <string>

// Decoders and encoders report, write and close through one file pointer and one reporting switch
// held here. Messages take the stream's name from that pointer, so once CloseFile has cleared it
// they carry no name and WriteAll fails.
FormatBase::FormatBase() = default;

FormatBase::~FormatBase() = default;

void FormatBase::OnClose(bool)
{
}

namespace {

// "<file name>: text", or the text alone for a stream without a name.
std::string NameFile(const IxaFile* file, const char* text)
{
    std::string message;
    if (file) {
        const String name = file->GetName();
        if (!name.IsEmpty())
            message = std::string(name.c_str()) + ": ";
    }
    message += text ? text : "";
    return message;
}

} // namespace

bool FormatBase::Report(int level, const char* text)
{
    // Muting changes only what is shown: an error still returns false, so callers can use the
    // result of Report as their own.
    if (!m_reportMessages)
        return level != kFormatLevelError;
    return ReportFormatMessage(level, NameFile(m_file, text).c_str());
}

bool FormatBase::WriteAll(const void* bytes, uint64_t count)
{
    if (!m_file)
        return false;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // One transfer of the stream moves at most 2^32 - 1 bytes; stay well below.
    constexpr uint64_t kChunk = 1u << 30;
    while (count > 0) {
        const uint32_t want = static_cast<uint32_t>(std::min(count, kChunk));
        // The clamp keeps count from wrapping below zero if the stream returns more than was asked
        // for.
        const uint32_t done = std::min(m_file->Write(p, want), want);
        // Progress is recorded before the retry question. If 60 of 100 bytes were written, a retry
        // sends the remaining 40 and does not repeat the first 60.
        p += done;
        count -= done;
        if (done < want && !AskFormatWriteRetry(NameFile(m_file, kFileWriteErrorText).c_str()))
            return false;
    }
    return true;
}

bool FormatBase::SetReportMessages(bool on)
{
    const bool previous = m_reportMessages;
    m_reportMessages = on;
    return previous;
}

void* FormatBase::GetBuffer(size_t size)
{
    // The first non-zero request fixes the size. A later, larger request gets null and the buffer
    // does not grow, so the first call must ask for the most that will be needed.
    if (!m_buffer) {
        if (size == 0)
            return nullptr;
        m_buffer.reset(new (std::nothrow) uint8_t[size]);
        m_bufferSize = m_buffer ? size : 0;
        return m_buffer.get();
    }
    return size <= m_bufferSize ? m_buffer.get() : nullptr;
}

bool FormatBase::CloseFile()
{
    IxaFile* file = m_file;
    // Clearing the pointer first makes a second call a harmless success instead of a second close.
    m_file = nullptr;
    return !file || file->CloseFile();
}

bool FormatBase::CloseFileOrReport()
{
    if (!m_file)
        return true;
    // The message is built before closing because CloseFile clears the pointer that supplies the
    // name.
    const std::string message = NameFile(m_file, kTextFileWriteError);
    if (CloseFile())
        return true;
    if (m_reportMessages)
        ReportFormatMessage(kFormatLevelError, message.c_str());
    return false;
}
