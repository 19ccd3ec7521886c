// The text of a settings file as lines of bytes: read the way the toolkit's
// file configuration reads its files, and changed line by line. A line that
// no change touches keeps its bytes whatever they are (damaged or foreign
// lines, NUL bytes, a line in another encoding), so that writing one setting
// never loses or re-encodes the others.
#pragma once

#include <wx/string.h>

#include <map>
#include <string>
#include <vector>

// The absolute form ("/a/b") of a key given relative to path, the way the
// toolkit resolves it: "." is ignored and ".." climbs one group.
wxString ResolveConfigKey(const wxString& path, const wxString& key);

class SettingsFileText
{
public:
    // Reads the file's bytes. The text is UTF-8, or UTF-16 when it starts
    // with a byte-order mark or plainly is UTF-16 without one. A line that is
    // not valid UTF-8 reads as Latin-1, and NUL characters are skipped.
    explicit SettingsFileText(const std::string& bytes);

    // The file's bytes with the changes made so far.
    std::string Bytes() const;

    // The settings as a clean UTF-8 file in the toolkit's syntax, each group
    // once: what the toolkit's own reader reads as the settings of this file.
    // Of two lines of one key the later one counts, as in the toolkit.
    std::string CleanText() const;

    // The changes of the toolkit's configuration, with absolute keys and
    // groups; names compare ignoring case, as in the toolkit. A changed entry
    // gets a line of its own text; new entries go after the last line of
    // their group, new groups to the end of the file.
    void Write(const wxString& key, const wxString& value);
    // Removes every line of the key; with groupIfEmptyAlso also the group's
    // headers when the group holds nothing else.
    void DeleteEntry(const wxString& key, bool groupIfEmptyAlso);
    void DeleteGroup(const wxString& group);
    void DeleteAll();
    // Renames in the group; nothing when the old name is missing or the new
    // one exists.
    void RenameEntry(const wxString& group, const wxString& oldName, const wxString& newName);
    void RenameGroup(const wxString& group, const wxString& oldName, const wxString& newName);

private:
    enum class Encoding
    {
        Utf8,
        Utf16LE,
        Utf16BE
    };

    struct Group
    {
        wxString path; // absolute, as first spelt in the file
        wxString key;  // folded to lower case
    };

    struct Line
    {
        enum Kind
        {
            Other, // blank, comment or not understood: never rewritten
            Header,
            Entry
        };

        std::string bytes;  // without the line break
        std::string ending; // the line break, empty at the end of the file
        Kind kind = Other;
        bool clean = false; // bytes are plain UTF-8 of what was understood
        size_t group = 0;   // the group a header opens or an entry lies in
        wxString name;      // entry name and its folded form
        wxString nameKey;
        wxString value; // entry value, unescaped
    };

    static constexpr size_t kRootGroup = 0;
    static constexpr size_t kNoGroup = static_cast<size_t>(-1);

    void SplitLines(const std::string& bytes, size_t start);
    void Interpret(Line& line, size_t currentGroup);
    // The text of a line's bytes; false when they are not plain UTF-8.
    bool Decode(const std::string& bytes, std::wstring& text) const;
    std::string Encode(const wxString& text) const;
    Line EntryLine(size_t group, const wxString& name, const wxString& value) const;
    Line HeaderLine(size_t group) const;

    // The group of an absolute path, added when new; kNoGroup from FindGroup
    // when it is not known.
    size_t GroupOf(const wxString& path);
    size_t FindGroup(const wxString& path) const;
    // Whether a header or entry line lies in the group (folded key) or below it.
    bool GroupHasLines(const wxString& key) const;
    // Index of the last line of an entry, or of the last header or entry line
    // of a group; -1 when there is none.
    ptrdiff_t FindEntry(size_t group, const wxString& nameKey) const;
    ptrdiff_t LastLineOf(size_t group) const;
    void InsertAfter(ptrdiff_t index, Line line);
    template <typename Pred> void RemoveLines(Pred pred);

    Encoding m_encoding = Encoding::Utf8;
    std::string m_bom;
    std::string m_newline; // encoded line break for new lines
    std::vector<Line> m_lines;
    std::vector<Group> m_groups;
    std::map<wxString, size_t> m_groupByKey;
    std::wstring m_scratch; // the text of the line being read
};
