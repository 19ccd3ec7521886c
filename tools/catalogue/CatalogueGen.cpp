// Build tool: turns the interface-text catalogue (TSV, one row per English key,
// one column per interface language) into a C++ table sorted by key.
//
// Usage: ampliora_catalogue_gen <catalogue.tsv> <output.cpp>
//
// The first row names the 25 language codes; every further row holds an English
// key and its translations. An empty cell means "no translation" (the program
// falls back to English). Cells may use the escapes \n, \t and \\. The tool
// refuses malformed input (wrong column count, invalid UTF-8, unknown escapes,
// empty or duplicate keys) so that a broken catalogue never reaches the program.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

constexpr std::size_t kLanguageCount = 25;

struct Row
{
    std::vector<std::string> cells; // cells[0] is the English key
    std::size_t line = 0;
};

[[noreturn]] void Fail(const std::string& file, std::size_t line, const std::string& what)
{
    std::cerr << file << ":" << line << ": error: " << what << "\n";
    std::exit(1);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size())
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        else if (c >= 0xC2 && c <= 0xDF)
        {
            extra = 1;
            cp = c & 0x1F;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            extra = 2;
            cp = c & 0x0F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            extra = 3;
            cp = c & 0x07;
        }
        else
        {
            return false;
        }
        if (i + extra >= s.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
        {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string Unescape(const std::string& cell, const std::string& file, std::size_t line)
{
    std::string out;
    out.reserve(cell.size());
    for (std::size_t i = 0; i < cell.size(); ++i)
    {
        if (cell[i] != '\\')
        {
            out += cell[i];
            continue;
        }
        if (i + 1 >= cell.size())
            Fail(file, line, "backslash at the end of a cell");
        const char e = cell[++i];
        switch (e)
        {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            Fail(file, line, std::string("unknown escape \\") + e);
        }
    }
    return out;
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    return parts;
}

// A C++ string literal that survives any byte: printable ASCII stays readable,
// everything else becomes a three-digit octal escape.
std::string Literal(const std::string& s)
{
    std::string out = "\"";
    for (const char ch : s)
    {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += ch;
        }
        else if (c >= 0x20 && c < 0x7F)
        {
            out += ch;
        }
        else
        {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: " << argv[0] << " <catalogue.tsv> <output.cpp>\n";
        return 2;
    }
    const std::string inName = argv[1];
    std::ifstream in(inName, std::ios::binary);
    if (!in)
        Fail(inName, 0, "cannot open the catalogue");

    std::vector<std::string> codes;
    std::vector<Row> rows;
    std::string line;
    std::size_t lineNo = 0;
    while (std::getline(in, line))
    {
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        std::vector<std::string> parts = SplitTabs(line);
        if (codes.empty())
        {
            if (parts.size() != kLanguageCount)
                Fail(inName, lineNo, "the header must name exactly 25 language codes");
            codes = parts;
            continue;
        }
        if (parts.size() > kLanguageCount)
            Fail(inName, lineNo, "more cells than languages");
        parts.resize(kLanguageCount);
        Row row;
        row.line = lineNo;
        for (const std::string& p : parts)
        {
            std::string cell = Unescape(p, inName, lineNo);
            if (!IsValidUtf8(cell))
                Fail(inName, lineNo, "invalid UTF-8");
            row.cells.push_back(std::move(cell));
        }
        if (row.cells[0].empty())
            Fail(inName, lineNo, "empty English key");
        rows.push_back(std::move(row));
    }
    if (codes.empty() || rows.empty())
        Fail(inName, lineNo, "the catalogue holds no texts");

    // Byte order of UTF-8 equals code-point order, which the lookup relies on.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.cells[0] < b.cells[0]; });
    for (std::size_t i = 1; i < rows.size(); ++i)
        if (rows[i].cells[0] == rows[i - 1].cells[0])
            Fail(inName, rows[i].line,
                 "duplicate key (also on line " + std::to_string(rows[i - 1].line) + ")");

    std::ostringstream out;
    out << "// Generated by ampliora_catalogue_gen from the interface-text catalogue: do not edit.\n"
        << "#include <cstddef>\n\n"
        << "namespace catalogue_data {\n\n"
        << "extern const std::size_t kRowCount;\n"
        << "extern const char* const kLanguageCodes[" << kLanguageCount << "];\n"
        << "extern const char* const kCells[];\n\n"
        << "const std::size_t kRowCount = " << rows.size() << ";\n\n"
        << "const char* const kLanguageCodes[" << kLanguageCount << "] = {";
    for (std::size_t i = 0; i < codes.size(); ++i)
        out << (i ? ", " : "") << Literal(codes[i]);
    out << "};\n\n// Row-major: the key, then one cell per language (nullptr: no translation).\n"
        << "const char* const kCells[] = {\n";
    for (const Row& row : rows)
    {
        for (std::size_t c = 0; c < kLanguageCount; ++c)
        {
            out << (c ? ", " : "    ");
            if (row.cells[c].empty())
                out << "nullptr";
            else
                out << Literal(row.cells[c]);
        }
        out << ",\n";
    }
    out << "};\n\n} // namespace catalogue_data\n";

    // Write only when the text changed, so an unchanged catalogue rebuilds nothing.
    const std::string text = out.str();
    {
        std::ifstream old(argv[2], std::ios::binary);
        std::ostringstream oldText;
        oldText << old.rdbuf();
        if (old && oldText.str() == text)
            return 0;
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << text;
    if (!file)
        Fail(argv[2], 0, "cannot write the generated table");
    return 0;
}
