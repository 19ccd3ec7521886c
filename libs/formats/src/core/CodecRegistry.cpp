// The process-wide codec registry: registration, lookups, codec choice by
// probing, and header-only reads.
#include "formats/FormatCodec.h"

#include "core/CodecList.h"
#include "formats/FormatBase.h"
#include "formats/FormatMessages.h"
#include "formats/MetadataLibrary.h"
#include "tessary/IxaFile.h"
#include "tessary/PtrList.h"

#include <memory>

namespace {

// Keeps the process-wide list of codecs and picks one by file content or by extension.
// RegisterCodec fills the list, and its order matters: an extension lookup returns the first
// match, and probing stops at the second codec that accepts. Probing makes a decoder for each
// candidate, tests it and rewinds the stream, so the caller's position survives. The list is a
// function-local static, so it is built on first use, even when a codec registers during static
// initialisation.
DynList<FormatCodec>& Registry()
{
    static DynList<FormatCodec> registry;
    return registry;
}

// The extension of the stream's file name (after the last '.' of its last
// path component); empty when there is none.
String FileNameExtension(IxaFile* file)
{
    const std::string name = file->GetName().c_str();
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.rfind('.');
    // In "a.b/photo" the dot at index 1 lies before the slash at index 3, so it belongs to a
    // directory and gives no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return String();
    return String(name.c_str() + dot + 1);
}

} // namespace

FormatCodec::~FormatCodec() = default;

bool FormatCodec::IsPseudo() const
{
    return false;
}

PseudoFormatCodec::PseudoFormatCodec(const char* description, const char* extensions)
    : m_description(description), m_extensions(extensions)
{
}

bool PseudoFormatCodec::IsPseudo() const
{
    return true;
}

String PseudoFormatCodec::GetDescription() const
{
    return String(m_description);
}

String PseudoFormatCodec::GetExtensions() const
{
    return String(m_extensions);
}

void RegisterCodec(FormatCodecFactory factory)
{
    if (!factory)
        return;
    // A factory may return null; nothing is registered then, so the list holds no null entries
    // from here.
    if (FormatCodec* codec = factory())
        Registry().Add(codec);
}

void DeleteAllCodecs()
{
    DynList<FormatCodec>& registry = Registry();
    while (registry.Count() > 0)
        registry.DeleteAt(registry.Count() - 1);
    ReleaseMetadataLibrary();
}

size_t GetCodecCount()
{
    return Registry().Count();
}

FormatCodec* GetCodec(size_t index)
{
    return index < Registry().Count() ? Registry()[index] : nullptr;
}

Strings GetCodecExtensions(const FormatCodec* codec)
{
    Strings list;
    if (codec)
        list.Split(codec->GetExtensions().c_str(), ";");
    return list;
}

bool CodecListsExtension(const FormatCodec* codec, const char* extension)
{
    // An empty extension matches no codec, so a file without an extension cannot select one by
    // accident.
    if (!codec || !extension || !*extension)
        return false;
    const Strings list = GetCodecExtensions(codec);
    for (uint64_t i = 0; i < list.Count(); ++i)
        if (list[i].IsSameAsNoCase(extension))
            return true;
    return false;
}

bool CodecCanDecode(const FormatCodec* codec)
{
    if (!codec)
        return false;
    // The ability is tested by making a decoder and discarding it, with no file attached. Each
    // query therefore costs an object, and NewDecoder must work without a stream.
    std::unique_ptr<FormatDecoder> decoder(codec->NewDecoder());
    return decoder != nullptr;
}

bool CodecCanEncode(const FormatCodec* codec)
{
    if (!codec)
        return false;
    std::unique_ptr<FormatEncoder> encoder(codec->NewEncoder());
    return encoder != nullptr;
}

FormatDecoder* CreateDecoder(const FormatCodec* codec, IxaFile* file)
{
    if (!codec)
        return nullptr;
    // Null means that the codec cannot decode. Otherwise the caller owns the decoder, which is
    // bound to the file but not opened, and should release it with DeleteDecoder.
    FormatDecoder* decoder = codec->NewDecoder();
    if (decoder)
        decoder->AttachFile(file);
    return decoder;
}

