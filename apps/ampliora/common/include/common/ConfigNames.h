// Names that become one component of a configuration path (preset names,
// method keys): escaped so that no text can add a level or climb to a parent
// group, and decoded when read back.
#pragma once

#include <wx/string.h>

// '%', '/', '\\' and control characters (below 0x20, and 0x7F) become %XX,
// the character's two hex digits, and so does a leading '.', so "." and ".."
// never stand alone. Other text is kept as it is: plain names read the same
// in the file.
wxString EscapeConfigName(const wxString& name);
// The inverse; a '%' not followed by two hex digits stays as it is.
wxString UnescapeConfigName(const wxString& stored);
