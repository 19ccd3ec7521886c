// Byte counts as the user reads them ("1.5 MB").
#pragma once

#include <wx/string.h>

#include <cstdint>

// The count in the largest of bytes, KB, MB, GB and TB (steps of 1024) that
// does not exceed it, with at most two decimals in the locale's form, a blank
// and the translated unit word.
wxString FormatFileSize(uint64_t bytes);
