// The Photoshop image-resource block of a TIFF (tag 34377): the resolution
// it states (resource 1005) and the block rewritten for a saved file.
#pragma once

#include <cstdint>
#include <vector>

struct PhotoshopResolution
{
    double x = 0; // 0: not stated
    double y = 0;
    int xUnit = 8; // 8 dpi, 9 dpcm
    int yUnit = 8;
};

// Resource 1005 (ResolutionInfo) of a valid block: each axis's 16.16
// pixels-per-inch value in the unit the resource names for it. False when the
// block holds no valid resources or no 1005 resource of at least 16 bytes.
bool ReadPhotoshopResolution(const uint8_t* block, uint32_t size, PhotoshopResolution& out);

// What the saved file's block states.
struct PhotoshopOutput
{
    double xDpi = 0;
    double yDpi = 0;
    int xUnit = 8; // the display unit stored with each axis
    int yUnit = 8;
    double scaleX = 1; // output size / source size
    double scaleY = 1;
};

// The block for the saved file: 1005 carries the output resolution, the
// guides of 1032 are scaled to the output size, the IPTC resource (1028) is
// removed. Resources too short for what they claim are left as they are.
// Empty when the block holds no valid resources. Throws the metadata
// library's errors.
std::vector<uint8_t> RewritePhotoshopResources(const uint8_t* block, uint32_t size,
                                               const PhotoshopOutput& out);
