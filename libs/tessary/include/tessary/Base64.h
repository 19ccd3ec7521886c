// Decoding of standard Base64 text (RFC 4648 alphabet: letters, digits, '+'
// and '/'). Decoding stops at the first character outside the alphabet, so
// padding, line breaks and the terminating NUL all end it.
#pragma once

#include "tessary/String.h"

#include <cstdint>

// Decodes text (null counts as empty) into target, writing at most capacity
// bytes. Returns the number of bytes written.
uint64_t Base64DecodeTo(const char* text, uint8_t* target, uint64_t capacity);

// The decoded bytes of text as a String; for text payloads only, because a
// decoded NUL byte ends the String there.
String Base64Decode(const char* text);
