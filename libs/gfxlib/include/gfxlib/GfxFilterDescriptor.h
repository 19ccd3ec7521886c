// Building blocks of the descriptor texts compiled into the program (see
// GfxFilterInfo.h for the record format). Descriptors are string literals so
// that each kind's text has one address for the life of the process.
#pragma once

// One record "key = value". The value is its own literal, so a value that
// starts with a hexadecimal digit is not swallowed by the 0x02 escape.
#define GFX_DESC_RECORD(key, value) "\x01" key "\x02" value
// One flag-word record.
#define GFX_DESC_FLAG(word) "\x01" word

// The eight scaler rectangle parameters: the source rectangle in doubles and
// the destination rectangle in ints, all without bounds.
#define GFX_SCALER_RECT_PARAMS                                                                               \
    "double sourceX; min=0; max=-1; double sourceY; min=0; max=-1; double sourceWidth; min=0; max=-1; "      \
    "double sourceHeight; min=0; max=-1; int destX; min=0; max=-1; int destY; min=0; max=-1; "               \
    "int destWidth; min=0; max=-1; int destHeight; min=0; max=-1;"
