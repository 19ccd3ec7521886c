// The document list: the one document every main-window view observes. It
// owns the current image document, answers which image document is
// selected, receives the modified flag of its documents and carries the
// views' update hints (UpdateAllViews with an amUpdateViewHint). Only what
// the image documents and the save dialog ask of it is here so far.
#pragma once

#include <wx/docview.h>

class FilterDoc;

// A document list with a selection of image documents.
class amFilterDocSelection : public wxDocument
{
public:
    amFilterDocSelection() : wxDocument(nullptr) {}

    // The number of selected image documents, and one of them by index
    // (null out of range).
    virtual int GetSelectedCount() const;
    virtual FilterDoc* GetSelectedDocument(int index) const;
    // The selected document when exactly one is selected, else null.
    FilterDoc* GetSingleDocument() const;
};

class BatchDoc : public amFilterDocSelection
{
public:
    BatchDoc() = default;
    ~BatchDoc() override;

    // The current document is the selection.
    int GetSelectedCount() const override;
    FilterDoc* GetSelectedDocument(int index) const override;

    // Makes the document current and its owner this list; the previous one
    // is deleted when asked.
    void SetCurrentDocument(FilterDoc* document, bool deletePrevious);
    FilterDoc* GetCurrentDocument() const { return m_current; }

    // Submits "Reload Image" to every document whose file's full path is
    // path (exact text).
    void ReloadDocumentsOfFile(const wxString& path);

    // When set, the save dialog closes itself after a successful save and
    // offers no choice about it.
    bool closeAutomatically = false;

private:
    FilterDoc* m_current = nullptr;
};
