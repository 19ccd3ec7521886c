// Storage, assignment, concatenation, slicing and searching of String.
#include "tessary/String.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

// Shared by strings that own no buffer (moved-from or freed); never written,
// because every write reserves first and capacity 0 always reallocates.
char g_noBuffer[1] = {0};

const char* NonNull(const char* text) { return text ? text : ""; }

// strchr would match the set's own terminator for a zero byte, so zero is ruled out first.
bool InSet(const char* set, char c) { return c != 0 && set && std::strchr(set, c) != nullptr; }

struct IntText
{
    // The longest int, -2147483648, takes 11 characters. to_chars writes no terminator, so the
    // length is carried along.
    char digits[16];
    uint64_t length;
};

IntText DecimalText(int value)
{
    IntText t{};
    t.length = static_cast<uint64_t>(std::to_chars(t.digits, t.digits + sizeof t.digits, value).ptr - t.digits);
    return t;
}

} // namespace

// Starts on the shared buffer, and Reserve(0) then allocates a real one holding just the
// terminator. Capacity 0 therefore marks a string that owns nothing. The end of the text is marked
// by its zero byte, which every writer must put back.
String::String() : m_data(g_noBuffer), m_capacity(0) { Reserve(0); }

String::String(const char* text) : String() { *this += text; }

String::String(const char* bytes, int64_t length) : String()
{
    // A null pointer or a length below 1 gives an empty string.
    if (!bytes || length <= 0)
        return;
    if (length == kUpToNul)
        *this += bytes;
    else
        Append(bytes, static_cast<uint64_t>(length));
}

String::String(int value) : String() { *this = value; }

String::String(const String& other) : m_data(g_noBuffer), m_capacity(0)
{
    Reserve(other.Length());
    *this += other.m_data;
}

String::String(String&& other) noexcept : m_data(other.m_data), m_capacity(other.m_capacity)
{
    // The source becomes a valid empty string whose destructor has nothing to free.
    other.m_data = g_noBuffer;
    other.m_capacity = 0;
}

String::~String() { Free(); }

String& String::operator=(const char* text)
{
    text = NonNull(text);
    Assign(text, std::strlen(text));
    return *this;
}

String& String::operator=(const String& other)
{
    if (this != &other)
        *this = other.m_data;
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this != &other)
    {
        // Free puts this string on the shared buffer, and the swaps pass that empty state to the
        // source.
        Free();
        std::swap(m_data, other.m_data);
        std::swap(m_capacity, other.m_capacity);
    }
    return *this;
}

String& String::operator=(int value)
{
    const IntText t = DecimalText(value);
    Assign(t.digits, t.length);
    return *this;
}

void String::Assign(const char* bytes, uint64_t length)
{
    // The source may lie inside this buffer, which Reserve can replace.
    if (bytes >= m_data && bytes < m_data + m_capacity)
    {
        // Builds the result in a separate string first, then takes over its buffer.
        String copy;
        copy.Append(bytes, length);
        *this = std::move(copy);
        return;
    }
    m_data[0] = 0;
    Append(bytes, length);
}

// Appends up to length bytes but stops at the first zero byte, so a text never holds an embedded
// NUL and appending a zero char changes nothing. The source may be part of this string.
String& String::Append(const char* bytes, uint64_t length)
{
    if (!bytes)
        return *this;
    const void* nul = std::memchr(bytes, 0, length);
    if (nul)
        length = static_cast<uint64_t>(static_cast<const char*>(nul) - bytes);
    if (length == 0)
        return *this;
    const uint64_t old = Length();
    // Reserve may free the buffer the source lies in, so its offset is kept and the pointer
    // rebuilt afterwards. Appending "ab" to itself copies 2 bytes from offset 0 to offset 2 and
    // gives "abab".
    const bool inside = bytes >= m_data && bytes < m_data + m_capacity;
    const uint64_t offset = inside ? static_cast<uint64_t>(bytes - m_data) : 0;
    // Keeps old + length + 1, the size with the terminator, from wrapping.
    if (length > std::numeric_limits<uint64_t>::max() - old - 1)
        throw std::length_error("String too long");
    Reserve(old + length);
    if (inside)
        bytes = m_data + offset;
    std::memmove(m_data + old, bytes, length);
    m_data[old + length] = 0;
    return *this;
}

String& String::operator+=(const char* text) { return Append(text, StrLength(text)); }

String& String::operator+=(char byte) { return Append(&byte, 1); }

String& String::operator+=(int value)
{
    const IntText t = DecimalText(value);
    return Append(t.digits, t.length);
}

String String::operator+(const char* text) const
{
    String r(*this);
    r += text;
    return r;
}

String String::operator+(int value) const
{
    String r(*this);
    r += value;
    return r;
}

