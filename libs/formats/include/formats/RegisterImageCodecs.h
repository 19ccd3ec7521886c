// Start-up registration of the image formats in the order that decides
// probing precedence, the file-dialog entries and the save-format numbers.
#pragma once

// Registers the toolkit's own image handlers, then the codecs: camera raw,
// TIFF, PNG, JPEG, PSD, WebP, OpenEXR, BMP, TGA, GIF, printer. The
// in-memory image format is the application's to register last. Called
// once, on the main thread.
void RegisterImageCodecs();
