// The number readers of filter descriptors and parameter texts. Both are
// written by hand so that they read the same text whatever the C locale is.
#pragma once

#include <cstdint>

// Reads an integer: the words "false"/"no" give 0 and "true"/"yes" give 1
// (ignoring case); otherwise an optional leading '-', then decimal digits, or
// hexadecimal digits after "#", "0x" or "0X". Reading stops at the first other
// byte; a text without digits (or null) gives 0. Values wrap modulo 2^32, so
// "0xFFFFFFFF" is the bit pattern of -1.
int32_t ParseParamInt(const char* text);

// Reads a decimal number: leading blanks and tabs skipped, one leading sign
// ('+' or '-'), one decimal separator ('.' or ','); reading stops at any other
// byte, a second separator or a sign after the first digit. No exponent: "1e5"
// reads 1. Null or a text without digits gives 0.
double ParseParamDouble(const char* text);
