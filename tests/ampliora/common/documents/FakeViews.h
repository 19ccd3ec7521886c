// A document list and views as the image commands see them: the owner
// records its modified flag, each view records the hints it receives.
#pragma once

#include "documents/amUpdateViewHint.h"

#include <wx/docview.h>

#include <string>
#include <vector>

namespace doctest
{

struct ReceivedHint
{
    std::string view;
    wxView* sender;
    int flags;
    wxObject* object;
};

// Views detach from it as they go; it never deletes itself or asks to save.
class FakeOwner : public wxDocument
{
public:
    void OnChangedViewList() override {}
    bool OnSaveModified() override { return true; }

    std::vector<ReceivedHint> hints;
};

class FakeView : public wxView
{
public:
    FakeView(FakeOwner& owner, const std::string& name) : m_owner(owner), m_name(name)
    {
        SetDocument(&owner);
    }
    void OnDraw(wxDC*) override {}
    void OnUpdate(wxView* sender, wxObject* hint) override
    {
        const auto* h = wxDynamicCast(hint, amUpdateViewHint);
        if (h)
        {
            EXPECT_EQ(h->kind, 6);
            EXPECT_EQ(h->value, 1);
        }
        m_owner.hints.push_back({m_name, sender, h ? h->flags : -1, h ? h->object : nullptr});
    }

private:
    FakeOwner& m_owner;
    std::string m_name;
};

} // namespace doctest
