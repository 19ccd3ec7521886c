// Real photographs for tests and benchmarks, extracted from their Debian
// packages on first use by scripts/testdata.sh (see the test-data notes).
#pragma once

#include <string>

namespace amtest {

// The path of a file inside a Debian package, extracting the package into the
// cache when needed; empty when the script is not found or the package cannot
// be downloaded (callers skip then).
std::string FetchPackageFile(const std::string& package, const std::string& pathInPackage);

// CC0 photograph, 600 x 400 RGB PNG.
std::string CoffeePhotoPath();
// CC0 photograph, 5312 x 2988 (16 Mpixel) JPEG.
std::string LargePhotoPath();
// CC-BY-SA-3.0 photograph, 6028 x 3391 (20 Mpixel) JPEG with Exif; used where
// it is extracted, never committed.
std::string LargerPhotoPath();

} // namespace amtest