String String::operator+(char byte) const
{
    String r(*this);
    r += byte;
    return r;
}

String operator+(const char* text, const String& s)
{
    String r(text);
    r += s;
    return r;
}

// Makes room for len bytes plus the terminator, keeping the text; it never shrinks the buffer.
void String::Reserve(uint64_t len)
{
    if (len > std::numeric_limits<uint64_t>::max() - kCapacityStep)
        throw std::length_error("String too long");
    if (m_capacity >= len + 1)
        return;
    // The smallest multiple of the step that holds len + 1 bytes; the mask needs a step that is a
    // power of two. If the step were 16, len 15 would give 16 and len 16 would give 32.
    const uint64_t capacity = (len + kCapacityStep) & ~(kCapacityStep - 1);
    char* data = new char[capacity];
    const uint64_t keep = Length() + 1;
    // Copies the terminator too, and must come before Free releases the old buffer.
    std::memcpy(data, m_data, keep);
    Free();
    m_data = data;
    m_capacity = capacity;
}

void String::Free()
{
    // Capacity 0 means the shared buffer, which must not be deleted. Resetting both members makes
    // a second Free harmless.
    if (m_capacity != 0)
        delete[] m_data;
    m_data = g_noBuffer;
    m_capacity = 0;
}

char String::operator[](uint64_t index) const { return index < Length() ? m_data[index] : 0; }

char String::CharFromEnd(int64_t n) const
{
    const uint64_t len = Length();
    // n counts from 1, the last byte: in "abc", 1 gives c and 3 gives a.
    if (n < 1 || static_cast<uint64_t>(n) > len)
        return 0;
    return m_data[len - static_cast<uint64_t>(n)];
}

// Appends the code point as one to six bytes and returns how many; zero and values from 0x80000000
// up append nothing and return 0.
int String::AppendUTF8(uint32_t codePoint)
{
    if (codePoint < 0x80)
    {
        *this += static_cast<char>(codePoint);
        return codePoint ? 1 : 0;
    }
    if (codePoint >= 0x80000000u)
        return 0;
    const int highBit = 31 - __builtin_clz(codePoint);
    // Beyond ASCII, each further byte adds five bits of range. 0x20AC has its highest bit at 13,
    // so (13 + 4) / 5 gives 3 bytes: E2 82 AC.
    const int count = (highBit + 4) / 5;
    static constexpr unsigned char kLead[7] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    char bytes[6];
    bytes[0] = static_cast<char>(kLead[count] | (codePoint >> (6 * (count - 1))));
    for (int i = 1; i < count; ++i)
        bytes[i] = static_cast<char>(0x80 | ((codePoint >> (6 * (count - 1 - i))) & 0x3F));
    Append(bytes, static_cast<uint64_t>(count));
    return count;
}

// start is not checked, so callers must keep it within the text.
String String::Slice(uint64_t start, uint64_t count) const
{
    String r;
    r.Append(m_data + start, count);
    return r;
}

String String::Upper() const
{
    String r(*this);
    for (char* p = r.m_data; *p; ++p)
        *p = AsciiUpper(*p);
    return r;
}

String String::Lower() const
{
    String r(*this);
    for (char* p = r.m_data; *p; ++p)
        *p = AsciiLower(*p);
    return r;
}

String String::Left(int64_t n) const
{
    if (n < 1)
        return String();
    return Slice(0, std::min(static_cast<uint64_t>(n), Length()));
}

String String::Right(int64_t n) const
{
    if (n < 1)
        return String();
    const uint64_t len = Length();
    const uint64_t count = std::min(static_cast<uint64_t>(n), len);
    return Slice(len - count, count);
}

String String::Mid(int64_t start, int64_t count) const
{
    if (start < 0)
    {
        // start + count could overflow only for counts no text can reach
        count = (count < std::numeric_limits<int64_t>::min() - start) ? 0 : count + start;
        start = 0;
    }
    const uint64_t len = Length();
    if (count < 1 || static_cast<uint64_t>(start) >= len)
        return String();
    const uint64_t from = static_cast<uint64_t>(start);
    return Slice(from, std::min(static_cast<uint64_t>(count), len - from));
}

String String::RemoveLeft(int64_t n) const
{
    const auto len = static_cast<int64_t>(Length());
    // Limiting n to the length keeps the remainder from going negative; removing everything gives
    // an empty string.
    return n <= 0 ? *this : Right(len - std::min(n, len));
}

String String::RemoveRight(int64_t n) const
{
    const auto len = static_cast<int64_t>(Length());
    return n <= 0 ? *this : Left(len - std::min(n, len));
}

String String::Reversed() const
{
    String r(*this);
    std::reverse(r.m_data, r.m_data + r.Length());
    return r;
}

