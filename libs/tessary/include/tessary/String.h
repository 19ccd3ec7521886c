// The base library's narrow byte string: a NUL-terminated heap text whose
// buffer grows in steps of 256 bytes and never shrinks. Narrow texts are UTF-8
// where they meet the toolkit; case-insensitive operations fold ASCII only.
#pragma once

#include "tessary/StrFunctions.h"

#include <compare>
#include <cstdint>

class String
{
public:
    // Buffers are allocated in multiples of this many bytes.
    static constexpr uint64_t kCapacityStep = 256;
    // A byte count of this value means "up to the text's NUL".
    static constexpr int64_t kUpToNul = 0x7FFFFFFF;

    // Empty text in a 256-byte buffer.
    String();
    // Copies text (null gives the empty text).
    String(const char* text);
    // Copies up to length bytes of bytes, stopping at a NUL among them; a
    // negative length or null bytes give the empty text; kUpToNul reads to the NUL.
    String(const char* bytes, int64_t length);
    explicit String(int value); // decimal text
    String(const String& other);
    // A moved-from string is empty and owns no buffer until its next write.
    String(String&& other) noexcept;
    ~String();

    String& operator=(const char* text);
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(int value);
    String& operator=(char) = delete; // would silently give the byte's decimal text

    // Appending an empty or null text changes nothing.
    String& operator+=(const char* text);
    String& operator+=(const String& other) { return *this += other.c_str(); }
    String& operator+=(char byte); // a NUL byte appends nothing
    String& operator+=(int value);
    // Appends length bytes (stopping at a NUL among them).
    String& Append(const char* bytes, uint64_t length);

    String operator+(const char* text) const;
    String operator+(const String& other) const { return *this + other.c_str(); }
    String operator+(int value) const;
    String operator+(char byte) const;

    bool operator==(const char* text) const { return StrCompare(m_data, text) == 0; }
    bool operator==(const String& other) const { return StrCompare(m_data, other.m_data) == 0; }
    std::strong_ordering operator<=>(const String& other) const { return StrCompare(m_data, other.m_data) <=> 0; }

    // -1/0/1 and equality ignoring ASCII case.
    int CompareNoCase(const char* text) const { return StrCompareNoCase(m_data, text); }
    bool IsSameAsNoCase(const char* text) const { return CompareNoCase(text) == 0; }

    // Appends the code point in UTF-8 (1 to 6 bytes) and returns the byte count.
    // Values of 0x80000000 and above have no UTF-8 form: nothing is appended, 0 returned.
    int AppendUTF8(uint32_t codePoint);

    const char* c_str() const { return m_data; }
    // Pointer to the byte at offset, not checked; writers call Reserve first.
    char* PtrAt(uint64_t offset) { return m_data + offset; }
    const char* PtrAt(uint64_t offset) const { return m_data + offset; }
    uint64_t Length() const { return StrLength(m_data); }
    bool IsEmpty() const { return m_data[0] == 0; }
    uint64_t Capacity() const { return m_capacity; }
    // Byte at index; the NUL for any index at or past the end.
    char operator[](uint64_t index) const;
    // The byte n places before the end (1 = last); the NUL when n < 1 or n > length.
    char CharFromEnd(int64_t n) const;

    String Upper() const;
    String Lower() const;
    // First n bytes: n < 1 gives empty, n >= length the whole text.
    String Left(int64_t n) const;
    // Last n bytes: n < 1 gives empty, n >= length the whole text.
    String Right(int64_t n) const;
    // count bytes from start, cut at the end; a negative start counts as 0 and
    // shortens count by as much; count < 1 or start >= length gives empty.
    String Mid(int64_t start, int64_t count) const;
    String RemoveLeft(int64_t n) const;
    String RemoveRight(int64_t n) const;
    String Reversed() const;
    // Shorter than width: extended by repeating fill; longer, with cut: Left(width).
    String PadRight(const char* fill, int64_t width, bool cut) const;
    // Without the leading bytes that occur in set (null set: blank and tab).
    String TrimLeft(const char* set = nullptr) const;
    // Without the trailing bytes that occur in set (null set trims nothing).
    String TrimRight(const char* set) const;
    // Both ends without blanks and tabs.
    String Trim() const;
    // Consecutive bytes from start (negative counts as 0) that occur in set.
    uint64_t CountLeading(const char* set, int64_t start = 0) const;
    // Consecutive bytes at the end that occur in set.
    uint64_t CountTrailing(const char* set) const;

    // Index of the first occurrence of text at or after start (negative counts
    // as 0); -1 when absent, when text is empty or null, or when it cannot fit.
    int64_t Find(const char* text, int64_t start = 0, bool exact = true) const;
    // Index of the first occurrence of byte at or after start; the NUL is found
    // at the length when start <= length.
    int64_t Find(char byte, int64_t start = 0) const;
    bool Contains(char byte, bool exact = true) const;
    bool Contains(const char* text, bool exact = true) const { return Find(text, 0, exact) >= 0; }
    // Every occurrence of what, left to right without overlap, replaced by with.
    String Replace(const char* what, const char* with, bool exact = true) const;

    // Text up to and including the last backslash; empty without one.
    String PathOf() const;
    // Text after the last backslash; the whole text without one.
    String NameOf() const;

    // This becomes the hexadecimal text of value without leading zeros.
    String& FromHex(uint64_t value, bool upper);
    // This becomes the text of value by a digit pattern "[+[+]][I][.[m][.[M]]]":
    // sign mode, minimum integer digits, minimum and maximum decimals. The text
    // always uses '.' whatever the locale.
    String& FormatNumber(const char* pattern, double value);

    // Splits at the first byte of separators that lies outside the bracket and
    // quote pairs of brackets. Flag 1: a doubled separator stands for one literal
    // separator. Flag 2: returns the text before the separator and this keeps the
    // rest; otherwise this keeps the text before and the rest is returned. No
    // split: returns empty and this keeps its whole text.
    String SplitToken(const char* separators, const char* brackets, int flags);

    // Makes room for a text of len bytes plus its NUL. Throws std::length_error
    // when len cannot be represented, std::bad_alloc when memory runs out.
    void Reserve(uint64_t len);
    // Releases the buffer; the string stays usable as the empty text.
    void Free();

private:
    void Assign(const char* bytes, uint64_t length);
    String Slice(uint64_t start, uint64_t count) const; // start + count <= length

    char* m_data;
    uint64_t m_capacity;
};

// text followed by s.
String operator+(const char* text, const String& s);
