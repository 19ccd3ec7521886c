// Base classes of every decoder and encoder, and the drivers through which
// callers open, read or write line by line, convert pixel formats and close.
#pragma once

#include "formats/ImageInfo.h"
#include "formats/ImageLine.h"

#include <cstdint>
#include <memory>

class IxaFile;

class FormatBase
{
public:
    enum State { kCreated = 1, kOpen = 2, kClosed = 3, kFailed = 4 };

    FormatBase();
    FormatBase(const FormatBase&) = delete;
    FormatBase& operator=(const FormatBase&) = delete;
    virtual ~FormatBase();

    // Called once when the object is closed; formats release their library
    // state here. Empty in the base.
    virtual void OnClose(bool closeFile);

    // Passes the text on (ReportFormatMessage) while reporting is on; the name
    // of the object's file, when it has one, is put in front. False for
    // kFormatLevelError, true otherwise.
    bool Report(int level, const char* text);
    // Writes count bytes through the file; after a short write asks the retry
    // question and writes the rest again while it is answered yes. False when
    // the bytes could not all be written.
    bool WriteAll(const void* bytes, uint64_t count);
    // Switches reporting of this object; returns the previous value.
    bool SetReportMessages(bool on);
    // The object's scratch buffer: allocated on the first call with size;
    // later calls return it for any size it holds (0 fetches it) and null for
    // a larger size. Null when memory runs out.
    void* GetBuffer(size_t size);
    // Unmaps and closes the file (deleting it); nothing when there is none.
    // False when the system reported an error on closing (data may be lost).
    bool CloseFile();
    // CloseFile; when the close loses data, the write error is reported,
    // naming the file, and the answer is false.
    bool CloseFileOrReport();

    int GetState() const { return m_state; }
    IxaFile* GetFile() const { return m_file; }
    hv::ImageInfo* GetInfo() const { return m_info.get(); }
    uint32_t GetLinesDone() const { return m_linesDone; }

protected:
    int m_state = kFailed;
    IxaFile* m_file = nullptr;
    bool m_reportMessages = true;
    std::unique_ptr<hv::ImageInfo> m_info;
    uint32_t m_linesDone = 0;

private:
    std::unique_ptr<uint8_t[]> m_buffer;
    size_t m_bufferSize = 0;
};

// Reads one file. Formats implement ReadHeader, StartDecoding and ReadLineRaw;
// callers use Open, ReadLine, Close and Probe.
class FormatDecoder : public FormatBase
{
public:
    // ReadHeader modes.
    enum HeaderMode { kCheckSignature = 0, kReadHeader = 1, kReadMetadata = 2, kPrepareLines = 3 };

    ~FormatDecoder() override = 0;

    // Mode kCheckSignature checks the signature only; kReadHeader reads size,
    // pixel format, resolution and ICC profile into the info; kReadMetadata
    // also the metadata; kPrepareLines also prepares line reading.
    virtual bool ReadHeader(int mode) = 0;
    virtual bool StartDecoding() = 0;
    // One line in the decoder's own pixel format into line's buffer.
    virtual bool ReadLineRaw(uint32_t index, ImageLine& line) = 0;
    // Reads line number linesDone into line (through the conversion format when
    // a decoder set one).
    virtual bool ReadConvertedLine(ImageLine& line);

    // Header, start and native line; state kOpen. On failure the decoder is
    // closed and left in state kFailed.
    bool Open();
    // The next line in the caller's pixel format; false past the last line
    // (nothing changes) or when the line cannot be read (it still counts).
    bool ReadLine(ImageLine& line);
    // Frees info and native line; state kClosed unless kFailed; OnClose(false)
    // once. The file stays open (its owner closes it).
    void Close();
    // Signature check with reporting off; the file position is restored.
    bool Probe();

    // Puts a created decoder on a file: state kCreated, fresh info.
    void AttachFile(IxaFile* file);
    // Replaces the info by a new default record.
    void ResetInfo();

protected:
    // Called while reading the header. Sets size and format (a format with
    // alpha marks unknown alpha as associated) and the default 96 x 96 dpi.
    // False, with an error reported, when the size is empty, the format
    // invalid, or the pixels would exceed the decode limit.
    bool SetImageSize(uint32_t width, uint32_t height, PixelFormat format);
    // Stores both resolutions; kUnitKeep leaves a unit unchanged.
    void SetResolution(int xUnit, int yUnit, double x, double y);
    bool SetImageSizeAndResolution(uint32_t width, uint32_t height, PixelFormat format, double xDpi, double yDpi);
    // Lines are then read raw in this format and converted.
    void SetConversionFormat(PixelFormat format) { m_conversionFormat = format; }

    std::unique_ptr<ImageLine> m_nativeLine;
    PixelFormat m_conversionFormat;

private:
    bool m_onCloseDone = false;
};

// Largest number of decoded pixel bytes (width x height x bytes per pixel) a
// decoder accepts; headers claiming more are refused before any allocation.
uint64_t GetDecodeByteLimit();
// Sets the limit; returns the previous one.
uint64_t SetDecodeByteLimit(uint64_t bytes);

// Writes one file. Formats implement the pixel-format table, Begin and
// EncodeLine; callers use Open, WriteLine and Close.
class FormatEncoder : public FormatBase
{
public:
    // Widest and tallest image an encoder without large-image support takes.
    static constexpr uint32_t kMaxSmallImageSide = 65500;

    // Whether the last image row is stored first.
    virtual bool IsBottomUp() const;
    virtual int GetPixelFormatCount() const = 0;
    // The accepted formats, in preference order.
    virtual const PixelFormat* GetPixelFormats() const = 0;
    virtual bool SupportsLargeImages() const;
    // Whether the format keeps an ICC profile with the image; false here.
    virtual bool StoresIccProfile() const;
    // Writes the header and prepares the format library.
    virtual bool Begin() = 0;
    virtual void Finish();
    // Writes one line in the encoder's pixel format; may rewrite its bytes.
    virtual bool EncodeLine(ImageLine& line) = 0;

    // Takes the file over, copies the source info, chooses the output format
    // and begins. When the image is too large for the format the error is
    // reported, the file closed and false returned.
    bool Open(IxaFile* file, const hv::ImageInfo& sourceInfo, double scaleX, double scaleY);
    void ChooseOutputFormat();
    // Writes the next line (converted when its format differs from the
    // chosen one). False past the last line, and when the line cannot be
    // written (the encoder is then failed and closed).
    bool WriteLine(ImageLine& line);
    // Finish, OnClose (unless failed), then the file is closed when asked and
    // the info released. True when the encoder completed its image: every
    // line written, nothing failed, and (when asked) its file closed without
    // error. A second call does nothing and answers false.
    bool Close(bool closeFile);
    // The info has an ICC profile that fits the chosen pixel format.
    bool CanWriteIccProfile() const;
    // The line being written is the last one.
    bool IsLastLine() const;

    double GetScaleX() const { return m_scaleX; }
    double GetScaleY() const { return m_scaleY; }

private:
    double m_scaleX = 1.0;
    double m_scaleY = 1.0;
    bool m_closeDone = true;
};

// Closes and deletes the decoder held in decoder, then sets it to null.
void DeleteDecoder(FormatDecoder*& decoder);
// Deletes the encoder held in encoder, then sets it to null.
void DeleteEncoder(FormatEncoder*& encoder);
