// Wildcard texts for the open and save file dialogs.
#include "formats/FormatCodec.h"

#include "core/CodecList.h"
#include "wxts/Translate.h"

namespace {

// "*.ext1;*.ext2..." of a codec.
wxString Pattern(const FormatCodec* codec)
{
    const Strings list = GetCodecExtensions(codec);
    wxString pattern;
    for (uint64_t i = 0; i < list.Count(); ++i) {
        if (i > 0)
            pattern += ";";
        // The extensions jpg and jpeg give "*.jpg;*.jpeg".
        pattern += "*." + wxString::FromUTF8(list[i].c_str());
    }
    return pattern;
}

// "Description[ (patterns)]|patterns[;*.first]".
wxString Entry(const FormatCodec* codec, bool showExtensions)
{
    const wxString pattern = Pattern(codec);
    wxString entry = wxString::FromUTF8(codec->GetDescription().c_str());
    if (showExtensions)
        entry += " (" + pattern + ")";
    entry += "|" + pattern;
    const Strings list = GetCodecExtensions(codec);
    // For jpg and jpeg the pattern part becomes "*.jpg;*.jpeg;*.jpg"; a codec with a single
    // extension gets no repeat.
    if (list.Count() > 1)
        entry += ";*." + wxString::FromUTF8(list[0].c_str());
    return entry;
}

wxString JoinEntries(bool showExtensions, bool (*include)(const FormatCodec*))
{
    wxString entries;
    for (size_t i = 0; i < GetCodecCount(); ++i) {
        const FormatCodec* codec = GetCodec(i);
        // The include test makes and discards a decoder or encoder for each codec, so building a
        // filter is more than string work.
        if (codec->IsPseudo() || !include(codec))
            continue;
        // An entry already holds one "|" between its label and its patterns. The separator goes
        // only between entries, since a stray one would shift the label and pattern pairs that the
        // dialog reads.
        if (!entries.empty())
            entries += "|";
        entries += Entry(codec, showExtensions);
    }
    return entries;
}

} // namespace

wxString GetSaveFileFilter(bool showExtensions)
{
    return JoinEntries(showExtensions, CodecCanEncode);
}

wxString GetOpenFileFilter(bool showExtensions)
{
    wxString allPatterns;
    for (size_t i = 0; i < GetCodecCount(); ++i) {
        const FormatCodec* codec = GetCodec(i);
        // Pseudo codecs yield an empty pattern and are skipped before the ";" is added, so no
        // empty pattern appears in the list.
        const wxString pattern = codec->IsPseudo() ? wxString() : Pattern(codec);
        if (pattern.empty())
            continue;
        if (!allPatterns.empty())
            allPatterns += ";";
        allPatterns += pattern;
    }
    wxString filter;
    if (showExtensions) {
        filter = Translate("All Formats (%s)");
        // The list is inserted by text replacement, so a translation must keep "%s" or the
        // patterns will not show.
        filter.Replace("%s", allPatterns);
    } else {
        filter = Translate("All Supported Formats");
    }
    const wxString entries = JoinEntries(showExtensions, CodecCanDecode);
    filter += "|" + allPatterns + "|" + entries;
    // Without entries the filter already ends in "|", and a second one would create an empty
    // field.
    if (!entries.empty())
        filter += "|";
    filter += showExtensions ? "All Files (*.*)" : "All Files";
    filter += "|*.*";
    return filter;
}
