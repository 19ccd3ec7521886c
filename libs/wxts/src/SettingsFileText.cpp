// Settings files in the toolkit's syntax, read and changed line by line.
#include "SettingsFileText.h"

#include <wx/config.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <cstring>
#include <cwctype>

namespace
{

// Holds a settings file as a list of lines, each with its raw bytes, its line ending and what it
// means, so that an edit replaces just the lines it concerns and Bytes gives back the rest
// unchanged. The constructor settles the encoding first, because splitting, decoding and newly
// built lines depend on it. Interpret then sorts lines into headers, entries and others. Lines
// refer to groups by index into m_groups, and lookups compare folded names, so the editing methods
// work on indexes and must keep them valid.
const wxString kRoot(wxCONFIG_PATH_SEPARATOR);

// White space as the toolkit's reader skips it: around names only ASCII, at
// the start of a line and of a value whatever the C library calls space.
bool IsAsciiSpace(wxUniChar c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsSpace(wxUniChar c)
{
    return std::iswspace(static_cast<wint_t>(c.GetValue())) != 0;
}

// The code points of valid UTF-8, NULs left out (and reported in nul); false
// on any invalid sequence (overlong forms, surrogates and values past
// U+10FFFF included).
bool DecodeUtf8(const std::string& bytes, std::wstring& text, bool& nul)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80)
        {
            if (lead == 0)
                nul = true;
            else
                text += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t code = 0;
        uint32_t least = 0;
        // Leads C0 and C1 could only begin overlong forms, and F5 and above pass U+10FFFF; these
        // and stray continuation bytes fall through to the failure.
        if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, code = lead & 0x07, least = 0x10000;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, code = lead & 0x0F, least = 0x800;
        else if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, code = lead & 0x1F, least = 0x80;
        else
            return false;
        // Checked before the continuation bytes are read, so a sequence cut off at the end fails
        // instead of reading past the buffer.
        if (length > bytes.size() - i)
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = code << 6 | (next & 0x3F);
        }
        // The least value for the length exposes overlong forms the lead byte cannot: E0 80 80
        // decodes to 0, below 0x800.
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        text += static_cast<wchar_t>(code);
        i += length;
    }
    return true;
}

// Whether a file without a byte-order mark is UTF-16 text: no NUL character,
// and most of the first units hold a character below U+0100.
bool LooksLikeUtf16(const std::string& bytes, bool bigEndian)
{
    const size_t units = std::min<size_t>(bytes.size() / 2, 512);
    // One unit is too little evidence to judge by.
    if (units < 2)
        return false;
    size_t narrow = 0;
    for (size_t i = 0; i < units; ++i)
    {
        const auto high = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 0 : 1)]);
        const auto low = static_cast<unsigned char>(bytes[2 * i + (bigEndian ? 1 : 0)]);
        if (high == 0 && low == 0)
            return false;
        narrow += high == 0;
    }
    // Three quarters of the units must have a zero high byte: 75 of 100 will do, 74 will not.
    // Plain ASCII in single bytes has no zero bytes and so scores nothing.
    return narrow * 4 >= units * 3;
}

// The toolkit's escapes of entry and group names: a backslash takes the next
// character as it is.
wxString UnescapeName(const std::wstring& text, size_t from, size_t to)
{
    // Without a backslash the range can be copied whole.
    if (std::find(text.begin() + from, text.begin() + to, '\\') == text.begin() + to)
        return wxString(text.data() + from, to - from);
    wxString name;
    for (size_t i = from; i < to; ++i)
    {
        // Steps over the backslash so that the next character is added literally, making a\=b into
        // a=b. A backslash at the very end is dropped.
        if (text[i] == '\\' && ++i == to)
            break;
        name += text[i];
    }
    return name;
}

wxString EscapeName(const wxString& name)
{
    // The slash counts as plain, so a group path can be escaped in one go and keep its separators.
    static const wxString plainMarks("@_/-!.*%()");
    wxString text;
    for (const wxUniChar c : name)
    {
        // Other ASCII characters, such as a space, an equals sign or a bracket, get a backslash,
        // which stops Interpret from taking them for syntax.
        const bool plain = c.GetValue() >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || plainMarks.Find(c) != wxNOT_FOUND;
        if (!plain)
            text += '\\';
        text += c;
    }
    return text;
}

