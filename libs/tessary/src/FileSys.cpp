// The operations every file system shares: copies, the name queue, line files
// and the list file, all built on the virtual primitives.
#include "tessary/FileSys.h"

#include "tessary/BufferedFile.h"
#include "tessary/MemFile.h"

#include <algorithm>
#include <memory>

// For "a.txt" this tries "a.txt.part" first, then the same base with 1, 2 and so on appended until
// a name is free.
String FileSys::PartNameFor(const char* name)
{
    // Never an existing name: in a packed data file that would be a real entry.
    const String base = String(name) + ".part";
    String partName = base;
    for (int n = 1; FileExists(partName.c_str()); ++n)
        partName = base + n;
    return partName;
}

bool FileSys::FinishPartFile(IxaFile* file, const String& partName, const char* name, bool ok)
{
    // Closed even when ok is false, to release the stream. It must also precede the rename: in a
    // packed data file the part entry exists only once its stream has been closed.
    const bool closed = file->CloseFile();
    if (ok && closed && RenameFile(partName.c_str(), name))
        return true;
    RemoveFile(partName.c_str());
    return false;
}

// Copies from the source's current position to its end. The data goes to a part file that takes
// the final name only on success, so a failed or stopped copy leaves an existing target alone. The
// source is not closed here.
bool FileSys::CopyFromFile(IxaFile* source, const char* name, uint32_t chunk, void* buffer,
                           std::atomic<uint64_t>* done, std::atomic<int64_t>* control)
{
    if (!source)
        return false;
    const String partName = PartNameFor(name);
    IxaFile* target = Create(partName.c_str());
    if (!target)
        return false;
    const int64_t start = source->Tell();
    const int64_t end = source->GetSize();
    if (start < 0 || end < start)
        return FinishPartFile(target, partName, name, false);
    // Publishes the number of bytes to copy, so a caller can set done against it: a source of 100
    // bytes standing at 40 stores 60. If control changes between the load and the exchange, the
    // exchange fails and the copy is given up.
    if (control)
    {
        // A stop requested before the count is stored is not overwritten.
        int64_t current = control->load();
        if (current == kStopCopy || !control->compare_exchange_strong(current, end - start))
            return FinishPartFile(target, partName, name, false);
    }
    // Nothing left to copy still produces an empty target; done is not written in this case.
    if (start == end)
        return FinishPartFile(target, partName, name, true);

    // Settled before the buffer is allocated. A buffer passed in must hold chunk bytes, or
    // kDefaultCopyChunk bytes when chunk is 0.
    if (chunk == 0)
        chunk = kDefaultCopyChunk;
    std::unique_ptr<uint8_t[]> own;
    if (!buffer)
    {
        own.reset(new (std::nothrow) uint8_t[chunk]);
        if (!own)
            return FinishPartFile(target, partName, name, false);
        buffer = own.get();
    }
    bool ok = true;
    uint64_t copied = 0;
    const auto total = static_cast<uint64_t>(end - start);
    while (copied < total)
    {
        if (control && control->load() == kStopCopy)
        {
            ok = false;
            break;
        }
        // The last piece may be shorter: 150 bytes in chunks of 64 go as 64, 64 and 22. A short
        // read is a failure too, because the total was fixed from the source's size.
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(total - copied, chunk));
        if (source->Read(buffer, n) != n || target->Write(buffer, n) != n)
        {
            ok = false;
            break;
        }
        copied += n;
        if (done)
            done->store(copied);
    }
    // Puts the source back where it stood, whether the copy succeeded, failed or was stopped, so
    // the caller can try again.
    source->Seek(start, IxaFile::kFromStart);
    return FinishPartFile(target, partName, name, ok);
}

bool FileSys::CopyFile(const char* sourceName, const char* name, uint32_t chunk, void* buffer,
                       std::atomic<uint64_t>* done, std::atomic<int64_t>* control)
{
    IxaFilePtr source(OpenRead(sourceName));
    return source && CopyFromFile(source.get(), name, chunk, buffer, done, control);
}

