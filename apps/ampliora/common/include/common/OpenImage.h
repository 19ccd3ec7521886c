// Decoding a whole image file into memory for the decoded-image caches, with
// the progress report running while rows are decoded.
#pragma once

#include "common/LineImage.h"

#include <wx/string.h>

#include <memory>

class IxaFile;
class IxaImage;

// The file decoded into a new image of its own pixel format (paletted
// formats widened to 24-bit RGB, PF_BGR24). The codec is the one whose
// extensions list sourceKind, or the probed one when sourceKind is empty. The
// file stays open (it is the caller's). Null on failure, with the error
// reported through the format layer's message path: "Unrecognized file
// format", "Out of memory (...)", or the decoder's own text; a cancelled
// progress dialog gives null without a message. Nothing is kept on failure.
std::unique_ptr<IxaImage> LoadIxaImageFromFile(IxaFile* file, const wxString& sourceKind);
// The same into row chunks.
std::unique_ptr<LineImage> LoadLineImageFromFile(IxaFile* file, const wxString& sourceKind);