// Repeats fill up to width: "ab" with "xyz" and width 6 gives "abxyzx". A text already that long
// is returned whole, or shortened to width when cut is set.
String String::PadRight(const char* fill, int64_t width, bool cut) const
{
    const uint64_t len = Length();
    const uint64_t fillLen = StrLength(fill);
    if (width > 0 && len < static_cast<uint64_t>(width))
    {
        String r(*this);
        // With nothing to pad with, the text stays short; this also avoids a modulo by zero below.
        if (fillLen == 0)
            return r;
        r.Reserve(static_cast<uint64_t>(width));
        for (uint64_t i = len; i < static_cast<uint64_t>(width); ++i)
            r.m_data[i] = fill[(i - len) % fillLen];
        // The loop overwrote the old terminator, so a new one is needed; Reserve left room for it.
        r.m_data[width] = 0;
        return r;
    }
    return cut ? Left(width) : *this;
}

String String::TrimLeft(const char* set) const
{
    if (!set)
        set = " \t";
    const uint64_t n = CountLeading(set, 0);
    return Slice(n, Length() - n);
}

// A null set trims nothing here, whereas TrimLeft takes it as space and tab.
String String::TrimRight(const char* set) const { return Slice(0, Length() - CountTrailing(set)); }

String String::Trim() const { return TrimLeft(" \t").TrimRight(" \t"); }

uint64_t String::CountLeading(const char* set, int64_t start) const
{
    const uint64_t len = Length();
    uint64_t i = start < 0 ? 0 : static_cast<uint64_t>(start);
    const uint64_t from = i;
    while (i < len && InSet(set, m_data[i]))
        ++i;
    return i > from ? i - from : 0;
}

uint64_t String::CountTrailing(const char* set) const
{
    const uint64_t len = Length();
    uint64_t n = 0;
    while (n < len && InSet(set, m_data[len - 1 - n]))
        ++n;
    return n;
}

int64_t String::Find(const char* text, int64_t start, bool exact) const
{
    const uint64_t n = StrLength(text);
    const uint64_t len = Length();
    const uint64_t from = start < 0 ? 0 : static_cast<uint64_t>(start);
    // An empty text is never found. Testing from > len first keeps len - from from wrapping.
    if (n == 0 || from > len || n > len - from)
        return -1;
    for (uint64_t i = from; i + n <= len; ++i)
        if (StrEqualN(m_data + i, text, n, exact))
            return static_cast<int64_t>(i);
    return -1;
}

int64_t String::Find(char byte, int64_t start) const
{
    const uint64_t len = Length();
    const uint64_t from = start < 0 ? 0 : static_cast<uint64_t>(start);
    if (from > len)
        return -1;
    // Searching for a zero byte finds the terminator, so the result is the length.
    if (byte == 0)
        return static_cast<int64_t>(len);
    const void* p = std::memchr(m_data + from, byte, len - from);
    return p ? static_cast<const char*>(p) - m_data : -1;
}

bool String::Contains(char byte, bool exact) const
{
    // A byte without case needs only one search.
    if (exact || AsciiLower(byte) == AsciiUpper(byte))
        return Find(byte) >= 0;
    return Find(AsciiLower(byte)) >= 0 || Find(AsciiUpper(byte)) >= 0;
}

// Searches the original text, never the result, so a replacement that contains what cannot loop.
// Matches do not overlap: replacing "aa" by "b" in "aaa" gives "ba". A null with removes the
// matches.
String String::Replace(const char* what, const char* with, bool exact) const
{
    const uint64_t n = StrLength(what);
    if (n == 0)
        return *this;
    String r;
    int64_t from = 0;
    for (int64_t at = Find(what, 0, exact); at >= 0; at = Find(what, from, exact))
    {
        r.Append(m_data + from, static_cast<uint64_t>(at - from));
        r += with;
        from = at + static_cast<int64_t>(n);
    }
    r += m_data + from;
    return r;
}

// Keeps the last backslash, so PathOf followed by NameOf rebuilds the text. Without a backslash
// the path is empty and NameOf returns everything.
String String::PathOf() const
{
    const char* slash = std::strrchr(m_data, '\\');
    return slash ? Slice(0, static_cast<uint64_t>(slash - m_data) + 1) : String();
}

String String::NameOf() const
{
    const char* slash = std::strrchr(m_data, '\\');
    return slash ? String(slash + 1) : *this;
}

String& String::FromHex(uint64_t value, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char text[17];
    int i = 16;
    text[i] = 0;
    // Fills the digits from the right, without leading zeros; testing at the end of the loop makes
    // 0 come out as "0". Sixteen digits cover all 64 bits.
    do
    {
        text[--i] = digits[value & 0xF];
        value >>= 4;
    } while (value);
    return *this = text + i;
}
