// Error texts the system's codecs report (level -2), one wording for all.
#pragma once

// Holds the shared messages as inline constants, so the sources that include them refer to the
// same objects. The TGA header checks and decoding functions return one of these pointers as their
// error, or null for success, and the decoder hands it on to Report.
inline constexpr const char* kTextFileTruncated = "File truncated";
inline constexpr const char* kTextUnknownHeader = "Unknown header";
inline constexpr const char* kTextUnknownImageType = "Unknown image type";
inline constexpr const char* kTextFileSeekFailure = "File seek failure";
inline constexpr const char* kTextFileWriteError = "File write error";
inline constexpr const char* kTextImageTooLarge = "Image is too large for image format";
inline constexpr const char* kTextOutOfMemory = "Out of memory";
inline constexpr const char* kTextFileReadError = "File read error";
inline constexpr const char* kTextUnknownError = "Unknown error";
inline constexpr const char* kTextLargerThanData = "The image is larger than its data can hold";
inline constexpr const char* kTextBeyondDecodeLimit = "Image data is larger than the decode limit";
