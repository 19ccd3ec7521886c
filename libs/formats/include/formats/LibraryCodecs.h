// The formats read, never written, through libraries: GIF (giflib), WebP
// (libwebp), OpenEXR, Photoshop documents (ImageMagick) and camera raw files
// (LibRaw). Each codec's New is the factory for RegisterCodec.
#pragma once

#include "formats/FileFormatCodec.h"

// Camera raw extensions; also what decides between camera raw and TIFF when
// both accept a file.
constexpr const char* kCameraRawExtensions =
    "arw;cr2;crw;dcr;dcs;dng;drf;erf;kdc;mos;mrw;nef;nrw;orf;pef;ptx;raf;raw;rw2";

// A file format that is read, never written.
class ReadOnlyFormatCodec : public FileFormatCodec
{
public:
    FormatEncoder* NewEncoder() const override { return nullptr; }

protected:
    using FileFormatCodec::FileFormatCodec;
};

// "GIF - Graphics Interchange Format", "gif": the first frame.
class GifCodec : public ReadOnlyFormatCodec
{
public:
    static FormatCodec* New();
    FormatDecoder* NewDecoder() const override;

private:
    GifCodec();
};

// "WebP", "webp": still images.
class WebPCodec : public ReadOnlyFormatCodec
{
public:
    static FormatCodec* New();
    FormatDecoder* NewDecoder() const override;

private:
    WebPCodec();
};

// "EXR - EXR Documents", "exr": RGBA as 32-bit float samples.
class ExrCodec : public ReadOnlyFormatCodec
{
public:
    static FormatCodec* New();
    FormatDecoder* NewDecoder() const override;

private:
    ExrCodec();
};

// "PSD - Adobe Photoshop Document", "psd;psb": the composite image.
class PsdCodec : public ReadOnlyFormatCodec
{
public:
    static FormatCodec* New();
    FormatDecoder* NewDecoder() const override;
    // How many documents ImageMagick has decoded in this process; a read of
    // the file decoded last (same name, size and contents) decodes nothing.
    static uint64_t GetDecodeCount();

private:
    PsdCodec();
};

// "Raw", kCameraRawExtensions: developed to 16-bit RGB.
class RawCodec : public ReadOnlyFormatCodec
{
public:
    static FormatCodec* New();
    FormatDecoder* NewDecoder() const override;

private:
    RawCodec();
};
