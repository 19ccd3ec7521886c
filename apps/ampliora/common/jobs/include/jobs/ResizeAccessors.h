// The two image accessors a resize job hands its method: one reads the
// document's operated source, one takes the output lines to the job's
// encoder. Both show their image to the filter engine in the 16-bit working
// format of the document's colour model and convert on the way in and out.
// Reads clamp at the image edges; an offset and a region shift and limit
// the image when only part of the output is computed. When the encoder
// stores its rows bottom-up, the source is read upside down, so that the
// whole pipeline produces rows in the order the file holds them.
#pragma once

#include "jobs/SampleShuffle.h"

#include "gfxlib/ImageAccessor.h"

#include <cstdint>

class FormatEncoder;
class ResizeBase;
class amImage;

class ImageAccessorBase : public ImageAccessor
{
public:
    // The job's encoder (may be null) and the working format of the job's
    // document pixel format; region (0, 0, -1, -1).
    explicit ImageAccessorBase(ResizeBase* job);
    ~ImageAccessorBase() override;

    // The region's size when it is set (>= 0), else the image's size plus
    // the offset.
    int GetWidth() override;
    int GetHeight() override;
    // Row y - y offset, clamped to the accessor's rows, from column
    // x - x offset (ReadImageLine clamps the columns).
    void ReadLine(int x, int y, int width, void* destination, const void* reader) override;
    // Row y - y offset from column x - x offset; rows outside the accessor
    // are dropped.
    void WriteLine(int x, int y, int width, const void* source, const void* writer) override;

    // True only for a destination that renders into an image in memory.
    virtual bool IsMemoryTarget() const;
    virtual void ReadImageLine(int x, int row, int width, void* destination) = 0;
    virtual void WriteImageLine(int x, int row, int width, const void* source, const void* writer) = 0;
    virtual int GetImageWidth() = 0;
    virtual int GetImageHeight() = 0;

    // Offset and size (-1: the image's own) of the part of the image shown.
    void SetRegion(int x, int y, int width, int height);

protected:
    ResizeBase* m_job;
    FormatEncoder* m_encoder;
    int m_regionX = 0;
    int m_regionY = 0;
    int m_regionWidth = -1;
    int m_regionHeight = -1;
};

// Takes whole output rows to the job's encoder (to the job's image in
// memory when it has one).
class ImageAccessorDestEncoder : public ImageAccessorBase
{
public:
    // memoryTarget (not owned) only marks a destination in memory.
    ImageAccessorDestEncoder(ResizeBase* job, const void* memoryTarget);

    bool IsMemoryTarget() const override;
    // Nothing: the output is never read back.
    void ReadImageLine(int x, int row, int width, void* destination) override;
    // Converts width pixels into the job's output line of the row, from
    // column 0 (x must be 0: rows are whole) and hands the line to the
    // encoder, in row order. A failed or out-of-order write fails and
    // aborts the job. A destination in memory keeps the line in the job's
    // image and writes nothing.
    void WriteImageLine(int x, int row, int width, const void* source, const void* writer) override;
    // The size of the encoder's image.
    int GetImageWidth() override;
    int GetImageHeight() override;

private:
    const void* m_memoryTarget;
    PixelRunConverter m_converter;
};

// The destination of a save: never a target in memory; reads do nothing.
class ImageAccessorDestSave : public ImageAccessorDestEncoder
{
public:
    explicit ImageAccessorDestSave(ResizeBase* job);

    void ReadLine(int x, int y, int width, void* destination, const void* reader) override;
};

// Reads the operated source (cropped, mirrored, turned) of the job's
// document image.
class ImageAccessorSourceImage : public ImageAccessorBase
{
public:
    explicit ImageAccessorSourceImage(ResizeBase* job);

    // The operated source's size.
    int GetImageWidth() override;
    int GetImageHeight() override;
    // Pixels x .. x + width - 1 of the row in the working format: columns
    // left of the image take its first pixel, columns right of it its last;
    // rows beyond the image take its first or last row.
    void ReadImageLine(int x, int row, int width, void* destination) override;
    // Nothing: the source is never written.
    void WriteImageLine(int x, int row, int width, const void* source, const void* writer) override;

    // The state hash of the source image: the key of the cached previews of
    // methods that cache their own.
    uint32_t GetSourceHash() const;

private:
    // count pixels of format from into the working format.
    void Convert(const uint8_t* from, const PixelFormat& format, uint8_t* to, int count);

    amImage* m_image;
    PixelRunConverter m_converter;
};