// The toolkit's value syntax: an optional pair of quotes that keeps leading
// spaces, and backslash escapes of line breaks, tabs, backslashes and quotes.
wxString UnescapeValue(const std::wstring& text, size_t from)
{
    size_t i = from;
    // A leading quote decides how later ones are read: in a quoted value unescaped quotes are
    // dropped wherever they stand, in an unquoted one they are kept as text.
    const bool quoted = i < text.size() && text[i] == '"';
    if (!quoted && text.find('\\', from) == std::wstring::npos)
        return wxString(text.data() + from, text.size() - from);
    wxString value;
    if (quoted)
        ++i;
    for (; i < text.size(); ++i)
    {
        const wchar_t c = text[i];
        if (c == '\\')
        {
            if (++i == text.size())
                break;
            switch (text[i])
            {
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case '\\':
                value += '\\';
                break;
            case '"':
                value += '"';
                break;
            default: // unknown escapes stand for nothing
                break;
            }
        }
        else if (c != '"' || !quoted)
        {
            value += c;
        }
    }
    return value;
}

wxString EscapeValue(const wxString& value)
{
    if (value.empty())
        return value;
    // Reading skips leading white space and takes a first quote as an opening one, so these values
    // need surrounding quotes to come back the same. Trailing spaces survive without them.
    const bool quote = IsSpace(value[0]) || value[0] == '"';
    wxString text;
    if (quote)
        text += '"';
    for (const wxUniChar c : value)
    {
        switch (c.GetValue())
        {
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '"':
            // Inner quotes need escaping just inside a quoted value: say "hi" is written as it
            // stands, while a value that begins with a quote has its quotes escaped.
            text += quote ? "\\\"" : "\"";
            break;
        default:
            text += c;
        }
    }
    if (quote)
        text += '"';
    return text;
}

std::string ToUtf8(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// The group and entry name of an absolute key.
void SplitKey(const wxString& key, wxString& group, wxString& name)
{
    // Resolving first guarantees a leading separator and no trailing one, so rfind succeeds:
    // /A/B/c splits into /A/B and c, and /x into the root and x.
    const wxString absolute = ResolveConfigKey(kRoot, key);
    const size_t slash = absolute.rfind(wxCONFIG_PATH_SEPARATOR);
    group = slash == 0 ? kRoot : absolute.Left(slash);
    name = absolute.Mid(slash + 1);
}

// The root already ends in the separator, so adding another would give //name.
wxString JoinKey(const wxString& group, const wxString& name)
{
    return group == kRoot ? kRoot + name : group + wxCONFIG_PATH_SEPARATOR + name;
}

// Whether the group is top or lies below it (both folded).
bool IsInside(const wxString& group, const wxString& top)
{
    // The separator added to top keeps /ab from counting as inside /a. The root needs its own test
    // because the prefix would become two separators.
    return group == top || top == kRoot || group.StartsWith(top + wxCONFIG_PATH_SEPARATOR);
}

// A name as the toolkit compares it.
wxString Fold(const wxString& name)
{
    return name.Lower();
}

} // namespace

