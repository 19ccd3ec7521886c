// The toolkit's input stream over a base-library stream, which feeds the
// toolkit's GIF decoder.
#pragma once

#include <wx/stream.h>

class IxaFile;

class hvInputStreamIxaFile : public wxInputStream
{
public:
    // Reads file (not owned) from its present position.
    explicit hvInputStreamIxaFile(IxaFile* file);

    bool IsSeekable() const override { return true; }
    // The file's length; wxInvalidOffset when unknown.
    wxFileOffset GetLength() const override;

protected:
    // The bytes read; fewer than asked sets the last error to end-of-file at
    // the end of the file and to read error otherwise.
    size_t OnSysRead(void* buffer, size_t size) override;
    // wxFromStart, wxFromCurrent and wxFromEnd map to the file's origins;
    // wxInvalidOffset for any other mode or a failed seek.
    wxFileOffset OnSysSeek(wxFileOffset pos, wxSeekMode mode) override;
    wxFileOffset OnSysTell() const override;

private:
    IxaFile* m_file;
};
