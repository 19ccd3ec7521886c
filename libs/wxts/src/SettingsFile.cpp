// Reading settings files whole, and replacing them under a lock through a
// temporary file and a rename.
#include "SettingsFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

// Longest wait for another writer; it holds the lock only while it writes.
constexpr auto kLockWait = std::chrono::seconds(10);

bool ReadAll(int fd, std::string& bytes)
{
    char chunk[16384];
    for (;;)
    {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        bytes.append(chunk, static_cast<size_t>(n));
    }
}

bool WriteAll(int fd, const std::string& bytes)
{
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0)
    {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the file to lock it (for writing where allowed: some network file
// systems lock only such descriptors); a missing file is created empty.
int OpenForLock(const std::string& path, bool& created)
{
    created = false;
    for (;;)
    {
        int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ETXTBSY))
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0)
        {
            created = true;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        // Another writer made it meanwhile: open theirs.
    }
}

// Takes the exclusive lock, polling until the deadline. A file system that
// has no locks at all is written without one.
bool Lock(int fd, std::chrono::steady_clock::time_point deadline)
{
    auto pause = std::chrono::milliseconds(1);
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL || errno == EBADF)
            return true;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

} // namespace

std::optional<std::string> ReadSettingsFile(const wxString& path)
{
    const int fd = ::open(path.utf8_str().data(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    struct stat st;
    std::string bytes;
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, bytes);
    ::close(fd);
    return ok ? std::optional<std::string>(std::move(bytes)) : std::nullopt;
}

SettingsFileUpdate::SettingsFileUpdate(const wxString& path) : m_path(path.utf8_str().data())
{
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;)
    {
        bool created = false;
        const int fd = OpenForLock(m_path, created);
        if (fd < 0)
            return;
        struct stat held, current;
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || !Lock(fd, deadline))
        {
            ::close(fd);
            return;
        }
        // A writer that renamed its file over this one meanwhile leaves this
        // lock on a file nobody reads any more: lock the new one.
        if (::stat(m_path.c_str(), &current) == 0 && SameFile(held, current))
        {
            m_fd = fd;
            m_created = created;
            m_mode = held.st_mode & 07777;
            if (!ReadAll(fd, m_bytes))
            {
                m_bytes.clear();
                ::close(m_fd); // created files are never unreadable, nothing to remove
                m_fd = -1;
            }
            return;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline)
            return;
    }
}

SettingsFileUpdate::~SettingsFileUpdate()
{
    if (m_fd < 0)
        return;
    if (m_created && !m_committed)
        ::unlink(m_path.c_str()); // still ours: only lock holders replace it
    ::close(m_fd);
}

bool SettingsFileUpdate::Commit(const std::string& bytes)
{
    if (m_fd < 0)
        return false;
    std::string temporary = m_path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, m_mode) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), m_path.c_str()) == 0;
    if (!ok)
        ::unlink(temporary.c_str());
    m_committed = ok;
    return ok;
}
