// Raw reads of rational directory entries: libtiff turns a rational with a
// zero denominator into 0, losing the numerator that some writers store as
// the resolution.
#pragma once

#include <cstdint>

class IxaFile;

// Finds tag in the directory at dirOffset of a file in the given byte order
// and reads its first rational. False when the directory or entry cannot be
// read or the entry is not a rational. The stream position is restored.
bool ReadTiffRational(IxaFile& file, uint64_t dirOffset, bool bigEndian, uint16_t tag, uint32_t& numerator,
                      uint32_t& denominator);
