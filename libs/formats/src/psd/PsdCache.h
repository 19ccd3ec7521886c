// The decoded composite of the last Photoshop document (PSD or PSB) read, kept
// for the next read of the same file. ImageMagick is given the file's bytes
// with its Photoshop coder named, so it never interprets the file's name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct _Image;
class IxaFile;

// What the file's header declares.
struct PsdFileHeader
{
    uint32_t channels = 0; // colour channels plus extra ones
    uint32_t width = 0;
    uint32_t height = 0;
};

class PsdDocument
{
public:
    // Takes image (an ImageMagick image list) over.
    PsdDocument(_Image* image, const PsdFileHeader& header);
    ~PsdDocument();
    PsdDocument(const PsdDocument&) = delete;
    PsdDocument& operator=(const PsdDocument&) = delete;

    // The composite image; safe to read from several threads at once through
    // cache views (ExportImagePixels).
    const _Image* GetImage() const { return m_image; }
    const PsdFileHeader& GetFileHeader() const { return m_header; }

private:
    _Image* m_image;
    PsdFileHeader m_header;
};

using PsdDocumentPtr = std::shared_ptr<const PsdDocument>;

// The document of file, read from its start: the cached one when the file's
// name, size and content hash equal those of the cached file, else a new
// decode that replaces the cache. Null with error set when the bytes cannot
// be had, the header claims more pixels than the decode limit allows or than
// its data can hold (refused before ImageMagick decodes), or ImageMagick
// reports an error; warning holds ImageMagick's warning,
// if any, of a fresh decode. The file's position is restored. Guarded by a lock.
PsdDocumentPtr LoadPsdDocument(IxaFile* file, std::string& error, std::string& warning);

// Empties the cache; decoders still holding its document keep it alive.
void ReleasePsdCache();

// How many times ImageMagick has decoded a document in this process.
uint64_t GetPsdDecodeCount();
