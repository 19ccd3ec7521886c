// Free functions on NUL-terminated byte texts: length, ordering, ASCII case
// folding and single UTF-8 code points. A null text is the empty text.
#pragma once

#include <cstdint>

// Byte length of text; 0 for null.
uint64_t StrLength(const char* text);

// -1, 0 or 1 by byte order, bytes compared as signed 8-bit values; a text that
// is a prefix of the other sorts first.
int StrCompare(const char* a, const char* b);

// As StrCompare with 'A'-'Z' folded onto 'a'-'z' (no other letters fold).
int StrCompareNoCase(const char* a, const char* b);

// True when the first n bytes of a and b are equal (shorter texts compare up
// to their common end); exact false folds ASCII case.
bool StrEqualN(const char* a, const char* b, uint64_t n, bool exact);

// ASCII case folding of one byte.
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }
constexpr char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

// Decodes one code point (UTF-8 in its six-byte form, overlong forms accepted)
// and advances cursor past it. Returns -1 for an invalid sequence: a NUL met as
// a continuation byte stays under the cursor, any other bad byte is consumed.
// At the terminating NUL returns 0 and leaves the cursor there.
int32_t DecodeUTF8Char(const char*& cursor);

// True when the whole text decodes without an invalid sequence (null is valid).
bool IsValidUTF8(const char* text);
