// The accessor over an image in memory. It shows the image through a window:
// accessor pixel (x, y) is image pixel (x - window x, y - window y). Reads and
// writes convert between the image's pixel format and the accessor's; where
// the area lies inside the image and the formats are equal, pointers into the
// image itself are handed out instead of copies.
#pragma once

#include "gfxlib/ImageAccessor.h"

#include <memory>
#include <vector>

class IxaImage;

class IxaImageAccessor : public ImageAccessor
{
public:
    IxaImageAccessor() = default;
    // Attach(image, mode).
    IxaImageAccessor(IxaImage* image, int mode);
    ~IxaImageAccessor() override;

    // Shows image (not owned) whole; the accessor takes the image's pixel
    // format, and every reader cache is dropped. The access mode (0 source,
    // 1 target, 2 scratch) is kept for the creator and not interpreted.
    void Attach(IxaImage* image, int mode);
    void SetWindow(int x, int y, int width, int height);
    IxaImage* GetImage() const { return m_image; }
    int GetMode() const { return m_mode; }
    IntRect GetWindow() const { return IntRect(m_windowX, m_windowY, m_windowWidth, m_windowHeight); }

    int GetWidth() override { return m_windowWidth; }
    int GetHeight() override { return m_windowHeight; }
    // Also drops the reader's list of image rows.
    void EndRead(const void* reader) override;
    // The first pending line points into the image itself when the segment
    // lies inside it and the formats are equal; otherwise the base buffer.
    uint8_t* GetWriteBuffer(int x, int y, int width, const void* writer) override;
    void CommitWriteBuffer(const void* writer) override;
    // Pixels outside the image are answered by the edge rules.
    void ReadLine(int x, int y, int width, void* destination, const void* reader) override;
    // Pixels outside the image are dropped.
    void WriteLine(int x, int y, int width, const void* source, const void* writer) override;
    // The match level of the image's format against format.
    int HasNativeFormat(const PixelFormat& format) override;
    // Rows are converted into the image each on its own: true.
    bool TakesRowsInAnyOrder() override { return true; }
    // The image's own pixel when the segment lies inside the image and format
    // is the image's.
    uint8_t* GetInPlaceRow(int x, int y, int width, const PixelFormat& format) override;
    // Rows of the image itself when the rectangle lies strictly inside the
    // window and inside the image and the formats are equal; otherwise the
    // base's cached copies.
    const uint8_t* const* GetLines(const IntRect& rect, const void* reader) override;

private:
    struct SourceScanLines
    {
        const void* reader;
        std::vector<const uint8_t*> rows;
    };

    // Whether the accessor's area maps inside the image, which holds it in
    // format, so that it can be handed out as image memory.
    bool InPlace(int x, int y, int width, int height, const PixelFormat& format) const;
    // The same in the accessor's pixel format.
    bool IsDirect(int x, int y, int width, int height)
    {
        return InPlace(x, y, width, height, GetPixelFormat());
    }
    uint8_t* ImagePixel(int x, int y) const;
    void ConvertSpan(const void* source, const PixelFormat& from, void* destination, const PixelFormat& to,
                     int count);

    IxaImage* m_image = nullptr;
    int m_mode = 0;
    int m_windowX = 0;
    int m_windowY = 0;
    int m_windowWidth = 0;
    int m_windowHeight = 0;
    bool m_directWrite = false;
    std::vector<std::unique_ptr<SourceScanLines>> m_sourceLines;
};
