// The document list and its current image document.
#include "studio/BatchDoc.h"

#include "documents/FilterDoc.h"

#include <wx/filename.h>

int amFilterDocSelection::GetSelectedCount() const
{
    return 0;
}

FilterDoc* amFilterDocSelection::GetSelectedDocument(int) const
{
    return nullptr;
}

FilterDoc* amFilterDocSelection::GetSingleDocument() const
{
    // Both calls are virtual, so a derived list's own selection decides; for BatchDoc this yields
    // the current document.
    return GetSelectedCount() == 1 ? GetSelectedDocument(0) : nullptr;
}

BatchDoc::~BatchDoc()
{
    // The list owns its current document.
    delete m_current;
}

int BatchDoc::GetSelectedCount() const
{
    return m_current ? 1 : amFilterDocSelection::GetSelectedCount();
}

FilterDoc* BatchDoc::GetSelectedDocument(int index) const
{
    return m_current && index == 0 ? m_current : amFilterDocSelection::GetSelectedDocument(index);
}

void BatchDoc::SetCurrentDocument(FilterDoc* document, bool deletePrevious)
{
    // Setting the same document again must not delete it. Without deletePrevious the old document
    // is only let go, and the caller has to see to its deletion.
    if (deletePrevious && m_current != document)
        delete m_current;
    m_current = document;
    if (document)
        document->SetOwner(this);
}

void BatchDoc::ReloadDocumentsOfFile(const wxString& path)
{
    // Both paths pass through wxFileName, so they are compared in the same form.
    const wxString wanted = wxFileName(path).GetFullPath();
    if (m_current && wxFileName(m_current->GetFilename()).GetFullPath() == wanted)
        m_current->ReloadImage();
}
