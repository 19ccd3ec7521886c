// The source image of one document: the file, its header read on demand, and
// the edits applied to it (ImageOperations). Pixels are never edited: every
// consumer reads the operated source - cropped, mirrored and turned - line by
// line (FillLine, through the shared line cache), as pixel runs (GetPixels),
// single pixels, or drawn into images scaled or 1:1.
//
// One image at a time is the current one of the shared decoded-image and line
// caches (MakeCurrent); a 32-bit state hash of everything that changes the
// rendered source decides whether cached lines are refilled. The module state
// behind it (current image, held path, last hash) belongs to the main thread;
// FillLine and GetPixels also run on job threads, serialised by the caller.
#pragma once

#include "cache/memcache.h"
#include "documents/ImageOperations.h"
#include "formats/ImageInfo.h"

#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstdint>

class IxaImage;

class amImage : public CacheableImage
{
public:
    // Empty: no path, no file time, default operations, no header.
    amImage();
    amImage(const amImage& other);
    // Copies every field only when the paths differ (exact text); assigning
    // an image of the same path leaves this one unchanged. The header record
    // is copied only when the other's has a width.
    amImage& operator=(const amImage& other);
    ~amImage() override;

    // An image of the file with its file time and header read (operations
    // reset to it) and its decoded-image cache chosen; on failure the empty
    // image, after reporting "Could not open document." (a source kind is
    // given) or "Could not open file '%s'.".
    static amImage Create(const wxString& path, const wxString& sourceKind);

    bool IsValid() const { return !m_path.empty(); }
    const wxString& GetPath() const override { return m_path; }
    const wxString& GetSourceKind() const override { return m_sourceKind; }

    // The file's modification time in nanoseconds since the epoch; kNoFileTime
    // without a path or when it cannot be read; the no-file time for a
    // source kind (SetNoFileTime).
    int64_t ReadFileTime() const;
    // Stores ReadFileTime and returns it.
    int64_t UpdateFileTime() override;
    int64_t GetFileTime() const { return m_fileTime; }
    bool IsFileChanged() const { return ReadFileTime() != m_fileTime; }

    // Header mode (headerOnly): reads size, pixel format (paletted formats
    // widened to 24-bit RGB), resolution and profile, resets the operations
    // to the source and chooses the decoded-image cache for its size. Metadata mode: adds metadata, profile
    // and resources to the present header, operations unchanged; a failed read there changes nothing and
    // still answers true. True at once when both have been read.
    bool LoadInfo(bool headerOnly);
    // Forgets what was read, so that LoadInfo reads again.
    void ClearReadFlags();
    // The file's byte size, reading the header when unknown; 0 when that fails.
    int64_t GetFileSize();

    const hv::ImageInfo& GetInfo() const { return m_info; }
    uint32_t GetSourceWidth() const { return m_info.GetWidth(); }
    uint32_t GetSourceHeight() const { return m_info.GetHeight(); }
    // The processing pixel format (paletted formats already widened).
    PixelFormat GetPixelFormat() const { return m_info.GetPixelFormat(); }
    // The file's own pixel format, before widening.
    PixelFormat GetFilePixelFormat() const { return m_filePixelFormat; }
    // The format lines are served in (set by MakeCurrent).
    PixelFormat GetDisplayPixelFormat() const { return m_displayPixelFormat; }
    // 32 bits per sample (floating point): only then does the exposure act.
    bool IsHdr() const { return m_isHdr; }
    float GetExposure() const { return m_exposure; }
    void SetExposure(float exposure) { m_exposure = exposure; }
    ImageOperations& GetOperations() { return m_operations; }
    const ImageOperations& GetOperations() const { return m_operations; }
    // The decoded-image cache of this image; null for the empty image.
    ImageCache* GetSourceCache() const { return m_source; }

    // The user crop in pixels, swapped for an odd number of quarter turns,
    // before any aspect fitting; 0 x 0 without a path.
    wxSize GetFullSize() const;
    // The effective crop (aspect fitted) likewise: the size of the operated
    // source.
    wxSize GetSize() const;
    // The header's basic fields with the operated size (cropped) or the full
    // size.
    hv::BasicImageInfo MakeBasicImageInfo(bool cropped) const;
    // The whole header likewise, metadata read first; the jobs hand it to the
    // encoder.
    hv::ImageInfo MakeImageInfo(bool cropped);

    // Makes this the current image of the shared caches, decoding its file
    // when the caches hold another; then, for a valid display format, serves
    // lines in it. A changed state hash or source profile drops the cached
    // lines and calls the image-changed callback. False for the empty image
    // or when the file cannot be decoded (the caches then hold no image of
    // this path, so the next call tries again).
    bool MakeCurrent(PixelFormat displayFormat, bool withProfile);
    // count pixels of line y of the operated source from column x in the
    // display format; pixels the caches cannot give are zero. Nothing for a
    // display format of a bit count that is not a multiple of 8.
    void FillLine(int x, int y, int count, void* out) override;
    // Pixel x of line y of the operated source in the display format, at
    // least count pixels valid (through the shared line cache); null outside.
    const uint8_t* GetPixels(int x, int y, int count);
    // One pixel of the operated source as 0xAARRGGBB; coordinates outside
    // wrap (BF_Wrap) or are clamped to the nearest edge.
    uint32_t GetPixelARGB(int x, int y, int flags);
    // 0xAARRGGBB (format 22) when the file has alpha, else requested.
    PixelFormat GetRenderPixelFormat(PixelFormat requested) const;
    // Draws sourceRect (operated-source pixels) scaled into the rectangle
    // (x, y, width, height) of image, clipped to it; flags are BlitFlags
    // (kernel, combine mode, transparency, BF_SourceAlpha for alpha over the
    // image), 0x100000 draws nothing.
    void RenderScaled(const FloatRect& sourceRect, IxaImage& image, int x, int y, int width, int height,
                      int flags);
    // Draws sourceRect 1:1 at (x, y) of image, clipped.
    void RenderRect(const IntRect& sourceRect, IxaImage& image, int x, int y, int flags);

    // Hash of path, file time, header size and format, exposure, rotation,
    // mirror, effective crop and display format.
    uint32_t GetStateHash() const;
    // Configures the shared line cache for this image (full width, display
    // format), dropping every cached line.
    void SetupLineCache();
    // Decodes the file again into the caches.
    bool ReloadSource();

    // The image the caches serve (last MakeCurrent); null when none or when
    // it was destroyed.
    static amImage* GetCurrent();

private:
    friend class OperatedSource;

    wxString m_path;
    int64_t m_fileTime = kNoFileTime;
    ImageOperations m_operations;
    bool m_isHdr = false;
    float m_exposure = 0;
    ImageCache* m_source = nullptr;
    hv::ImageInfo m_info;
    PixelFormat m_filePixelFormat;
    PixelFormat m_displayPixelFormat;
    int64_t m_fileSize = -1;
    bool m_headerRead = false;
    bool m_fullInfoRead = false;
    wxString m_sourceKind;
};

// The modification time of a file in nanoseconds since the epoch (see
// amImage::ReadFileTime).
int64_t ReadFileTime(const wxString& path, const wxString& sourceKind);

// Called whenever the current image or its state changes (null: nothing);
// set once at start-up.
void SetImageChangedCallback(void (*callback)());
// The file time given to images of a source kind (start-up sets it to the
// start-up time); kNoFileTime until then.
void SetNoFileTime(int64_t time);
int64_t GetNoFileTime();
