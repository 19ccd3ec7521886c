// Process-wide state of the metadata library.
#pragma once

// Prepares the metadata library once (XMP toolkit with a lock, library log
// silenced); every metadata operation calls it. Safe on any thread.
void EnsureMetadataLibrary();
// Releases the XMP toolkit; called at exit after the codecs are deleted. A
// later metadata operation prepares the library again.
void ReleaseMetadataLibrary();
