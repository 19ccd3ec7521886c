// The hint the views' update operation receives: a bit set of what changed,
// kind 6, value 1 and, for a reload, the document. Views test single bits.
#pragma once

#include <wx/object.h>

// Bits of amUpdateViewHint::flags.
enum ViewHintFlags : int
{
    kHintImageAppearance = 0x2,  // views of the image refresh
    kHintAllViews = 0x4,         // with 0x2: all views of the owner are addressed
    kHintMethod = 0x8,           // the resize method or its settings
    kHintEverything = 0xffff,    // after an image was opened
    kHintAfterChange = 0x20000,  // after a command changed the image
    kHintBeforeChange = 0x40000, // before a command changes the image: stop reading it
    kHintReloaded = 0x80000,     // the image was read again from its file
};

class amUpdateViewHint : public wxObject
{
public:
    explicit amUpdateViewHint(int flags = 0, int kind = 6, int value = 1, wxObject* object = nullptr)
        : flags(flags), kind(kind), value(value), object(object)
    {
    }

    int flags;
    int kind;
    int value;
    // The document for a reload; null otherwise.
    wxObject* object;

private:
    wxDECLARE_DYNAMIC_CLASS(amUpdateViewHint);
};