FormatCodec* FindCodecForFile(IxaFile* file)
{
    if (!file)
        return nullptr;
    const int64_t position = file->Tell();
    // Two slots are enough because the loop ends at the second acceptance; codecs registered later
    // are then not probed at all.
    FormatCodec* accepted[2] = {nullptr, nullptr};
    int found = 0;
    DynList<FormatCodec>& registry = Registry();
    for (uint64_t i = 0; i < registry.Count() && found < 2; ++i) {
        FormatCodec* codec = registry[i];
        if (codec->IsPseudo())
            continue;
        FormatDecoder* decoder = CreateDecoder(codec, file);
        if (!decoder)
            continue;
        if (decoder->Probe())
            accepted[found++] = codec;
        DeleteDecoder(decoder);
        // Each codec must be probed from the same byte. Probe restores the position itself, and
        // this seek also covers a move made while the decoder closes.
        file->Seek(position, IxaFile::kFromStart);
    }
    file->Seek(position, IxaFile::kFromStart);
    // With no acceptance the first slot is still null, so this also returns the "not recognised"
    // result.
    if (found < 2)
        return accepted[0];
    // The camera-raw reader also accepts many TIFF files: the name decides.
    if (CodecListsExtension(accepted[0], "dng") && CodecListsExtension(accepted[1], "tif")) {
        // When both accept, "photo.tif" and a name without an extension go to the second codec,
        // while "photo.dng" stays with the first.
        const String extension = FileNameExtension(file);
        if (extension.IsEmpty() || CodecListsExtension(accepted[1], extension.c_str()))
            return accepted[1];
    }
    return accepted[0];
}

FormatDecoder* OpenDecoderForFile(IxaFile* file)
{
    FormatCodec* codec = FindCodecForFile(file);
    return codec ? CreateDecoder(codec, file) : nullptr;
}

FormatCodec* FindCodecByExtension(const char* extension)
{
    DynList<FormatCodec>& registry = Registry();
    // Pseudo codecs take part here, unlike in FindCodecForFile. If two codecs list the same
    // extension, the one registered earlier wins.
    for (uint64_t i = 0; i < registry.Count(); ++i)
        if (CodecListsExtension(registry[i], extension))
            return registry[i];
    return nullptr;
}

FormatEncoder* CreateEncoderForExtension(const char* extension)
{
    FormatCodec* codec = FindCodecByExtension(extension);
    return codec ? codec->NewEncoder() : nullptr;
}

bool FormatSupportsLargeImages(const char* extension)
{
    // The encoder exists only to answer the question and is freed on return; an unknown extension
    // gives false.
    std::unique_ptr<FormatEncoder> encoder(CreateEncoderForExtension(extension));
    return encoder && encoder->SupportsLargeImages();
}

bool ReadImageFileInfo(IxaFile* file, hv::ImageInfo& info, int mode, const char* extension)
{
    if (!file)
        return false;
    FormatDecoder* decoder = nullptr;
    // A given extension replaces probing entirely: if no codec lists it, the read fails instead of
    // falling back to the file's content.
    if (extension && *extension) {
        FormatCodec* codec = FindCodecByExtension(extension);
        if (!codec)
            return false;
        decoder = CreateDecoder(codec, file);
    } else {
        decoder = OpenDecoderForFile(file);
    }
    if (!decoder)
        return false;
    decoder->ResetInfo();
    const int64_t position = file->Tell();
    bool ok = false;
    // ReadHeader is called without Open, so no line buffer is allocated and decoding does not
    // start. Exceptions are caught here because the decoder is a raw pointer and the clean-up
    // below must still run.
    try {
        ok = decoder->ReadHeader(mode);
        // The copy has to be made before Close, which destroys the decoder's info. On failure the
        // caller's info is not assigned.
        if (ok)
            info = *decoder->GetInfo();
    } catch (const std::exception& e) {
        ok = decoder->Report(kFormatLevelError, e.what());
    }
    decoder->Close();
    file->Seek(position, IxaFile::kFromStart);
    DeleteDecoder(decoder);
    return ok;
}

// Non-pseudo codecs that can encode, in registry order.
std::vector<FormatCodec*> SaveFormatCodecs()
{
    std::vector<FormatCodec*> codecs;
    DynList<FormatCodec>& registry = Registry();
    for (uint64_t i = 0; i < registry.Count(); ++i)
        if (!registry[i]->IsPseudo() && CodecCanEncode(registry[i]))
            codecs.push_back(registry[i]);
    return codecs;
}

String GetSaveFormatExtension(int n)
{
    const std::vector<FormatCodec*> codecs = SaveFormatCodecs();
    // An index outside the save list falls back to the first registered codec, whatever its kind;
    // with an empty registry the result is an empty string.
    const FormatCodec* codec = n >= 0 && static_cast<size_t>(n) < codecs.size() ? codecs[n] : GetCodec(0);
    const Strings list = GetCodecExtensions(codec);
    return list.Count() > 0 ? list[0] : String();
}

int GetSaveFormatIndex(const char* extension)
{
    // The result counts positions among the save formats, not in the registry, so it pairs with
    // GetSaveFormatExtension and must not be passed to GetCodec.
    const std::vector<FormatCodec*> codecs = SaveFormatCodecs();
    for (size_t i = 0; i < codecs.size(); ++i)
        if (CodecListsExtension(codecs[i], extension))
            return static_cast<int>(i);
    return -1;
}
