// Camera raw files through LibRaw (its thread-safe build): identification,
// the size of the developed image, the development itself and its rows as
// 16-bit red, green, blue samples.
#pragma once

#include <libraw/libraw.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class RawProcessor
{
public:
    RawProcessor();
    ~RawProcessor();
    RawProcessor(const RawProcessor&) = delete;
    RawProcessor& operator=(const RawProcessor&) = delete;

    // Identifies the raw file held in memory, which must stay there until
    // Develop has returned. Returns LibRaw's result code.
    int Open(const void* data, size_t size);
    // Whether Open's code accepts the file: success or a non-fatal error,
    // except "unsupported file format".
    static bool Accepts(int code);
    // Whether a processing step's code lets the work go on: success or a
    // non-fatal error.
    static bool Succeeded(int code);

    // The developed image's size (flip and pixel aspect applied) and colour
    // count, as LibRaw predicts it after Open.
    void GetDevelopedSize(uint32_t& width, uint32_t& height, int& colours);

    // Unpacks and develops the raw data into a memory image of 16-bit samples,
    // which must have the expected size and one or three colours. False with
    // error set otherwise.
    bool Develop(uint32_t width, uint32_t height, std::string& error);
    // Writes row y of the developed image as width pixels of 16-bit R, G, B
    // (a one-colour image is repeated into all three). Develop must have succeeded.
    void CopyRow(uint32_t y, uint16_t* out) const;

    // LibRaw's text for a result code.
    static const char* ErrorText(int code);

private:
    struct MemImageDeleter
    {
        void operator()(libraw_processed_image_t* image) const;
    };

    std::unique_ptr<LibRaw> m_raw;
    std::unique_ptr<libraw_processed_image_t, MemImageDeleter> m_image;
};