// Turns a key into an absolute path without empty, dot or double-dot parts; an absolute key
// ignores path. With path /A/B, the key ../c//d gives /A/c/d.
wxString ResolveConfigKey(const wxString& path, const wxString& key)
{
    const wxString full =
        key.StartsWith(wxCONFIG_PATH_SEPARATOR) ? key : path + wxCONFIG_PATH_SEPARATOR + key;
    std::vector<wxString> parts;
    wxStringTokenizer tokens(full, wxCONFIG_PATH_SEPARATOR, wxTOKEN_STRTOK);
    while (tokens.HasMoreTokens())
    {
        const wxString part = tokens.GetNextToken();
        if (part == L".")
            continue;
        if (part == L"..")
        {
            // Going up from the root stays at the root.
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    wxString resolved;
    for (const wxString& part : parts)
        resolved << wxCONFIG_PATH_SEPARATOR << part;
    return resolved.empty() ? kRoot : resolved;
}

SettingsFileText::SettingsFileText(const std::string& bytes)
{
    // The root must be registered before any line is read, so that it takes the first index, which
    // the rest of the code knows as kRootGroup.
    GroupOf(kRoot);
    // Compare looks at no more bytes than exist, so a file shorter than the mark simply does not
    // match.
    const auto startsWith = [&](const char* mark) { return bytes.compare(0, std::strlen(mark), mark) == 0; };
    // A byte-order mark settles the encoding; guessing from the content is for files without one.
    // The mark is kept apart from the lines, or it would become part of the first name.
    if (startsWith("\xEF\xBB\xBF"))
        m_bom = bytes.substr(0, 3);
    else if (startsWith("\xFF\xFE"))
        m_encoding = Encoding::Utf16LE, m_bom = bytes.substr(0, 2);
    else if (startsWith("\xFE\xFF"))
        m_encoding = Encoding::Utf16BE, m_bom = bytes.substr(0, 2);
    else if (LooksLikeUtf16(bytes, false))
        m_encoding = Encoding::Utf16LE;
    else if (LooksLikeUtf16(bytes, true))
        m_encoding = Encoding::Utf16BE;
    SplitLines(bytes, m_bom.size());
    // New lines take the ending of the first line, already in the file's encoding. A file with no
    // line break gets a line feed encoded to match.
    m_newline = !m_lines.empty() && !m_lines.front().ending.empty() ? m_lines.front().ending : Encode("\n");
}

void SettingsFileText::SplitLines(const std::string& bytes, size_t start)
{
    const size_t unit = m_encoding == Encoding::Utf8 ? 1 : 2;
    if (unit == 1)
        m_lines.reserve(static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1);
    // In UTF-16 this reads two bytes, so callers check that a whole unit is left.
    const auto codeAt = [&](size_t i) -> unsigned
    {
        const auto first = static_cast<unsigned char>(bytes[i]);
        if (unit == 1)
            return first;
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return m_encoding == Encoding::Utf16LE ? first | second << 8 : first << 8 | second;
    };
    // The group carries over from line to line: entries belong to the latest valid header above
    // them, or to the root before the first one.
    size_t group = kRootGroup;
    const auto addLine = [&](size_t from, size_t to, size_t end)
    {
        Line& line = m_lines.emplace_back();
        line.bytes.assign(bytes, from, to - from);
        line.ending.assign(bytes, to, end - to);
        Interpret(line, group);
        if (line.kind == Line::Header)
            group = line.group;
    };
    size_t lineStart = start;
    // Moves by whole units, so a 0A byte that is half of a UTF-16 character is not taken for a
    // line break.
    for (size_t i = start; i + unit <= bytes.size();)
    {
        const unsigned c = codeAt(i);
        if (c != '\r' && c != '\n')
        {
            i += unit;
            continue;
        }
        size_t end = i + unit;
        // A carriage return and line feed together form one ending; either alone ends a line too.
        if (c == '\r' && end + unit <= bytes.size() && codeAt(end) == '\n')
            end += unit;
        addLine(lineStart, i, end);
        lineStart = i = end;
    }
    // A last line without a break gets an empty ending, which InsertAfter must fill in before
    // adding to it. An odd last byte of a UTF-16 file lands here as well, so Bytes still returns
    // it.
    if (lineStart < bytes.size())
        addLine(lineStart, bytes.size(), bytes.size());
}

// Fills text in every case; the result tells whether the raw bytes are valid UTF-8 without NULs,
// so that CleanText may copy them.
bool SettingsFileText::Decode(const std::string& bytes, std::wstring& text) const
{
    text.clear();
    text.reserve(bytes.size());
    if (m_encoding == Encoding::Utf8)
    {
        bool nul = false;
        if (DecodeUtf8(bytes, text, nul))
            return !nul;
        // The failed attempt may have left the characters before the bad byte. The line is read
        // again with one character per byte, so E9 becomes U+00E9 and the line stays usable.
        text.clear();
        for (const char byte : bytes)
        {
            if (byte != 0)
                text += static_cast<wchar_t>(static_cast<unsigned char>(byte));
        }
        return false;
    }
    const bool little = m_encoding == Encoding::Utf16LE;
    const auto unitAt = [&](size_t i) -> uint32_t
    {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        return little ? first | second << 8 : first << 8 | second;
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    {
        uint32_t code = unitAt(i);
        if (code >= 0xD800 && code <= 0xDBFF && i + 3 < bytes.size() && unitAt(i + 2) >= 0xDC00 &&
            unitAt(i + 2) <= 0xDFFF)
        {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // extra step of two bytes skips the second half.
            code = 0x10000 + ((code - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00);
            i += 2;
        }
        else if (code >= 0xD800 && code <= 0xDFFF)
        {
            // Half a pair on its own is no character and becomes the replacement character.
            code = 0xFFFD;
        }
        if (code != 0)
            text += static_cast<wchar_t>(code);
    }
    // UTF-16 bytes cannot go into UTF-8 output as they are, so these lines count as not clean.
    return false;
}

std::string SettingsFileText::Encode(const wxString& text) const
{
    if (m_encoding == Encoding::Utf8)
        return ToUtf8(text);
    std::string bytes;
    const auto put = [&](uint32_t unit)
    {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += m_encoding == Encoding::Utf16LE ? low : high;
        bytes += m_encoding == Encoding::Utf16LE ? high : low;
    };
    for (const wxUniChar c : text)
    {
        const uint32_t code = c.GetValue();
        if (code >= 0x10000)
        {
            // The reverse of the pairing in Decode: 0x1F600 leaves 0xF600 after the subtraction,
            // whose upper and lower ten bits give D83D and DE00.
            put(0xD800 + ((code - 0x10000) >> 10));
            put(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        else
        {
            put(code);
        }
    }
    return bytes;
}

// Finds out what a line means. The early returns leave its kind as constructed, so blank lines,
// comments and malformed lines are kept in the file but take no part in lookups or edits.
void SettingsFileText::Interpret(Line& line, size_t currentGroup)
{
    // The buffer is shared between calls to save allocations, so what the line keeps must be
    // copied out of it.
    std::wstring& text = m_scratch;
    line.clean = Decode(line.bytes, text);
    const size_t n = text.size();
    size_t p = 0;
    while (p < n && IsSpace(text[p]))
        ++p;
    if (p == n || text[p] == ';' || text[p] == '#')
        return;
    // Looks for the first unescaped closing bracket and ignores what follows it. Without one the
    // line is no header, and the entries below stay in the previous group.
    if (text[p] == '[')
    {
        size_t q = p;
        for (;;)
        {
            if (++q >= n)
                return;
            if (text[q] == ']')
                break;
            if (text[q] == '\\' && ++q >= n)
                return;
        }
        line.kind = Line::Header;
        // Header names count from the root, not from the group before: [A/B] gives /A/B.
        line.group = GroupOf(ResolveConfigKey(kRoot, UnescapeName(text, p + 1, q)));
        return;
    }
    // Stops at the first unescaped equals sign, so a\=b=c has the name a=b and the value c. A line
    // without one is no entry.
    size_t q = p;
    while (q < n && text[q] != '=')
    {
        if (text[q] == '\\' && ++q >= n)
            break;
        ++q;
    }
    if (q >= n)
        return;
    size_t keyEnd = q;
    while (keyEnd > p && IsAsciiSpace(text[keyEnd - 1]))
        --keyEnd;
    const wxString name = UnescapeName(text, p, keyEnd);
    // Names the toolkit cannot hold as one entry of the group are left alone.
    if (name.empty() || name[0] == '!' || name.find(wxCONFIG_PATH_SEPARATOR) != wxString::npos ||
        name == L"." || name == L"..")
        return;
    // White space before the value is skipped; a value that starts with some carries quotes to
    // protect it.
    for (++q; q < n && IsSpace(text[q]); ++q)
    {
    }
    line.kind = Line::Entry;
    line.group = currentGroup;
    line.name = name;
    line.nameKey = Fold(name);
    line.value = UnescapeValue(text, q);
}

// Builds an entry line in the file's encoding and newline style, with the parsed fields filled in
// to match its bytes, so it need not be interpreted again.
SettingsFileText::Line SettingsFileText::EntryLine(size_t group, const wxString& name,
                                                   const wxString& value) const
{
    Line line;
    line.bytes = Encode(EscapeName(name) + "=" + EscapeValue(value));
    line.ending = m_newline;
    line.kind = Line::Entry;
    line.clean = m_encoding == Encoding::Utf8;
    line.group = group;
    line.name = name;
    line.nameKey = Fold(name);
    line.value = value;
    return line;
}

SettingsFileText::Line SettingsFileText::HeaderLine(size_t group) const
{
    Line line;
    // Header text leaves out the leading separator: /A/B is written as [A/B].
    line.bytes = Encode("[" + EscapeName(m_groups[group].path.Mid(1)) + "]");
    line.ending = m_newline;
    line.kind = Line::Header;
    line.clean = m_encoding == Encoding::Utf8;
    line.group = group;
    return line;
}

// Gives the index of a group, adding it when unknown. The first spelling met is kept, so /App and
// a later /app share one index. Slots are not erased, because lines hold these indexes.
size_t SettingsFileText::GroupOf(const wxString& path)
{
    const size_t found = FindGroup(path);
    if (found != kNoGroup)
        return found;
    m_groups.push_back(Group{path, Fold(path)});
    m_groupByKey.emplace(m_groups.back().key, m_groups.size() - 1);
    return m_groups.size() - 1;
}

// Looks a group up regardless of case. A hit says that the path has been met, not that lines of it
// remain.
size_t SettingsFileText::FindGroup(const wxString& path) const
{
    const auto found = m_groupByKey.find(Fold(path));
    return found == m_groupByKey.end() ? kNoGroup : found->second;
}

// Without edits this gives back the input byte for byte, comments, mark and a missing final line
// break included.
std::string SettingsFileText::Bytes() const
{
    std::string bytes = m_bom;
    for (const Line& line : m_lines)
        bytes += line.bytes + line.ending;
    return bytes;
}

// Produces UTF-8 text with entries and their headers but no comments, blank lines or groups
// without entries. A group scattered over several headers is gathered under one, and duplicate
// entries keep their order.
std::string SettingsFileText::CleanText() const
{
    // Top-level entries first, then each group under one header.
    std::vector<std::string> texts(m_groups.size());
    // The root leads even if its entries come late, since after a header they would be read as
    // part of that group.
    std::vector<size_t> order{kRootGroup};
    std::vector<bool> seen(m_groups.size());
    for (const Line& line : m_lines)
    {
        if (line.kind != Line::Entry)
            continue;
        std::string& text = texts[line.group];
        if (line.group != kRootGroup && !seen[line.group])
        {
            seen[line.group] = true;
            order.push_back(line.group);
            text = ToUtf8("[" + EscapeName(m_groups[line.group].path.Mid(1)) + "]\n");
        }
        // A clean line already is what the toolkit reads as this entry.
        text += line.clean ? line.bytes : ToUtf8(EscapeName(line.name) + "=" + EscapeValue(line.value));
        text += '\n';
    }
    std::string clean;
    for (const size_t group : order)
        clean += texts[group];
    return clean;
}

// The key must be folded already. A bare header counts as a line of the group, and so do lines of
// groups below it.
bool SettingsFileText::GroupHasLines(const wxString& key) const
{
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const Line& line)
                       { return line.kind != Line::Other && IsInside(m_groups[line.group].key, key); });
}

// Searches from the end, so of several entries with one name the last counts. The name must be
// folded already.
ptrdiff_t SettingsFileText::FindEntry(size_t group, const wxString& nameKey) const
{
    for (ptrdiff_t i = static_cast<ptrdiff_t>(m_lines.size()) - 1; i >= 0; --i)
    {
        const Line& line = m_lines[static_cast<size_t>(i)];
        if (line.kind == Line::Entry && line.group == group && line.nameKey == nameKey)
            return i;
    }
    return -1;
}

// Comments and blank lines do not count, so new entries go directly below the last header or entry
// of the group.
ptrdiff_t SettingsFileText::LastLineOf(size_t group) const
{
    for (ptrdiff_t i = static_cast<ptrdiff_t>(m_lines.size()) - 1; i >= 0; --i)
    {
        const Line& line = m_lines[static_cast<size_t>(i)];
        if (line.kind != Line::Other && line.group == group)
            return i;
    }
    return -1;
}

// An index of -1 inserts at the top.
void SettingsFileText::InsertAfter(ptrdiff_t index, Line line)
{
    // Without this, a line added after an unfinished a=1 would run into it as a=1b=2.
    if (index >= 0 && m_lines[static_cast<size_t>(index)].ending.empty())
        m_lines[static_cast<size_t>(index)].ending = m_newline;
    m_lines.insert(m_lines.begin() + (index + 1), std::move(line));
}

// Keeps the order of the remaining lines but shifts them, so line positions found earlier no
// longer hold.
template <typename Pred> void SettingsFileText::RemoveLines(Pred pred)
{
    m_lines.erase(std::remove_if(m_lines.begin(), m_lines.end(), pred), m_lines.end());
}

void SettingsFileText::Write(const wxString& key, const wxString& value)
{
    wxString path, name;
    SplitKey(key, path, name);
    const auto last = static_cast<ptrdiff_t>(m_lines.size()) - 1;
    size_t group = FindGroup(path);
    const ptrdiff_t groupEnd = group == kNoGroup ? -1 : LastLineOf(group);
    if (name.empty())
    {
        // An empty name asks for the group itself.
        if (path != kRoot && groupEnd < 0)
            InsertAfter(last, HeaderLine(GroupOf(path)));
        return;
    }
    wxString text; // a NUL cannot stand in a line of text
    for (const wxUniChar c : value)
    {
        if (c != 0)
            text += c;
    }
    const ptrdiff_t existing = group == kNoGroup ? -1 : FindEntry(group, Fold(name));
    if (existing >= 0)
    {
        // The entry keeps the spelling its name has in the file.
        Line& line = m_lines[static_cast<size_t>(existing)];
        // An unchanged value leaves the line alone, together with its own spacing and escapes.
        if (line.value != text)
        {
            Line changed = EntryLine(group, line.name, text);
            // Keeps the line's own break, which may differ from the usual one or be empty at the
            // end of the file.
            changed.ending = line.ending;
            line = std::move(changed);
        }
        return;
    }
    // A group with lines grows after its last one. For the root without lines groupEnd is -1,
    // which inserts at the top, ahead of the headers.
    if (groupEnd >= 0 || path == kRoot)
    {
        // The first top-level entry goes to the top of the file, as the toolkit puts it.
        InsertAfter(groupEnd, EntryLine(group, name, text));
        return;
    }
    // The group has no line yet, so it is put at the end. Writing 1 to /A/b in an empty file
    // starts with last at -1, puts [A] at 0 and b=1 at 1.
    group = GroupOf(path);
    InsertAfter(last, HeaderLine(group));
    InsertAfter(last + 1, EntryLine(group, name, text));
}

void SettingsFileText::DeleteEntry(const wxString& key, bool groupIfEmptyAlso)
{
    wxString path, name;
    SplitKey(key, path, name);
    const size_t group = FindGroup(path);
    if (group == kNoGroup)
        return;
    const wxString nameKey = Fold(name);
    const size_t before = m_lines.size();
    // Removes duplicates too, or an earlier line would take effect once the last one is gone.
    RemoveLines([&](const Line& line)
                { return line.kind == Line::Entry && line.group == group && line.nameKey == nameKey; });
    // The group is considered for removal just when this call took something out of it, and the
    // root has no header to remove.
    if (m_lines.size() == before || !groupIfEmptyAlso || group == kRootGroup)
        return;
    // The group goes when it holds no entry and no group below it any more.
    const wxString& groupKey = m_groups[group].key;
    const bool holdsMore = std::any_of(m_lines.begin(), m_lines.end(),
                                       [&](const Line& line)
                                       {
                                           // Comments do not keep a group alive, and they stay in
                                           // the file when its header goes.
                                           if (line.kind == Line::Other)
                                               return false;
                                           // The group's own header does not count, but a header
                                           // below it does, even without entries.
                                           return line.group == group
                                                      ? line.kind == Line::Entry
                                                      : IsInside(m_groups[line.group].key, groupKey);
                                       });
    if (!holdsMore)
        RemoveLines([&](const Line& line) { return line.kind == Line::Header && line.group == group; });
}

// Removes the headers and entries of the group and of the groups below it, leaving comments in
// place. Asking for the root changes nothing; DeleteAll empties the file.
void SettingsFileText::DeleteGroup(const wxString& group)
{
    const wxString top = Fold(ResolveConfigKey(kRoot, group));
    if (top == kRoot)
        return;
    RemoveLines([&](const Line& line)
                { return line.kind != Line::Other && IsInside(m_groups[line.group].key, top); });
}

void SettingsFileText::DeleteAll()
{
    // The mark goes too, so that Bytes gives an empty file. Groups stay known without lines, and
    // Write adds a new header when one is used again.
    m_bom.clear();
    m_lines.clear();
}

void SettingsFileText::RenameEntry(const wxString& group, const wxString& oldName, const wxString& newName)
{
    const size_t index = FindGroup(ResolveConfigKey(kRoot, group));
    if (index == kNoGroup)
        return;
    const wxString oldKey = Fold(oldName);
    const ptrdiff_t at = FindEntry(index, oldKey);
    // Refuses to replace an existing entry. As names are compared folded, a change of case alone
    // finds the entry itself and does nothing.
    if (at < 0 || FindEntry(index, Fold(newName)) >= 0)
        return;
    Line& line = m_lines[static_cast<size_t>(at)];
    // Built apart from the old line because it still reads that line's value.
    Line renamed = EntryLine(index, newName, line.value);
    renamed.ending = line.ending;
    line = std::move(renamed);
    // Earlier lines of the old name would otherwise come back.
    RemoveLines([&](const Line& other)
                { return other.kind == Line::Entry && other.group == index && other.nameKey == oldKey; });
}

// Moves a group and those below it by renaming their table slots in place: entries follow through
// their unchanged indexes, and just the headers need new text.
void SettingsFileText::RenameGroup(const wxString& group, const wxString& oldName, const wxString& newName)
{
    const wxString parent = ResolveConfigKey(kRoot, group);
    const wxString from = Fold(JoinKey(parent, oldName));
    const wxString to = JoinKey(parent, newName);
    const wxString toKey = Fold(to);
    // Refuses when there is nothing to move or the new place has lines, which includes a change of
    // case alone.
    if (!GroupHasLines(from) || GroupHasLines(toKey))
        return;
    // Groups known at the new place hold no line any more: forget them, so
    // that the moved groups take their names.
    for (Group& known : m_groups)
    {
        if (!known.key.empty() && IsInside(known.key, toKey))
        {
            m_groupByKey.erase(known.key);
            // The slot is emptied rather than erased, since erasing would shift the indexes that
            // lines hold. An empty key marks it as unused.
            known = Group{};
        }
    }
    for (size_t i = 0; i < m_groups.size(); ++i)
    {
        Group& moved = m_groups[i];
        if (moved.key.empty() || !IsInside(moved.key, from))
            continue;
        m_groupByKey.erase(moved.key);
        // Swaps the front of the path and keeps the rest: moving /a/old to /a/new turns /a/old/Sub
        // into /a/new/Sub.
        moved.path = to + moved.path.Mid(from.length());
        moved.key = Fold(moved.path);
        m_groupByKey.emplace(moved.key, i);
        for (Line& line : m_lines)
        {
            // A group may have several headers, and each spells out the full path, so they are all
            // rewritten with their own line endings kept.
            if (line.kind == Line::Header && line.group == i)
            {
                Line header = HeaderLine(i);
                header.ending = line.ending;
                line = std::move(header);
            }
        }
    }
}