// The queue is not emptied first, so names from several calls can gather in it.
int64_t FileSys::ListQueuedFiles(const char* pattern, int flags)
{
    return ListFiles(m_queue, pattern, flags);
}

IxaFile* FileSys::OpenNextQueued()
{
    while (!m_queue.IsEmpty())
    {
        // The name is taken out before the file is opened, so one that cannot be opened is passed
        // over instead of being tried forever. Testing FileExists first also keeps missing names
        // out of the list file, which OpenRead may write to.
        const String name = m_queue[0];
        m_queue.RemoveAt(0);
        if (FileExists(name.c_str()))
        {
            if (IxaFile* file = OpenRead(name.c_str()))
                return file;
        }
    }
    return nullptr;
}

// Returns -1 if the file cannot be opened.
int64_t FileSys::ReadLines(const char* name, Strings& list, int flags)
{
    IxaFile* file = OpenRead(name);
    if (!file)
        return -1;
    IxaFilePtr view(file->Buffered(BufferedFile::kCacheSize));
    return view->ReadLines(list, -1, flags);
}

bool FileSys::WriteLines(const char* name, const Strings& list, int flags, int ending)
{
    // The whole text is built in memory first, so a failure while forming the lines leaves the
    // file untouched.
    IxaFilePtr text(MemFile::New());
    if (!text->WriteLines(list, 0, list.Count(), ending, !(flags & kNoFinalEnding)))
        return false;
    const auto* memory = static_cast<const MemFile*>(text.get());
    const uint8_t* data = memory->GetData();
    const auto size = static_cast<uint64_t>(text->GetSize());

    // Appending writes directly into the file, so a failed write can leave some of the lines
    // there. Replacing goes through a part file and keeps the old contents until the new ones are
    // complete.
    const bool append = flags & kAppend;
    const String partName = append ? String() : PartNameFor(name);
    IxaFile* file = append ? OpenReadWrite(name) : Create(partName.c_str());
    if (!file)
        return false;
    bool ok = !append || file->Seek(0, IxaFile::kFromEnd) >= 0;
    for (uint64_t at = 0; ok && at < size;)
    {
        // Write takes a 32-bit count, so larger texts go in pieces: 5 GiB is written as 4294967295
        // and then 1073741825 bytes.
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(size - at, UINT32_MAX));
        ok = file->Write(data + at, n) == n;
        at += n;
    }
    if (append)
        return file->CloseFile() && ok;
    return FinishPartFile(file, partName, name, ok);
}

// The shared version knows no times: it reports failure and leaves the outputs unset.
bool FileSys::GetFileTimes(const char*, FileDate*, FileDate*, FileDate*)
{
    return false;
}

// Goes through OpenRead, so the name may also be recorded in the list file. The size is meaningful
// only if the result is true.
bool FileSys::GetFileSize(const char* name, int64_t& size)
{
    IxaFilePtr file(OpenRead(name));
    if (!file)
        return false;
    size = file->GetSize();
    return size >= 0;
}

void FileSys::CreateListFile(const char* name)
{
    // Creating and closing at once leaves an empty list. This is done before the name is set, and
    // the name is set even if creation failed.
    if (IxaFile* file = Create(name))
        file->CloseFile();
    SetListFile(name);
}

void FileSys::SetListFile(const char* name)
{
    m_listFile = name;
}

void FileSys::AddToListFile(const char* name)
{
    // An empty list file name switches recording off.
    if (m_listFile.IsEmpty() || StrLength(name) == 0)
        return;
    IxaFilePtr file(OpenReadWrite(m_listFile.c_str()));
    if (!file)
        return;
    // Each name is kept once, compared in lower case but written as given. The list is read from
    // the start on every call, so the cost grows with its length.
    const String wanted = String(name).Lower();
    while (!file->IsEof())
    {
        if (file->ReadLine().Lower() == wanted)
            return;
    }
    file->Seek(0, IxaFile::kFromEnd);
    file->WriteLine(name, IxaFile::kEndCR);
}
