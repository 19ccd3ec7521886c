// Registry queries shared by the registry's own units.
#pragma once

#include <vector>

class FormatCodec;

// Whether the codec's extension list holds extension (ASCII case ignored).
bool CodecListsExtension(const FormatCodec* codec, const char* extension);
// The non-pseudo codecs that can encode, in registry order: the save formats.
std::vector<FormatCodec*> SaveFormatCodecs();
