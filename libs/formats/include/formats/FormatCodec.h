// Format plug-ins and their process-wide registry: codec choice by probing a
// file's signature, lookups by extension, decoder and encoder creation,
// header-only reads and the file-dialog wildcards.
#pragma once

#include "tessary/String.h"
#include "tessary/Strings.h"

#include <wx/string.h>

#include <cstdint>

class FormatDecoder;
class FormatEncoder;
class IxaFile;
namespace hv {
class ImageInfo;
}

// One image format; one stateless instance per format.
class FormatCodec
{
public:
    virtual ~FormatCodec();
    // True for the in-memory image and the printer: never probed, never in file dialogs.
    virtual bool IsPseudo() const;
    // The text shown in file dialogs.
    virtual String GetDescription() const = 0;
    // A new decoder (state kFailed until put on a file), or null when the format cannot be read.
    virtual FormatDecoder* NewDecoder() const = 0;
    // A new encoder, or null when the format cannot be written.
    virtual FormatEncoder* NewEncoder() const = 0;
    // Lower-case extensions without dots, separated by ';', the preferred one first.
    virtual String GetExtensions() const = 0;
};

// Base of the pseudo formats (never probed, never in file dialogs, found by
// their extension).
class PseudoFormatCodec : public FormatCodec
{
public:
    bool IsPseudo() const override;
    String GetDescription() const override;
    String GetExtensions() const override;

protected:
    PseudoFormatCodec(const char* description, const char* extensions);

private:
    const char* m_description;
    const char* m_extensions;
};

using FormatCodecFactory = FormatCodec* (*)();

// Calls the factory and appends its codec (a null result is ignored). The
// registration order decides probing precedence, dialog order and save-format numbers.
void RegisterCodec(FormatCodecFactory factory);
// Deletes every codec, last first, then releases the metadata library.
void DeleteAllCodecs();
// Number of registered codecs, and the codec at an index in registry order (null out of range).
size_t GetCodecCount();
FormatCodec* GetCodec(size_t index);

// The codec's extensions as a list.
Strings GetCodecExtensions(const FormatCodec* codec);
// Whether the codec has a decoder / an encoder.
bool CodecCanDecode(const FormatCodec* codec);
bool CodecCanEncode(const FormatCodec* codec);

// The codec's decoder put on file (state kCreated), or null.
FormatDecoder* CreateDecoder(const FormatCodec* codec, IxaFile* file);
// The codec that accepts the file's signature, probed from the file's present
// position in registration order (pseudo formats skipped); when the camera-raw
// and the TIFF codec both accept, the file name's extension decides. The
// position is restored. Null when none accepts.
FormatCodec* FindCodecForFile(IxaFile* file);
// CreateDecoder of FindCodecForFile; null when no codec accepts the file.
FormatDecoder* OpenDecoderForFile(IxaFile* file);
// The first codec, pseudo ones included, listing the extension (ASCII case ignored).
FormatCodec* FindCodecByExtension(const char* extension);
// A new encoder of that codec, or null.
FormatEncoder* CreateEncoderForExtension(const char* extension);
// Whether that format's encoder takes images beyond 65500 pixels a side.
bool FormatSupportsLargeImages(const char* extension);

// Reads only the header (mode kReadHeader or kReadMetadata) into info; the
// codec is the extension's when one is given, else the probed one. The file
// position is restored. False when no codec fits or the header cannot be read.
bool ReadImageFileInfo(IxaFile* file, hv::ImageInfo& info, int mode, const char* extension);

// Wildcard texts for the toolkit's file dialogs.
wxString GetOpenFileFilter(bool showExtensions);
wxString GetSaveFileFilter(bool showExtensions);
// The first extension of save format n (the non-pseudo codecs that can encode,
// counted from 0); out of range: the first extension of the first codec.
String GetSaveFormatExtension(int n);
// The save-format number whose codec lists the extension; -1 when none.
int GetSaveFormatIndex(const char* extension);
